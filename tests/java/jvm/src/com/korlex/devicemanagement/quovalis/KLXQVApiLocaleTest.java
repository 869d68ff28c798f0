package com.korlex.devicemanagement.quovalis;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;

import org.junit.Before;
import org.junit.Test;

/**
 * The Java class in a JVM started in the C locale, where the library's conversion to the
 * process's ANSI text has no room for characters beyond ASCII: such a text is refused before it
 * reaches the service, and an answer that cannot be converted back is reported, not mangled.
 */
public class KLXQVApiLocaleTest {
    @Before
    public void startUnconnected() {
        QVTestControl.reset();
    }

    @Test
    public void textBeyondAsciiIsRefusedBeforeTheService() {
        String[][] cases = {
            // first, second (configuration file only)
            {"<a>caf\u00e9</a>", null},
            {"<a>\ud83d\ude00</a>", null},
            {"caf\u00e9.xml", "/"},
            {"settings.xml", "/caf\u00e9"},
        };
        for (String[] c : cases) {
            QVTestControl.reset();
            String[] answer = {"(unset)", "(unset)"};
            int status = c[1] == null ? KLXQVApi.KLXQVSet(c[0], answer, 0)
                                      : KLXQVApi.KLXQVConfigFromFile(c[0], c[1], answer, 0);
            assertEquals(c[0], String.format("0x%08X", KLXQVApi.KLXQV_CONVERSION_FAILED), String.format("0x%08X", status));
            assertArrayEquals(new String[] {"", "(unset)"}, answer);
            assertEquals("nothing reached the service", 0, QVTestControl.callCount());
        }
    }

    @Test
    public void asciiTextStillGoesThrough() {
        String[] answer = new String[1];
        assertEquals(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVSet("<device><name>plain</name></device>", answer, 0));
        assertEquals(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<device/>", answer, 0));
        assertEquals("<device><name>plain</name></device>", answer[0].replaceAll("\\s", ""));
    }

    @Test
    public void answerThatCannotBeConvertedIsReportedWithAnEmptyString() {
        // The service answers with UTF-8 bytes, which the C locale cannot read.
        QVTestControl.scriptAnswer(QVTestControl.QV_OK, "<a>caf\u00e9</a>", QVTestControl.PROTOCOL_SIZE);
        String[] answer = {"(unset)"};
        int status = KLXQVApi.KLXQVGet("<a/>", answer, 0);
        assertEquals(String.format("0x%08X", KLXQVApi.KLXQV_CONVERSION_FAILED), String.format("0x%08X", status));
        assertEquals("", answer[0]);
    }
}
