/*
 * Answers JNI calls from plain C++ objects, so the bindings can run without a JVM. Each table
 * function finds its fake through the JNIEnv, logs itself with Call, then either applies a
 * switched-on fault or does its work. A fault leaves an exception pending, and from then on calls
 * not marked as allowed are noted as violations until ExceptionClear runs. Handles are bare
 * pointers to objects the fake owns, so they stay usable until it is destroyed.
 */
#include "tests/java/FakeJni.h"

#include <cstring>

// Value-initialising the table makes every entry not set below a null pointer. The slot points
// back into this same object, so a copied fake would still lead to the first one.
FakeJni::FakeJni() : slot(), table() {
    // Only the functions the bindings may use are filled in; any other call crashes the test.
    table.FindClass = FindClass;
    table.ThrowNew = ThrowNew;
    table.ExceptionClear = ExceptionClear;
    table.DeleteLocalRef = DeleteLocalRef;
    table.NewString = NewString;
    table.GetStringLength = GetStringLength;
    table.GetStringChars = GetStringChars;
    table.ReleaseStringChars = ReleaseStringChars;
    table.GetArrayLength = GetArrayLength;
    table.SetObjectArrayElement = SetObjectArrayElement;
    slot.env.functions = &table;
    slot.owner = this;
}

FakeJni::~FakeJni() {
    // Characters never handed back are freed here, so a missing release shows up as unequal
    // counts, not as a memory leak.
    for (const Obtained& entry : obtained) delete[] entry.chars;
}

FakeJni& FakeJni::Of(JNIEnv* env) { return *reinterpret_cast<EnvSlot*>(env)->owner; }

jstring FakeJni::NewJavaString(const std::u16string& units) {
    // The vector holds pointers, so when it grows only those move and the handles given out
    // earlier stay valid.
    strings.push_back(std::unique_ptr<FakeString>(new FakeString{units}));
    return reinterpret_cast<jstring>(strings.back().get());
}

jobjectArray FakeJni::NewArray(size_t length, jobject fill) {
    arrays.push_back(std::unique_ptr<FakeArray>(new FakeArray{std::vector<jobject>(length, fill)}));
    return reinterpret_cast<jobjectArray>(arrays.back().get());
}

void FakeJni::SetPending(const std::string& className, const std::string& message) {
    pending = true;
    pendingClass = className;
    pendingMessage = message;
}

size_t FakeJni::Count(const std::string& entry) const {
    size_t count = 0;
    // The whole entry must match: "ThrowNew" alone counts nothing, because its entries also carry
    // the class and the message.
    for (const std::string& line : log) count += line == entry;
    return count;
}

// A short prefix can cover several functions: "GetString" finds both GetStringLength and
// GetStringChars.
int FakeJni::Position(const std::string& prefix) const {
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
}

void FakeJni::Call(const std::string& entry, bool allowedWhilePending) {
    log.push_back(entry);
    // A forbidden call is noted but still carried out, so the test runs on and the list can be
    // checked at its end.
    if (pending && !allowedWhilePending) violations.push_back(entry);
}

jclass JNICALL FakeJni::FindClass(JNIEnv* env, const char* name) {
    FakeJni& fake = Of(env);
    fake.Call(std::string("FindClass ") + name);
    if (fake.findClassFails) {
        fake.SetPending("java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    fake.classes.push_back(std::unique_ptr<FakeClass>(new FakeClass{name}));
    return reinterpret_cast<jclass>(fake.classes.back().get());
}

jint JNICALL FakeJni::ThrowNew(JNIEnv* env, jclass cls, const char* message) {
    FakeJni& fake = Of(env);
    const std::string& name = reinterpret_cast<FakeClass*>(cls)->name;
    // Logged before the new exception is set, so an exception that was already pending makes this
    // call a violation.
    fake.Call("ThrowNew " + name + " " + message);
    fake.SetPending(name, message);
    return 0;
}

void JNICALL FakeJni::ExceptionClear(JNIEnv* env) {
    FakeJni& fake = Of(env);
    fake.Call("ExceptionClear", true);
    fake.pending = false;
    fake.pendingClass.clear();
    fake.pendingMessage.clear();
}

void JNICALL FakeJni::DeleteLocalRef(JNIEnv* env, jobject) {
    FakeJni& fake = Of(env);
    fake.Call("DeleteLocalRef", true);
    // Only counted; the object itself lives on, so tests can still read a string whose reference
    // was dropped.
    ++fake.localRefsDeleted;
}

jstring JNICALL FakeJni::NewString(JNIEnv* env, const jchar* units, jsize length) {
    FakeJni& fake = Of(env);
    fake.Call("NewString");
    if (fake.newStringFails) {
        fake.SetPending("java/lang/OutOfMemoryError", "");
        return nullptr;
    }
    std::u16string text;
    for (jsize i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(units[i]));
    return fake.NewJavaString(text);
}

jsize JNICALL FakeJni::GetStringLength(JNIEnv* env, jstring string) {
    FakeJni& fake = Of(env);
    fake.Call("GetStringLength");
    return static_cast<jsize>(reinterpret_cast<FakeString*>(string)->units.size());
}

const jchar* JNICALL FakeJni::GetStringChars(JNIEnv* env, jstring string, jboolean*) {
    FakeJni& fake = Of(env);
    fake.Call("GetStringChars");
    // The counter rises before the comparison, so 1 refuses the first call and 0 matches none. It
    // keeps running until a test sets it back. A refused call is not added to charsObtained, since
    // there is nothing to release.
    if (++fake.getStringCharsCalls == fake.refuseGetStringChars) {
        fake.SetPending("java/lang/OutOfMemoryError", "");
        return nullptr;
    }
    // A private copy, freed when handed back, so a use after release is caught by the sanitizers.
    const std::u16string& units = reinterpret_cast<FakeString*>(string)->units;
    // One unit more than the text holds the closing NUL, and gives an empty string a real block to
    // hand out.
    jchar* chars = new jchar[units.size() + 1];
    for (size_t i = 0; i < units.size(); ++i) chars[i] = units[i];
    chars[units.size()] = 0;
    fake.obtained.push_back(Obtained{chars, string});
    ++fake.charsObtained;
    return chars;
}

void JNICALL FakeJni::ReleaseStringChars(JNIEnv* env, jstring string, const jchar* chars) {
    FakeJni& fake = Of(env);
    fake.Call("ReleaseStringChars", true);
    for (size_t i = 0; i < fake.obtained.size(); ++i) {
        if (fake.obtained[i].chars != chars) continue;
        // The right pointer with the wrong string is a bad release, yet the block is still freed
        // and counted as released, so equal counts alone do not reveal it.
        if (fake.obtained[i].string != string) ++fake.badReleases;
        delete[] fake.obtained[i].chars;
        fake.obtained.erase(fake.obtained.begin() + static_cast<std::ptrdiff_t>(i));
        ++fake.charsReleased;
        return;
    }
    // Reached when the pointer is not in the list: it was released before or never handed out.
    ++fake.badReleases;
}

jsize JNICALL FakeJni::GetArrayLength(JNIEnv* env, jarray array) {
    FakeJni& fake = Of(env);
    fake.Call("GetArrayLength");
    return static_cast<jsize>(reinterpret_cast<FakeArray*>(array)->elements.size());
}

void JNICALL FakeJni::SetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
    FakeJni& fake = Of(env);
    fake.Call("SetObjectArrayElement " + std::to_string(index));
    ++fake.setElementCalls;
    FakeArray& target = *reinterpret_cast<FakeArray*>(array);
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number. The call has already been counted by then, even though nothing is stored.
    if (index < 0 || static_cast<size_t>(index) >= target.elements.size()) {
        fake.SetPending("java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
        return;
    }
    target.elements[static_cast<size_t>(index)] = value;
}
