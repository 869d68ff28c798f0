package com.korlex.devicemanagement.quovalis;

/**
 * The stand-in service's test control, for the JVM tests: scripted answers and connect
 * failures, and the calls the service received since the last {@link #reset()}.
 */
final class QVTestControl {
    // Which entry point a recorded call is of.
    static final int INIT = 1;
    static final int CONNECT = 2;
    static final int DO_ACTION = 3;
    static final int CONFIG_FROM_FILE = 4;
    static final int DISCONNECT = 5;

    // Result codes of the stand-in service.
    static final int QV_OK = 0;
    static final int QV_E_CLIENT_REFUSED = 0xC0510002;
    static final int QV_E_MORE_DATA = 0xC0510004;
    static final int QV_E_FILE_NOT_READ = 0xC0510007;
    static final int QV_E_BAD_TARGET = 0xC0510008;

    /** A scripted size meaning: the service applies its length protocol to the scripted answer. */
    static final int PROTOCOL_SIZE = 0xFFFFFFFF;

    // Texts of a recorded call: DoAction (action, request), ConfigFromFile (first, second).
    static final int ACTION = 0;
    static final int REQUEST = 1;
    static final int FIRST = 0;
    static final int SECOND = 1;
    /** The pass-through value among a DoAction call's numbers. */
    static final int DO_ACTION_PASS_THROUGH = 2;

    static {
        System.loadLibrary("KLXQVJavaTestControl");
    }

    private QVTestControl() {
    }

    /** Drops the library's connection, empties the store, forgets scripts and starts recording. */
    static native void reset();

    /** The next service call with an answer returns {@code result} with {@code answer} (null: none). */
    static native void scriptAnswer(int result, String answer, int reportedSize);

    static native void failNextConnect(int result);

    static native int pendingScripts();

    static native int callCount();

    /** The entry point of recorded call {@code index}, 0 when there is none. */
    static native int function(int index);

    /** Text {@code which} of recorded call {@code index}, null when there is none. */
    static native String text(int index, int which);

    static native int number(int index, int which);

    /** The answer length the service was offered in recorded call {@code index}. */
    static native int lengthIn(int index);

    /** Number of recorded calls of one entry point. */
    static int countOf(int function) {
        int count = 0;
        for (int i = 0; i < callCount(); ++i) {
            if (function(i) == function) {
                ++count;
            }
        }
        return count;
    }

    /** Index of the {@code nth} (0 = the first) recorded call of one entry point, -1 when none. */
    static int indexOf(int function, int nth) {
        for (int i = 0; i < callCount(); ++i) {
            if (function(i) == function && nth-- == 0) {
                return i;
            }
        }
        return -1;
    }
}
