package com.korlex.devicemanagement.quovalis;

/**
 * The request interface of the device-management service for Java programs.
 *
 * <p>The methods are static: the library keeps one connection to the service for the whole
 * process, so there is no per-object state. Loading this class loads the native library
 * {@code KLXQVApi} with {@link System#loadLibrary(String)}; point {@code -Djava.library.path} at
 * the folder that holds it ({@code libKLXQVApi.so} on Linux, {@code KLXQVApi.dll} on Windows).
 *
 * <p>Each method hands its texts to the library, which connects to the service on first use,
 * and stores the service's answer in element 0 of {@code answer} (the other elements are left
 * alone). An answer longer than 1024 characters is fetched with one retry at the size the
 * library reports. The result is the library's status code: {@link #KLXQV_OK}, one of the codes
 * below, or the service's own code passed through; element 0 then holds whatever answer came
 * back, the empty string when there was none. Misuse is reported with an exception:
 * <ul>
 *   <li>{@code answer == null}: {@link NullPointerException} "array null";</li>
 *   <li>{@code answer.length == 0}: {@link IndexOutOfBoundsException}
 *       "Array must contain at least 1 element";</li>
 *   <li>a string that cannot be prepared for the library (out of memory):
 *       {@link NullPointerException} "string convert failed".</li>
 * </ul>
 * Nothing is sent to the service in these cases. A {@code null} text is not misuse: it reaches
 * the library as a missing text and gives {@link #KLXQV_INVALID_ARGUMENT}. A text is cut at its
 * first U+0000.
 *
 * <p>The library hands the texts to the service in the process's locale, which the JVM takes
 * from the environment ({@code LANG}, {@code LC_ALL}): text beyond ASCII needs a UTF-8 locale
 * (such as {@code C.UTF-8}). A text the locale cannot represent gives
 * {@link #KLXQV_CONVERSION_FAILED} and does not reach the service; an answer it cannot represent
 * gives the same code with the empty string in element 0.
 *
 * <p>The methods may be called from several threads at once; they share the one connection.
 */
public final class KLXQVApi {
    /** Success. */
    public static final int KLXQV_OK = 0;
    /** A text is null (the answer length is never 0 here). */
    public static final int KLXQV_INVALID_ARGUMENT = 0xC16E002E;
    /** Get/Set: the request is not well-formed XML. Configuration file: no connection to the service. */
    public static final int KLXQV_REQUEST_REFUSED = 0xC16E0031;
    /** The answer did not fit even after the retry at the size first reported. */
    public static final int KLXQV_BUFFER_TOO_SMALL = 0xC16E0026;
    /** A text or the answer cannot be converted in the process's locale, or a buffer could not be had. */
    public static final int KLXQV_CONVERSION_FAILED = 0xC16E0032;

    static {
        System.loadLibrary("KLXQVApi");
    }

    private KLXQVApi() {
    }

    /**
     * Sends {@code request} (an XML document) to the service as "Get".
     *
     * @param request the XML request text
     * @param answer  receives the answer in element 0
     * @param value   handed to the service unchanged
     * @return the status code
     */
    public static native int KLXQVGet(String request, String[] answer, int value);

    /**
     * Sends {@code request} (an XML document) to the service as "Set".
     *
     * @param request the XML request text
     * @param answer  receives the answer in element 0
     * @param value   handed to the service unchanged
     * @return the status code
     */
    public static native int KLXQVSet(String request, String[] answer, int value);

    /**
     * Has the service apply a configuration file; both texts go to it unchanged, with no XML
     * check (for the stand-in service: the file's path, and where in the store it applies).
     *
     * @param first  the first text
     * @param second the second text
     * @param answer receives the answer in element 0
     * @param value  handed to the service unchanged
     * @return the status code; {@link #KLXQV_REQUEST_REFUSED} when no connection could be made
     */
    public static native int KLXQVConfigFromFile(String first, String second, String[] answer, int value);
}
