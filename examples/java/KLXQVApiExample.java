import com.korlex.devicemanagement.quovalis.KLXQVApi;

/**
 * Calls the three methods of KLXQVApi against the device-management service: a Set, a Get, a
 * configuration file, a Get whose answer needs more than 1024 characters, and a misuse that the
 * class reports with an exception. Exits with 1 when a call does not give what it should.
 *
 * <p>Run it with -Djava.library.path at the folder of libKLXQVApi.so (run.sh does so); the first
 * argument is the configuration file to apply.
 */
public final class KLXQVApiExample {
    private static int failures = 0;

    private KLXQVApiExample() {
    }

    /** Prints one call's status and answer, and counts it when the status is not the expected one. */
    private static void show(String what, int status, int expected, String[] answer) {
        System.out.printf("%s%n  status 0x%08X%n  answer %s%n", what, status, answer[0]);
        if (status != expected) {
            System.out.printf("  expected 0x%08X%n", expected);
            ++failures;
        }
    }

    public static void main(String[] args) {
        if (args.length != 1) {
            System.err.println("usage: KLXQVApiExample CONFIGURATION_FILE");
            System.exit(2);
        }
        // The answer comes back in element 0 of an array of the caller's.
        String[] answer = new String[1];

        int status = KLXQVApi.KLXQVSet(
            "<device><network><host>alpha.example</host><port>8080</port></network></device>", answer, 0);
        show("Set host and port", status, KLXQVApi.KLXQV_OK, answer);

        status = KLXQVApi.KLXQVGet("<device><network/></device>", answer, 0);
        show("Get the network settings", status, KLXQVApi.KLXQV_OK, answer);

        // The stand-in service reads the file and merges it into its store at "/" (the root).
        status = KLXQVApi.KLXQVConfigFromFile(args[0], "/", answer, 0);
        show("Apply " + args[0], status, KLXQVApi.KLXQV_OK, answer);

        status = KLXQVApi.KLXQVGet("<device/>", answer, 0);
        show("Get everything", status, KLXQVApi.KLXQV_OK, answer);

        // An answer over 1024 characters: the method asks once more with a buffer of the size
        // the library reports, so the whole answer arrives.
        StringBuilder note = new StringBuilder();
        for (int i = 0; i < 300; ++i) {
            note.append("line ").append(i).append(". ");
        }
        KLXQVApi.KLXQVSet("<device><note>" + note + "</note></device>", answer, 0);
        status = KLXQVApi.KLXQVGet("<device><note/></device>", answer, 0);
        System.out.printf("Get a long answer%n  status 0x%08X%n  answer of %d characters, whole: %b%n", status,
                          answer[0].length(), answer[0].contains(note.toString()));
        if (status != KLXQVApi.KLXQV_OK || !answer[0].contains(note.toString())) {
            ++failures;
        }

        status = KLXQVApi.KLXQVGet("<device><network></device>", answer, 0);
        show("Get with a request that is not well-formed", status, KLXQVApi.KLXQV_REQUEST_REFUSED, answer);

        try {
            KLXQVApi.KLXQVGet("<device/>", new String[0], 0);
            System.out.println("An empty answer array: no exception");
            ++failures;
        } catch (IndexOutOfBoundsException e) {
            System.out.println("An empty answer array\n  " + e);
        }

        if (failures != 0) {
            System.out.println(failures + " call(s) did not give what they should");
            System.exit(1);
        }
        System.out.println("Example finished");
    }
}
