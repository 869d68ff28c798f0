package com.korlex.devicemanagement.quovalis;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;

import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * The native methods of KLXQVApi on a real JVM, against libKLXQVApi.so and the stand-in service:
 * its device store, and its test control where an answer must be scripted.
 */
public class KLXQVApiTest {
    private static final String UNSET = "(unset)";

    @Rule
    public TemporaryFolder folder = new TemporaryFolder();

    /** One of the three methods, called with a request (Get, Set) or two texts (configuration file). */
    private enum Method {
        GET, SET, CONFIG_FROM_FILE;

        int call(String first, String second, String[] answer, int value) {
            switch (this) {
                case GET:
                    return KLXQVApi.KLXQVGet(first, answer, value);
                case SET:
                    return KLXQVApi.KLXQVSet(first, answer, value);
                default:
                    return KLXQVApi.KLXQVConfigFromFile(first, second, answer, value);
            }
        }

        /** The service entry point that the method ends in. */
        int serviceFunction() {
            return this == CONFIG_FROM_FILE ? QVTestControl.CONFIG_FROM_FILE : QVTestControl.DO_ACTION;
        }
    }

    @Before
    public void startUnconnectedWithAnEmptyStore() {
        QVTestControl.reset();
    }

    private static String[] marked(int length) {
        String[] array = new String[length];
        java.util.Arrays.fill(array, UNSET);
        return array;
    }

    private static String repeat(char c, int count) {
        char[] chars = new char[count];
        java.util.Arrays.fill(chars, c);
        return new String(chars);
    }

    private static String hex(int status) {
        return String.format("0x%08X", status);
    }

    private static void assertStatus(int expected, int actual) {
        assertEquals(hex(expected), hex(actual));
    }

    /** Sets the request in the store, expecting success. */
    private static void store(String request) {
        String[] answer = marked(1);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVSet(request, answer, 0));
        assertEquals("<result>ok</result>", answer[0]);
    }

    /** The answer lengths offered to the service by its calls of one entry point, in order. */
    private static int[] lengthsOffered(int function) {
        int[] lengths = new int[QVTestControl.countOf(function)];
        for (int i = 0; i < lengths.length; ++i) {
            lengths[i] = QVTestControl.lengthIn(QVTestControl.indexOf(function, i));
        }
        return lengths;
    }

    @Test
    public void shortAnswerComesBackAfterOneCall() {
        store("<device><name>alpha</name><port>8080</port></device>");
        int before = QVTestControl.countOf(QVTestControl.DO_ACTION);

        String[] answer = marked(1);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<device><name/></device>", answer, 0));
        assertEquals("<device><name>alpha</name></device>", answer[0].replaceAll("\\s", ""));
        assertEquals(before + 1, QVTestControl.countOf(QVTestControl.DO_ACTION));
        int get = QVTestControl.indexOf(QVTestControl.DO_ACTION, before);
        assertEquals("Get", QVTestControl.text(get, QVTestControl.ACTION));
        assertEquals(1024, QVTestControl.lengthIn(get));
    }

    @Test
    public void longStoredAnswerComesBackWholeAfterOneRetry() {
        String value = repeat('v', 3000);
        store("<device><blob>" + value + "</blob></device>");

        String[] answer = marked(1);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<device/>", answer, 0));
        assertTrue(answer[0], answer[0].replaceAll("\\s", "").equals("<device><blob>" + value + "</blob></device>"));
        // The Set and the first Get were offered 1024; the retry the size the service reported.
        int[] lengths = lengthsOffered(QVTestControl.DO_ACTION);
        assertEquals(3, lengths.length);
        assertEquals(1024, lengths[1]);
        assertTrue("retry offered " + lengths[2], lengths[2] > 3000);
    }

    @Test
    public void methodReturnsTheRetrysResultWithTheWholeAnswer() {
        String longAnswer = "<a>" + repeat('x', 2000) + "</a>";
        for (Method method : Method.values()) {
            QVTestControl.reset();
            final int retryResult = 0x00000123;
            QVTestControl.scriptAnswer(QVTestControl.QV_OK, longAnswer, QVTestControl.PROTOCOL_SIZE);
            QVTestControl.scriptAnswer(retryResult, longAnswer, QVTestControl.PROTOCOL_SIZE);
            String[] answer = marked(1);
            assertStatus(retryResult, method.call("<r/>", "/", answer, 7));
            assertEquals(method.name(), longAnswer, answer[0]);
            assertArrayEquals(method.name(), new int[] {1024, longAnswer.length() + 1},
                              lengthsOffered(method.serviceFunction()));
        }
    }

    @Test
    public void answerAtTheFirstBuffersEdge() {
        // {answer length, the lengths offered}: 1024 characters leave no room for the NUL.
        int[][] cases = {{1023, 1024}, {1024, 1024, 1025}, {1025, 1024, 1026}};
        for (int[] c : cases) {
            QVTestControl.reset();
            String text = repeat('e', c[0]);
            QVTestControl.scriptAnswer(QVTestControl.QV_OK, text, QVTestControl.PROTOCOL_SIZE);
            QVTestControl.scriptAnswer(QVTestControl.QV_OK, text, QVTestControl.PROTOCOL_SIZE);
            String[] answer = marked(1);
            assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<r/>", answer, 0));
            assertEquals("answer of " + c[0], text, answer[0]);
            assertArrayEquals("answer of " + c[0], java.util.Arrays.copyOfRange(c, 1, c.length),
                              lengthsOffered(QVTestControl.DO_ACTION));
        }
    }

    @Test
    public void secondSizeReportGivesBufferTooSmallAndAnEmptyAnswer() {
        for (Method method : Method.values()) {
            QVTestControl.reset();
            QVTestControl.scriptAnswer(QVTestControl.QV_E_MORE_DATA, null, 3000);
            QVTestControl.scriptAnswer(QVTestControl.QV_E_MORE_DATA, null, 6000);
            QVTestControl.scriptAnswer(QVTestControl.QV_OK, "<never/>", QVTestControl.PROTOCOL_SIZE);
            String[] answer = marked(1);
            assertStatus(KLXQVApi.KLXQV_BUFFER_TOO_SMALL, method.call("<r/>", "/", answer, 0));
            assertEquals(method.name(), "", answer[0]);
            assertArrayEquals(method.name(), new int[] {1024, 3000}, lengthsOffered(method.serviceFunction()));
            assertEquals("no third call", 1, QVTestControl.pendingScripts());
        }
    }

    @Test
    public void nullTextGivesInvalidArgumentAndAnEmptyAnswerWithoutException() {
        String[][] cases = {
            // method, first, second
            {"GET", null, null},
            {"SET", null, null},
            {"CONFIG_FROM_FILE", null, "/"},
            {"CONFIG_FROM_FILE", "settings.xml", null},
        };
        for (String[] c : cases) {
            QVTestControl.reset();
            String[] answer = marked(2);
            assertStatus(KLXQVApi.KLXQV_INVALID_ARGUMENT, Method.valueOf(c[0]).call(c[1], c[2], answer, 0));
            assertArrayEquals(c[0], new String[] {"", UNSET}, answer);
            assertEquals("nothing reached the service", 0, QVTestControl.callCount());
        }
    }

    @Test
    public void requestArrivesCutAtItsFirstNul() {
        // Cut to "<a/>": well-formed, sent as such.
        String[] answer = marked(1);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVSet("<a/>\u0000<b>", answer, 0));
        int set = QVTestControl.indexOf(QVTestControl.DO_ACTION, 0);
        assertEquals("<a/>", QVTestControl.text(set, QVTestControl.REQUEST));

        // Cut to "<a>": no longer well-formed, so it never reaches the service.
        QVTestControl.reset();
        assertStatus(KLXQVApi.KLXQV_REQUEST_REFUSED, KLXQVApi.KLXQVGet("<a>\u0000</a>", answer, 0));
        assertEquals("", answer[0]);
        assertEquals(0, QVTestControl.callCount());

        // Both texts of the configuration file are cut.
        QVTestControl.reset();
        QVTestControl.scriptAnswer(QVTestControl.QV_OK, "<result>ok</result>", QVTestControl.PROTOCOL_SIZE);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVConfigFromFile("a.xml\u0000b.xml", "/x\u0000/y", answer, 0));
        int config = QVTestControl.indexOf(QVTestControl.CONFIG_FROM_FILE, 0);
        assertEquals("a.xml", QVTestControl.text(config, QVTestControl.FIRST));
        assertEquals("/x", QVTestControl.text(config, QVTestControl.SECOND));
    }

    @Test
    public void onlyElementZeroIsWritten() {
        for (Method method : Method.values()) {
            QVTestControl.reset();
            QVTestControl.scriptAnswer(QVTestControl.QV_OK, "<ok/>", QVTestControl.PROTOCOL_SIZE);
            String[] answer = {"zero", "one", null};
            assertStatus(KLXQVApi.KLXQV_OK, method.call("<r/>", "/", answer, 0));
            assertArrayEquals(method.name(), new String[] {"<ok/>", "one", null}, answer);
        }
    }

    @Test
    public void nullOrEmptyArrayThrowsBeforeAnythingReachesTheService() {
        for (Method method : Method.values()) {
            for (String[] array : new String[][] {null, {}}) {
                QVTestControl.reset();
                // A null request too: the array is checked before the texts are looked at.
                for (String request : new String[] {"<r/>", null}) {
                    try {
                        method.call(request, "/", array, 0);
                        fail(method + ": no exception");
                    } catch (NullPointerException e) {
                        assertNull(method.name(), array);
                        assertEquals("array null", e.getMessage());
                    } catch (IndexOutOfBoundsException e) {
                        assertEquals(method.name(), 0, array.length);
                        assertEquals("Array must contain at least 1 element", e.getMessage());
                    }
                }
                assertEquals("no connect, no export call", 0, QVTestControl.callCount());
            }
        }
    }

    @Test
    public void configurationFileIsAppliedWithBothTexts() throws IOException {
        store("<device><network><host>alpha</host></network></device>");
        File file = folder.newFile("network.xml");
        Files.write(file.toPath(), "<device><network><port>8443</port></network></device>".getBytes(StandardCharsets.UTF_8));

        String[] answer = marked(1);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVConfigFromFile(file.getPath(), "/", answer, 5));
        assertEquals("<result>ok</result>", answer[0]);
        int config = QVTestControl.indexOf(QVTestControl.CONFIG_FROM_FILE, 0);
        assertEquals(file.getPath(), QVTestControl.text(config, QVTestControl.FIRST));
        assertEquals("/", QVTestControl.text(config, QVTestControl.SECOND));
        assertEquals(5, QVTestControl.number(config, 0));

        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<device><network/></device>", answer, 0));
        assertEquals("<device><network><host>alpha</host><port>8443</port></network></device>",
                     answer[0].replaceAll("\\s", ""));

        // The second text says where the file applies: here under the stored network element.
        File tls = folder.newFile("tls.xml");
        Files.write(tls.toPath(), "<tls>on</tls>".getBytes(StandardCharsets.UTF_8));
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVConfigFromFile(tls.getPath(), "/network", answer, 0));
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<device><network><tls/></network></device>", answer, 0));
        assertEquals("<device><network><tls>on</tls></network></device>", answer[0].replaceAll("\\s", ""));

        // The service's own failure passes through; a refused connect becomes REQUEST_REFUSED.
        assertStatus(QVTestControl.QV_E_FILE_NOT_READ,
                     KLXQVApi.KLXQVConfigFromFile(new File(folder.getRoot(), "missing.xml").getPath(), "/", answer, 0));
        assertEquals("", answer[0]);
        QVTestControl.reset();
        QVTestControl.failNextConnect(QVTestControl.QV_E_CLIENT_REFUSED);
        assertStatus(KLXQVApi.KLXQV_REQUEST_REFUSED, KLXQVApi.KLXQVConfigFromFile(file.getPath(), "/", answer, 0));
        assertEquals("", answer[0]);
    }

    @Test
    public void longTargetExpressionsRunOnASmallThreadStack() throws IOException, InterruptedException {
        // The second text is a path expression compiled and evaluated on the caller's thread: a
        // long one must neither overflow a small stack nor take the service's lock for long.
        store("<device><network/></device>");
        File file = folder.newFile("tls.xml");
        Files.write(file.toPath(), "<tls>on</tls>".getBytes(StandardCharsets.UTF_8));
        final String[] targets = {repeat("*", 10000), repeat("*", 1 << 20), repeat("..", 1 << 19), repeat("a/", 1 << 19)};
        final int[] statuses = new int[targets.length];
        Thread worker = new Thread(null, () -> {
            String[] answer = new String[1];
            for (int i = 0; i < targets.length; ++i) {
                statuses[i] = KLXQVApi.KLXQVConfigFromFile(file.getPath(), targets[i], answer, 0);
            }
        }, "small stack", 256 * 1024);
        worker.start();
        worker.join();
        for (int i = 0; i < targets.length; ++i) {
            assertEquals("target " + i + " selects no stored element", hex(QVTestControl.QV_E_BAD_TARGET), hex(statuses[i]));
        }
        String[] answer = marked(1);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<device/>", answer, 0));
        assertEquals("nothing was applied", "<device><network/></device>", answer[0].replaceAll("\\s", ""));
    }

    private static String repeat(String piece, int times) {
        StringBuilder out = new StringBuilder(piece.length() * times);
        for (int i = 0; i < times; ++i) {
            out.append(piece);
        }
        return out.toString();
    }

    @Test
    public void statusCodesOfGetAndSet() {
        String[] answer = marked(1);
        // Not well-formed: refused before any connect.
        assertStatus(KLXQVApi.KLXQV_REQUEST_REFUSED, KLXQVApi.KLXQVSet("<a><b></a>", answer, 0));
        assertEquals("", answer[0]);
        assertEquals(0, QVTestControl.callCount());
        // A refused connect: the service's code passes through, and the next call connects again.
        QVTestControl.failNextConnect(QVTestControl.QV_E_CLIENT_REFUSED);
        assertStatus(QVTestControl.QV_E_CLIENT_REFUSED, KLXQVApi.KLXQVGet("<a/>", answer, 0));
        assertEquals("", answer[0]);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVSet("<a/>", answer, -42));
        assertEquals(2, QVTestControl.countOf(QVTestControl.CONNECT));
        int set = QVTestControl.indexOf(QVTestControl.DO_ACTION, 0);
        assertEquals("Set", QVTestControl.text(set, QVTestControl.ACTION));
        assertEquals(-42, QVTestControl.number(set, QVTestControl.DO_ACTION_PASS_THROUGH));
    }

    @Test
    public void threadsShareTheOneConnection() throws InterruptedException {
        final int threads = 4;
        final int rounds = 50;
        final String[] failures = new String[threads];
        Thread[] workers = new Thread[threads];
        for (int t = 0; t < threads; ++t) {
            final int id = t;
            workers[t] = new Thread(() -> {
                String[] answer = new String[1];
                for (int i = 0; i < rounds && failures[id] == null; ++i) {
                    String element = "<t" + id + ">" + i + "</t" + id + ">";
                    int set = KLXQVApi.KLXQVSet("<device>" + element + "</device>", answer, 0);
                    int get = KLXQVApi.KLXQVGet("<device><t" + id + "/></device>", answer, 0);
                    String expected = "<device>" + element + "</device>";
                    if (set != KLXQVApi.KLXQV_OK || get != KLXQVApi.KLXQV_OK
                        || !expected.equals(answer[0].replaceAll("\\s", ""))) {
                        failures[id] = "round " + i + ": Set " + hex(set) + ", Get " + hex(get) + ", " + answer[0];
                    }
                }
            });
        }
        for (Thread worker : workers) {
            worker.start();
        }
        for (Thread worker : workers) {
            worker.join();
        }
        assertArrayEquals(new String[threads], failures);
        assertEquals("one connect for all", 1, QVTestControl.countOf(QVTestControl.CONNECT));
        assertEquals(2 * threads * rounds, QVTestControl.countOf(QVTestControl.DO_ACTION));
    }

    @Test
    public void nonAsciiTextRoundTripsInAUtf8Locale() {
        String text = "caf\u00e9 \u20ac \u03a9 \u65e5\u672c \ud83d\ude00";
        store("<device><label>" + text + "</label></device>");
        int set = QVTestControl.indexOf(QVTestControl.DO_ACTION, 0);
        assertEquals("<device><label>" + text + "</label></device>", QVTestControl.text(set, QVTestControl.REQUEST));

        String[] answer = marked(1);
        assertStatus(KLXQVApi.KLXQV_OK, KLXQVApi.KLXQVGet("<device><label/></device>", answer, 0));
        assertEquals("<device><label>" + text + "</label></device>", answer[0].replaceAll("[\\r\\n\\t]|  ", ""));
    }
}
