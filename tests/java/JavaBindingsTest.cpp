// The native methods against a JNIEnv of the test's own and W exports of the test's own: the
// misuse exceptions, the retry, the answer in element 0, and the faults a JVM will not produce
// on demand (FindClass and GetStringChars refused, allocations refused, a pending exception).
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "api/JavaBindings.h"
#include "api/KLXQVApi.h"
#include "platform/Platform.h"
#include "tests/java/FakeExports.h"
#include "tests/java/FakeJni.h"
#include "tests/support/AllocationReplay.h"

using namespace klxqv;

// The holders come from `new (std::nothrow)`; this replacement refuses the nth one on demand.
static int nothrowNewToRefuse = 0;

// Replaces the nothrow form of new for the whole test program. The counter runs down to the
// refusal: set to 2, the first call lowers it to 1 and succeeds, the second lowers it to 0 and
// gets null. At 0 nothing more is refused, so a test can also read 0 as proof that the refusal
// happened.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (nothrowNewToRefuse > 0 && --nothrowNewToRefuse == 0) return nullptr;
    return ::operator new(size);
}

namespace {

enum class Method { Get, Set, ConfigFromFile };

// These names must equal the ones the fake exports record, because the tests compare them with the
// recorded call as well as using them in traces.
const char* ExportName(Method method) {
    switch (method) {
        case Method::Get: return "Get";
        case Method::Set: return "Set";
        case Method::ConfigFromFile: return "ConfigFromFile";
    }
    return "";
}

// No scripted answer has this text, so finding it in an element means the bindings never wrote
// there.
const std::u16string Unset = u"(unset)";

class JavaBindingsTest : public ::testing::Test {
protected:
    // The fixture and its fake JNI are built anew for each test, but the scripted exports and the
    // refusal counter are globals and would carry over. The count of live blocks is the baseline
    // that TearDown compares with.
    void SetUp() override {
        fakeExports.Reset();
        nothrowNewToRefuse = 0;
        liveBlocks = Platform::LiveBlocks();
    }

    void TearDown() override {
        // Refusals are switched off first, so a test that an ASSERT ended early cannot pass them
        // on to the next one.
        Platform::AllowBlockAllocations();
        nothrowNewToRefuse = 0;
        EXPECT_EQ(jni.charsObtained, jni.charsReleased) << "every string obtained is released";
        EXPECT_EQ(jni.badReleases, 0) << "a string released twice or with the wrong reference";
        // The message is built only when the expectation fails, which means the list has a first
        // element to read.
        EXPECT_TRUE(jni.violations.empty()) << "JNI called with an exception pending: " << jni.violations.front();
        EXPECT_EQ(Platform::LiveBlocks(), liveBlocks) << "a buffer leaked";
    }

    // Calls the method; Get and Set use `first` as the request.
    jint Invoke(Method method, jstring first, jstring second, jobjectArray answer, jint value = 0) {
        JNIEnv* env = jni.Env();
        // The second JNI argument, which a JVM would use for the class or object, is null for all
        // three methods. The second text is dropped for Get and Set, so table-driven tests can
        // pass one regardless of the method.
        switch (method) {
            case Method::Get:
                return Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVGet(env, nullptr, first, answer, value);
            case Method::Set:
                return Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVSet(env, nullptr, first, answer, value);
            case Method::ConfigFromFile:
                return Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVConfigFromFile(env, nullptr, first, second,
                                                                                             answer, value);
        }
        return 0;
    }

    // Starts a new native call in a loop of cases: a fresh log, no exception pending.
    void NextCase() {
        // The counts of strings obtained and released, the violations and the deleted references
        // run on through all the cases of a test, so TearDown judges them together.
        // getStringCharsCalls also runs on, so a case that refuses the nth call has to zero it
        // itself.
        fakeExports.Reset();
        jni.log.clear();
        jni.pending = false;
        jni.setElementCalls = 0;
    }

    // A one-element array holding a marker string, to see whether element 0 was written.
    jobjectArray MarkedArray(size_t length = 1) { return jni.NewArray(length, jni.NewJavaString(Unset)); }
    std::u16string Element(jobjectArray array, size_t index) {
        // The index must lie inside the array, as it is not checked here. A null element gets a
        // text of its own, so it cannot be mistaken for the marker or for an empty answer.
        jobject element = jni.Array(array).elements[index];
        return element == nullptr ? u"(null)" : FakeJni::Text(element);
    }

    FakeJni jni;
    uint32_t liveBlocks = 0;
};

const Method AllMethods[] = {Method::Get, Method::Set, Method::ConfigFromFile};

TEST_F(JavaBindingsTest, ExceptionTableNamesEachCodeAndFallsBackToUnknownError) {
    struct Case {
        int code;
        const char* className;
    };
    // The values 0 and 9 lie just outside the range 1 to 8 and -1 stands for negative codes; all
    // three must give the same class as code 8.
    static const Case cases[] = {
        {1, "java/lang/OutOfMemoryError"},
        {2, "java/io/IOException"},
        {3, "java/lang/RuntimeException"},
        {4, "java/lang/IndexOutOfBoundsException"},
        {5, "java/lang/ArithmeticException"},
        {6, "java/lang/IllegalArgumentException"},
        {7, "java/lang/NullPointerException"},
        {8, "java/lang/UnknownError"},
        {0, "java/lang/UnknownError"},
        {9, "java/lang/UnknownError"},
        {-1, "java/lang/UnknownError"},
    };
    for (const Case& c : cases) EXPECT_STREQ(JavaExceptionClassName(c.code), c.className) << "code " << c.code;
}

TEST_F(JavaBindingsTest, ThrowClearsThePendingExceptionBeforeThrowingItsOwn) {
    jni.SetPending("java/lang/IllegalStateException", "earlier");
    // With the earlier exception still pending, looking up the class would be logged as a
    // violation, so the clear has to come first.
    ThrowJavaException(jni.Env(), JavaArithmeticException, "now");
    EXPECT_EQ(jni.pendingClass, "java/lang/ArithmeticException");
    EXPECT_EQ(jni.pendingMessage, "now");
    // Position gives -1 for an entry that is missing, and -1 would pass the less-than check below,
    // so the clear must be shown to exist first.
    ASSERT_GE(jni.Position("ExceptionClear"), 0);
    EXPECT_LT(jni.Position("ExceptionClear"), jni.Position("FindClass java/lang/ArithmeticException"));
    EXPECT_EQ(jni.Count("ThrowNew java/lang/ArithmeticException now"), 1u);
    EXPECT_EQ(jni.localRefsDeleted, 1) << "the class reference is dropped";
}

TEST_F(JavaBindingsTest, ClassNotFoundThrowsNothingMore) {
    jni.findClassFails = true;
    // The null array is the misuse that makes the method want to throw. As the lookup of the
    // exception class fails, there is nothing to throw with, and the method still returns -1.
    EXPECT_EQ(Invoke(Method::Get, jni.NewJavaString(u"<a/>"), nullptr, nullptr), -1);
    EXPECT_EQ(jni.Position("ThrowNew"), -1);
    EXPECT_EQ(jni.pendingClass, "java/lang/NoClassDefFoundError") << "FindClass's own error stays pending";
    EXPECT_TRUE(fakeExports.calls.empty());
}

TEST_F(JavaBindingsTest, NullOrEmptyArrayThrowsBeforeTheStringsAreLookedAt) {
    struct Case {
        Method method;
        int arrayLength;  // -1: a null array
        const char* className;
        const char* message;
    };
    static const Case cases[] = {
        {Method::Get, -1, "java/lang/NullPointerException", "array null"},
        {Method::Set, -1, "java/lang/NullPointerException", "array null"},
        {Method::ConfigFromFile, -1, "java/lang/NullPointerException", "array null"},
        {Method::Get, 0, "java/lang/IndexOutOfBoundsException", "Array must contain at least 1 element"},
        {Method::Set, 0, "java/lang/IndexOutOfBoundsException", "Array must contain at least 1 element"},
        {Method::ConfigFromFile, 0, "java/lang/IndexOutOfBoundsException", "Array must contain at least 1 element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ExportName(c.method)) + " with array length " + std::to_string(c.arrayLength));
        NextCase();
        // Length -1 becomes a null reference and length 0 a real array without elements, two
        // mistakes that have different exceptions.
        jobjectArray array = c.arrayLength < 0 ? nullptr : jni.NewArray(0);
        EXPECT_EQ(Invoke(c.method, jni.NewJavaString(u"<a/>"), jni.NewJavaString(u"/"), array), -1);
        EXPECT_TRUE(jni.pending);
        EXPECT_EQ(jni.pendingClass, c.className);
        EXPECT_EQ(jni.pendingMessage, c.message);
        // The prefix covers both GetStringLength and GetStringChars, so neither may have run.
        EXPECT_EQ(jni.Position("GetString"), -1) << "the strings are not touched";
        EXPECT_EQ(jni.Position("SetObjectArrayElement"), -1);
        EXPECT_TRUE(fakeExports.calls.empty());
    }
}

TEST_F(JavaBindingsTest, RefusedStringCharsThrowStringConvertFailed) {
    struct Case {
        Method method;
        int refusedCall;  // which GetStringChars is refused
    };
    static const Case cases[] = {
        {Method::Get, 1},
        {Method::Set, 1},
        {Method::ConfigFromFile, 1},  // the first text
        {Method::ConfigFromFile, 2},  // the second text; the first is handed back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ExportName(c.method)) + " refusing call " + std::to_string(c.refusedCall));
        NextCase();
        // The counter runs on from case to case. Without this reset the second case would start
        // counting at 2 and never meet its refusal of call 1.
        jni.getStringCharsCalls = 0;
        jni.refuseGetStringChars = c.refusedCall;
        jobjectArray array = MarkedArray();
        EXPECT_EQ(Invoke(c.method, jni.NewJavaString(u"<a/>"), jni.NewJavaString(u"/"), array), -1);
        EXPECT_EQ(jni.pendingClass, "java/lang/NullPointerException");
        EXPECT_EQ(jni.pendingMessage, "string convert failed");
        // The JVM's OutOfMemoryError from GetStringChars is replaced, not called through.
        EXPECT_LT(jni.Position("GetStringChars"), jni.Position("ExceptionClear"));
        // A refused call adds to neither count. When the second text is refused, equality
        // therefore shows that the first text, obtained once, was also released once.
        EXPECT_EQ(jni.charsObtained, jni.charsReleased);
        EXPECT_TRUE(fakeExports.calls.empty());
        EXPECT_EQ(Element(array, 0), Unset);
    }
}

// The result depends on how far the call got. A failure while the texts are being copied is
// treated as misuse: -1 and an exception. Without a first answer buffer the result is the
// conversion code, and without a retry buffer it is the too-small code of the first export call,
// both with no exception. The nth numbers follow the order in which the bindings allocate, so a
// change to that order shifts these cases.
TEST_F(JavaBindingsTest, RefusedAllocationsEndInTheirDocumentedResults) {
    const jint misuse = -1;
    const jint noBuffer = static_cast<jint>(KLXQV_CONVERSION_FAILED);
    const jint tooSmall = static_cast<jint>(KLXQV_BUFFER_TOO_SMALL);
    struct Case {
        Method method;
        bool holder;      // refuse the nth holder object; otherwise the nth buffer
        uint32_t nth;
        bool firstReportsSize;  // the first export call reports a size needed
        jint result;
        size_t exportCalls;
    };
    static const Case cases[] = {
        // Get and Set: 1 the request's copy, 2 the first answer buffer, 3 the retry's buffer.
        {Method::Get, false, 1, false, misuse, 0},
        {Method::Get, false, 2, false, noBuffer, 0},
        {Method::Get, false, 3, true, tooSmall, 1},
        {Method::Set, false, 2, false, noBuffer, 0},
        {Method::Set, false, 3, true, tooSmall, 1},
        {Method::Get, true, 1, false, misuse, 0},
        // The configuration file: 1 and 2 the copies, 3 the first buffer, 4 the retry's.
        {Method::ConfigFromFile, false, 1, false, misuse, 0},
        {Method::ConfigFromFile, false, 2, false, misuse, 0},
        {Method::ConfigFromFile, false, 3, false, noBuffer, 0},
        {Method::ConfigFromFile, false, 4, true, tooSmall, 1},
        {Method::ConfigFromFile, true, 1, false, misuse, 0},
        {Method::ConfigFromFile, true, 2, false, misuse, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ExportName(c.method)) + (c.holder ? " holder " : " buffer ") + std::to_string(c.nth));
        NextCase();
        // The reported 2000 is larger than the first buffer of 1024, which makes the bindings ask
        // for a second one, the allocation to be refused.
        if (c.firstReportsSize) fakeExports.replies.push_back({KLXQV_BUFFER_TOO_SMALL, u"", 2000});
        if (c.holder)
            nothrowNewToRefuse = static_cast<int>(c.nth);
        else
            Platform::RefuseBlockAllocation(c.nth, false);
        // Taken after the setup and just before the call, so a leak is pinned to the case that
        // caused it instead of showing only in TearDown.
        uint32_t live = Platform::LiveBlocks();
        jobjectArray array = MarkedArray();
        EXPECT_EQ(Invoke(c.method, jni.NewJavaString(u"<a/>"), jni.NewJavaString(u"/"), array), c.result);
        // Shows that the nth allocation was really asked for; an nth beyond the last allocation
        // would fail here. It has to be read before the lines below switch the refusals off, since
        // they set the holder counter to 0 themselves.
        EXPECT_EQ(c.holder ? nothrowNewToRefuse == 0 : Platform::RefusedCount() == 1, true) << "the refusal was met";
        Platform::AllowBlockAllocations();
        nothrowNewToRefuse = 0;
        EXPECT_EQ(fakeExports.calls.size(), c.exportCalls);
        EXPECT_EQ(Element(array, 0), Unset) << "nothing is stored";
        // Only the misuse result comes with an exception; the other two codes are plain return
        // values.
        EXPECT_EQ(jni.pending, c.result == misuse);
        if (c.result == misuse) {
            EXPECT_EQ(jni.pendingMessage, "string convert failed");
        }
        EXPECT_EQ(jni.charsObtained, jni.charsReleased);
        EXPECT_EQ(Platform::LiveBlocks(), live);
    }
}

TEST_F(JavaBindingsTest, EveryRefusedBufferIsReleased) {
    for (Method method : AllMethods) {
        for (bool andAllAfter : {false, true}) {
            ReplayAllocationFailures(
                [&] {
                    // The body can run many times, so each run starts from a clean state: NextCase
                    // drops replies that an earlier run, cut short by a refusal, left in the
                    // queue, and the array is a new one.
                    NextCase();
                    // Asking for 1500 units after a first buffer of 1024 brings the retry's buffer
                    // into play as well, so its refusal is covered too.
                    fakeExports.replies.push_back({KLXQV_BUFFER_TOO_SMALL, u"", 1500});
                    fakeExports.replies.push_back({KLXQV_OK, u"<long/>", 0});
                    jobjectArray array = MarkedArray();
                    jint result = Invoke(method, jni.NewJavaString(u"<a/>"), jni.NewJavaString(u"/"), array);
                    // A run in which nothing was refused must deliver the second reply in full. In
                    // any other run the result must be an error and the marker must still be in
                    // place, so a half-finished answer is never stored.
                    if (Platform::RefusedCount() == 0) {
                        EXPECT_EQ(result, 0);
                        EXPECT_EQ(Element(array, 0), u"<long/>");
                    } else {
                        EXPECT_NE(result, 0);
                        EXPECT_EQ(Element(array, 0), Unset);
                    }
                    EXPECT_EQ(jni.charsObtained, jni.charsReleased);
                },
                andAllAfter);
        }
    }
}

TEST_F(JavaBindingsTest, AnswerAfterOneCallOrOneRetryAtTheSizeNeeded) {
    // 3 + 2500 + 4 = 2507 units: too long for the first buffer of 1024, but within the 3000 that
    // the retry cases report.
    const std::u16string longAnswer = u"<a>" + std::u16string(2500, u'x') + u"</a>";
    const std::u16string fullBuffer(1024, u'y');  // no NUL inside the buffer: the scan stops at its end
    struct Case {
        const char* name;
        std::vector<ExportReply> replies;
        uint32_t result;
        std::u16string element0;
        std::vector<uint32_t> lengths;  // the length given to each export call
    };
    // Element 0 is expected to be an empty string, not the marker, when a call fails without an
    // answer, so it is written on failure too. In the last case the second report of 6000 is not
    // followed: the lengths stop at 3000, the third reply stays in the queue and the too-small
    // code is the result.
    const Case cases[] = {
        {"short answer", {{0, u"<a>1</a>", 0}}, 0, u"<a>1</a>", {1024}},
        {"service code passed", {{0x80000005u, u"<fault/>", 0}}, 0x80000005u, u"<fault/>", {1024}},
        {"failure without answer", {{KLXQV_REQUEST_REFUSED, u"", 0}}, KLXQV_REQUEST_REFUSED, u"", {1024}},
        {"whole buffer", {{0, fullBuffer, 0}}, 0, fullBuffer, {1024}},
        {"retry", {{KLXQV_BUFFER_TOO_SMALL, u"", 3000}, {0, longAnswer, 0}}, 0, longAnswer, {1024, 3000}},
        {"retry result final",
         {{KLXQV_BUFFER_TOO_SMALL, u"", 3000}, {0x80000007u, u"", 0}},
         0x80000007u,
         u"",
         {1024, 3000}},
        {"second size report",
         {{KLXQV_BUFFER_TOO_SMALL, u"", 3000}, {KLXQV_BUFFER_TOO_SMALL, u"", 6000}, {0, u"<never/>", 0}},
         KLXQV_BUFFER_TOO_SMALL,
         u"",
         {1024, 3000}},
    };
    for (Method method : AllMethods) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ExportName(method)) + ": " + c.name);
            NextCase();
            fakeExports.replies.assign(c.replies.begin(), c.replies.end());
            jobjectArray array = MarkedArray();
            // Codes such as 0x80000005 do not fit a positive jint, so the expected value goes
            // through the same cast and the two are compared as negative numbers.
            EXPECT_EQ(Invoke(method, jni.NewJavaString(u"<r/>"), jni.NewJavaString(u"/"), array, 42),
                      static_cast<jint>(c.result));
            EXPECT_EQ(Element(array, 0), c.element0);
            // This must stop the test on a mismatch, because the loop below indexes the recorded
            // calls by the expected count.
            ASSERT_EQ(fakeExports.calls.size(), c.lengths.size());
            // The retry is held to the same rules as the first call: a zeroed buffer at its own
            // length, the same request and the same pass-through value.
            for (size_t i = 0; i < c.lengths.size(); ++i) {
                const ExportRecord& call = fakeExports.calls[i];
                EXPECT_EQ(call.name, ExportName(method));
                EXPECT_EQ(call.length, c.lengths[i]);
                EXPECT_TRUE(call.bufferZeroed);
                EXPECT_EQ(call.passThrough, 42);
                EXPECT_EQ(call.first, u"<r/>");
            }
            EXPECT_FALSE(jni.pending);
        }
    }
}

TEST_F(JavaBindingsTest, TextsReachTheExportAsJavaHeldThemCutAtTheFirstNul) {
    struct Case {
        Method method;
        bool firstNull;
        std::u16string first;
        bool secondNull;
        std::u16string second;
        std::u16string firstSeen;
        std::u16string secondSeen;
    };
    // Texts with a NUL inside are built with an explicit count, since a pointer alone would end at
    // the NUL: "<a/>", the NUL and "<b/>" make 4 + 1 + 4 = 9 units, of which the export sees the
    // first 4. A text that starts with the NUL arrives empty. The character above U+FFFF is two
    // UTF-16 units and must arrive as both.
    const Case cases[] = {
        {Method::Get, false, u"<a>x</a>", false, u"", u"<a>x</a>", u""},
        {Method::Get, false, std::u16string(u"<a/>\0<b/>", 9), false, u"", u"<a/>", u""},
        {Method::Set, false, u"<a>\u00e9\u20ac\U0001F600</a>", false, u"", u"<a>\u00e9\u20ac\U0001F600</a>", u""},
        {Method::Set, false, u"", false, u"", u"", u""},
        {Method::Get, true, u"", false, u"", u"", u""},
        {Method::ConfigFromFile, false, u"/etc/a.xml", false, u"/store", u"/etc/a.xml", u"/store"},
        {Method::ConfigFromFile, false, std::u16string(u"a\0b", 3), false, std::u16string(u"\0c", 2), u"a", u""},
        {Method::ConfigFromFile, true, u"", false, u"/", u"", u"/"},
        {Method::ConfigFromFile, false, u"f.xml", true, u"", u"f.xml", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ExportName(c.method)) + " first " +
                     (c.firstNull ? "null" : std::to_string(c.first.size()) + " units"));
        NextCase();
        // What the real exports answer to a missing text: no answer and the argument code.
        if (c.firstNull || c.secondNull) fakeExports.replies.push_back({KLXQV_INVALID_ARGUMENT, u"", 0});
        jobjectArray array = MarkedArray();
        jstring first = c.firstNull ? nullptr : jni.NewJavaString(c.first);
        jstring second = c.secondNull ? nullptr : jni.NewJavaString(c.second);
        jint result = Invoke(c.method, first, second, array);
        EXPECT_FALSE(jni.pending) << "a null text is not misuse";
        ASSERT_EQ(fakeExports.calls.size(), 1u);
        const ExportRecord& call = fakeExports.calls[0];
        // A null text and an empty one both leave an empty string in the record; only this flag
        // tells them apart.
        EXPECT_EQ(call.firstNull, c.firstNull);
        EXPECT_EQ(call.first, c.firstSeen);
        // Get and Set have no second text, and the fake records null for it whatever the case
        // says, so these fields mean something only for the configuration file.
        if (c.method == Method::ConfigFromFile) {
            EXPECT_EQ(call.secondNull, c.secondNull);
            EXPECT_EQ(call.second, c.secondSeen);
        }
        if (c.firstNull || c.secondNull) {
            EXPECT_EQ(result, static_cast<jint>(KLXQV_INVALID_ARGUMENT));
            EXPECT_EQ(Element(array, 0), u"");
        } else {
            EXPECT_EQ(result, 0);
        }
    }
}

TEST_F(JavaBindingsTest, OnlyElementZeroIsWritten) {
    for (Method method : AllMethods) {
        SCOPED_TRACE(ExportName(method));
        NextCase();
        // All three elements start with the marker, so a write to element 1 or 2 would show.
        jobjectArray array = MarkedArray(3);
        EXPECT_EQ(Invoke(method, jni.NewJavaString(u"<a/>"), jni.NewJavaString(u"/"), array), 0);
        EXPECT_EQ(Element(array, 0), u"<ok/>");
        EXPECT_EQ(Element(array, 1), Unset);
        EXPECT_EQ(Element(array, 2), Unset);
        EXPECT_EQ(jni.setElementCalls, 1);
        EXPECT_EQ(jni.Count("SetObjectArrayElement 0"), 1u);
    }
    // NextCase leaves this count alone, so it adds up one deleted reference for each of the three
    // methods.
    EXPECT_EQ(jni.localRefsDeleted, 3) << "each answer string's local reference is dropped";
}

TEST_F(JavaBindingsTest, RefusedAnswerStringLeavesTheArrayAndTheJvmsErrorAlone) {
    jni.newStringFails = true;
    // A failing status with an answer shows that the export's own code is returned even when the
    // answer string cannot be made.
    fakeExports.replies.push_back({0x80000001u, u"<a/>", 0});
    jobjectArray array = MarkedArray();
    EXPECT_EQ(Invoke(Method::Get, jni.NewJavaString(u"<a/>"), nullptr, array), static_cast<jint>(0x80000001u));
    EXPECT_EQ(jni.pendingClass, "java/lang/OutOfMemoryError");
    // Storing an element while the memory error is pending would break the JNI rules, so the call
    // must not be made at all, not merely fail.
    EXPECT_EQ(jni.setElementCalls, 0);
    EXPECT_EQ(Element(array, 0), Unset);
}

TEST_F(JavaBindingsTest, StringsAreReleasedOnlyAfterTheExportRan) {
    jobjectArray array = MarkedArray();
    EXPECT_EQ(Invoke(Method::ConfigFromFile, jni.NewJavaString(u"a"), jni.NewJavaString(u"b"), array), 0);
    EXPECT_EQ(jni.charsObtained, 2);
    EXPECT_EQ(jni.charsReleased, 2);
    EXPECT_EQ(jni.Count("ReleaseStringChars"), 2u);
    // Both releases come after the answer is stored.
    EXPECT_GT(jni.Position("ReleaseStringChars"), jni.Position("SetObjectArrayElement"));
}

}  // namespace
