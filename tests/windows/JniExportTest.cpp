// The Java native methods of KLXQVApi.dll as a 32-bit JVM reaches them: looked up under their
// decorated names with GetProcAddress and called as JNICALL (__stdcall) with a JNIEnv whose
// function table the test fills in. A wrong argument size in a name, or a wrong calling
// convention, would not be found or would leave the stack unbalanced here.
#include <gtest/gtest.h>

#include <jni.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/KLXQVApi.h"
#include "qvapi/QVAPITestControl.h"

namespace {

const char* const kGet = "_Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVGet@20";
const char* const kSet = "_Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVSet@20";
const char* const kConfig = "_Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVConfigFromFile@24";

// The number after the @ in a decorated name is the size of the arguments in bytes. Five arguments
// of 4 bytes make 20 here; the second string of ConfigMethod makes it 24.
typedef jint(JNICALL* RequestMethod)(JNIEnv*, jclass, jstring, jobjectArray, jint);
typedef jint(JNICALL* ConfigMethod)(JNIEnv*, jclass, jstring, jstring, jobjectArray, jint);

// Java objects of the fake VM: strings of UTF-16 units and arrays of references.
struct FakeString {
    std::u16string units;
};
struct FakeArray {
    std::vector<jobject> elements;
};

// What the native methods did to the VM.
struct VmRecord {
    std::vector<std::string> thrown;  // "class: message"
    int exceptionClears = 0;
    // Goes up with GetStringChars and down with ReleaseStringChars, so it must be back at 0 when a
    // test ends; a negative value means a release too many.
    int charsHeld = 0;  // GetStringChars not yet released
    // Owns the strings created by NewString; TearDown deletes them.
    std::vector<FakeString*> made;
};
// Global because the fakes are plain functions in a C table and have no access to the fixture.
VmRecord vm;

jclass JNICALL FindClass(JNIEnv*, const char* name) {
    static std::vector<std::string> classes;
    classes.push_back(name);
    // The class reference is the address of the stored name. It holds until the next FindClass,
    // which may move the strings, so ThrowNew has to come before that.
    return reinterpret_cast<jclass>(&classes.back());
}
// Only records the exception. As in a real VM, control returns to the native method, which must
// itself stop and return.
jint JNICALL ThrowNew(JNIEnv*, jclass cls, const char* message) {
    vm.thrown.push_back(*reinterpret_cast<std::string*>(cls) + ": " + message);
    return 0;
}
void JNICALL ExceptionClear(JNIEnv*) { ++vm.exceptionClears; }
// Nothing to free: the objects belong to the test or to vm.made.
void JNICALL DeleteLocalRef(JNIEnv*, jobject) {}
jstring JNICALL NewString(JNIEnv*, const jchar* units, jsize length) {
    FakeString* string = new FakeString{std::u16string(reinterpret_cast<const char16_t*>(units), size_t(length))};
    vm.made.push_back(string);
    return reinterpret_cast<jstring>(string);
}
jsize JNICALL GetStringLength(JNIEnv*, jstring string) {
    return jsize(reinterpret_cast<FakeString*>(string)->units.size());
}
const jchar* JNICALL GetStringChars(JNIEnv*, jstring string, jboolean* isCopy) {
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    ++vm.charsHeld;
    // Hands out the string's own storage, hence JNI_FALSE above; the pointer is good as long as
    // the FakeString lives unchanged.
    return reinterpret_cast<const jchar*>(reinterpret_cast<FakeString*>(string)->units.c_str());
}
void JNICALL ReleaseStringChars(JNIEnv*, jstring, const jchar*) { --vm.charsHeld; }
jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
    return jsize(reinterpret_cast<FakeArray*>(array)->elements.size());
}
void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index, jobject value) {
    // at() throws for an index outside the array, where operator[] would write past its end.
    reinterpret_cast<FakeArray*>(array)->elements.at(size_t(index)) = value;
}

class JniExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm = VmRecord();
        // Entries not set below stay null, so a native method that starts to use another JNI
        // function crashes here until a fake is added for it.
        std::memset(&table_, 0, sizeof table_);
        table_.FindClass = FindClass;
        table_.ThrowNew = ThrowNew;
        table_.ExceptionClear = ExceptionClear;
        table_.DeleteLocalRef = DeleteLocalRef;
        table_.NewString = NewString;
        table_.GetStringLength = GetStringLength;
        table_.GetStringChars = GetStringChars;
        table_.ReleaseStringChars = ReleaseStringChars;
        table_.GetArrayLength = GetArrayLength;
        table_.SetObjectArrayElement = SetObjectArrayElement;
        env_.functions = &table_;
        module_ = LoadLibraryW(L"KLXQVApi.dll");
        ASSERT_NE(module_, nullptr);
        // Comes after the load, so the call counts in the tests cover only what the test itself
        // caused.
        QVTest_Reset();
    }
    void TearDown() override {
        // TearDown also runs when the assertion on the load failed, hence the null check. The
        // unload precedes the reset because it may still disconnect a held handle, and that call
        // is then cleared as well.
        if (module_ != nullptr) FreeLibrary(module_);
        QVTest_Reset();
        for (FakeString* string : vm.made) delete string;
        EXPECT_EQ(vm.charsHeld, 0) << "string units obtained and not released";
    }
    template <typename Function>
    Function Method(const char* name) const {
        // The step through void* avoids compiler warnings about casts between unrelated function
        // types. An unknown name gives null, so callers check before calling.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }
    static std::u16string Text(jobject string) {
        // An element that was never filled shows up as a readable mismatch instead of a null
        // dereference.
        return string == nullptr ? u"(null)" : reinterpret_cast<FakeString*>(string)->units;
    }

    JNINativeInterface_ table_;
    JNIEnv env_;
    HMODULE module_ = nullptr;
};

TEST_F(JniExportTest, FoundOnlyUnderTheDecoratedNames) {
    EXPECT_NE(Method<RequestMethod>(kGet), nullptr);
    EXPECT_NE(Method<RequestMethod>(kSet), nullptr);
    EXPECT_NE(Method<ConfigMethod>(kConfig), nullptr);
    EXPECT_EQ(Method<RequestMethod>("Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVGet"), nullptr);
    // Only the leading underscore is missing here; GetProcAddress compares names exactly.
    EXPECT_EQ(Method<RequestMethod>("Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVGet@20"), nullptr);
}

// Misuse of the answer array throws before anything reaches the service.
TEST_F(JniExportTest, AnswerArrayMisuseThrows) {
    FakeString request{u"<a/>"};
    jstring requestRef = reinterpret_cast<jstring>(&request);
    FakeArray empty;
    jobjectArray emptyRef = reinterpret_cast<jobjectArray>(&empty);
    for (const char* name : {kGet, kSet}) {
        RequestMethod method = Method<RequestMethod>(name);
        ASSERT_NE(method, nullptr) << name;
        EXPECT_EQ(method(&env_, nullptr, requestRef, nullptr, 0), -1) << name;
        EXPECT_EQ(method(&env_, nullptr, requestRef, emptyRef, 0), -1) << name;
    }
    ConfigMethod config = Method<ConfigMethod>(kConfig);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config(&env_, nullptr, requestRef, requestRef, nullptr, 0), -1);
    EXPECT_EQ(config(&env_, nullptr, requestRef, requestRef, emptyRef, 0), -1);

    const std::string nullArray = "java/lang/NullPointerException: array null";
    const std::string noElement = "java/lang/IndexOutOfBoundsException: Array must contain at least 1 element";
    // Three methods are each called with a null array and then with an empty one, which gives the
    // pair of messages three times, in call order.
    EXPECT_EQ(vm.thrown, (std::vector<std::string>{nullArray, noElement, nullArray, noElement, nullArray, noElement}));
    EXPECT_EQ(vm.exceptionClears, 6);
    EXPECT_EQ(QVTest_CallCount(), 0u);
}

// A request through the Java method, the W export and the stand-in, and its answer back in
// element 0 of the array; the other elements are left alone.
TEST_F(JniExportTest, RequestRoundTrip) {
    RequestMethod get = Method<RequestMethod>(kGet);
    ASSERT_NE(get, nullptr);
    QVTest_ScriptAnswer(QV_OK, "<answer>42</answer>", QVTEST_PROTOCOL_SIZE);
    FakeString request{u"<request><value/></request>"};
    FakeString untouched{u"keep"};
    FakeArray answer;
    // Element 0 is to receive the answer; element 1 is a sentinel whose pointer must survive the
    // call.
    answer.elements = {nullptr, reinterpret_cast<jobject>(&untouched)};
    ASSERT_EQ(get(&env_, nullptr, reinterpret_cast<jstring>(&request), reinterpret_cast<jobjectArray>(&answer), 7),
              jint(KLXQV_OK));
    EXPECT_TRUE(vm.thrown.empty());
    EXPECT_EQ(Text(answer.elements[0]), u"<answer>42</answer>");
    EXPECT_EQ(answer.elements[1], reinterpret_cast<jobject>(&untouched));

    QVTestCall action;
    std::memset(&action, 0, sizeof action);
    for (uint32_t i = 0; i < QVTest_CallCount(); ++i) {
        QVTestCall call;
        // Keeps the last matching call. GetCall is tested first, so the uninitialized local is
        // read only after it was filled.
        if (QVTest_GetCall(i, &call) && call.function == QVTEST_DO_ACTION) action = call;
    }
    ASSERT_EQ(action.function, QVTEST_DO_ACTION);
    EXPECT_STREQ(action.texts[0], "Get");
    EXPECT_STREQ(action.texts[1], "<request><value/></request>");
    EXPECT_EQ(action.numbers[2], 7);
}

// An answer of more than the first buffer's 1024 characters: the size-needed retry, once.
TEST_F(JniExportTest, LongAnswerAfterOneRetry) {
    RequestMethod set = Method<RequestMethod>(kSet);
    ASSERT_NE(set, nullptr);
    const std::string longAnswer = "<a>" + std::string(2000, 'x') + "</a>";
    QVTest_ScriptAnswer(QV_OK, longAnswer.c_str(), QVTEST_PROTOCOL_SIZE);
    // The answer has 3 + 2000 + 4 = 2007 characters, too many for the first buffer. The retry
    // sends the request to the service again, so the script needs the same answer twice and two
    // actions are counted below.
    QVTest_ScriptAnswer(QV_OK, longAnswer.c_str(), QVTEST_PROTOCOL_SIZE);
    FakeString request{u"<a/>"};
    FakeArray answer;
    answer.elements = {nullptr};
    ASSERT_EQ(set(&env_, nullptr, reinterpret_cast<jstring>(&request), reinterpret_cast<jobjectArray>(&answer), 0),
              jint(KLXQV_OK));
    EXPECT_EQ(Text(answer.elements[0]), std::u16string(longAnswer.begin(), longAnswer.end()));
    EXPECT_EQ(QVTest_CountOf(QVTEST_DO_ACTION), 2u);
}

}  // namespace
