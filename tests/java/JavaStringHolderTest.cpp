// JavaStringHolder against a JNIEnv of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "api/JavaStringHolder.h"
#include "platform/Platform.h"
#include "tests/java/FakeJni.h"

using namespace klxqv;

namespace {

// A missing copy becomes "(none)", so a failed comparison prints a readable text; building the
// string from a null pointer would be undefined. The string ends at the first zero unit of the
// copy.
std::u16string CopyOf(const JavaStringHolder& holder) {
    return holder.Copy() == nullptr ? u"(none)" : std::u16string(reinterpret_cast<const char16_t*>(holder.Copy()));
}

TEST(JavaStringHolderTest, CopiesTheUnitsAndReleasesThemOnceAtDestruction) {
    FakeJni jni;
    {
        // Ten UTF-16 units: U+1F600 takes two, so a surrogate pair has to survive the copying.
        JavaStringHolder holder(jni.Env(), jni.NewJavaString(u"<a>\u00e9\U0001F600</a>"));
        EXPECT_EQ(CopyOf(holder), u"<a>\u00e9\U0001F600</a>");
        EXPECT_FALSE(holder.Failed());
        EXPECT_EQ(jni.charsObtained, 1);
        EXPECT_EQ(jni.charsReleased, 0) << "held for the whole call";
    }
    // Counted only after the inner scope has run the destructor.
    EXPECT_EQ(jni.charsReleased, 1);
    EXPECT_EQ(jni.badReleases, 0);
}

TEST(JavaStringHolderTest, CopyEndsAtTheFirstNulAndIsTerminated) {
    FakeJni jni;
    // The explicit length of 5 keeps "cd" in the Java string; without it the literal would end at
    // its NUL.
    JavaStringHolder holder(jni.Env(), jni.NewJavaString(std::u16string(u"ab\0cd", 5)));
    ASSERT_NE(holder.Copy(), nullptr);
    // Units 2 to 4 held NUL, 'c' and 'd' in the source and unit 5 is the terminator, so zeros
    // throughout show that nothing after the NUL was carried over.
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(holder.Copy()[i], 0) << "unit " << i;
    EXPECT_EQ(CopyOf(holder), u"ab");
}

TEST(JavaStringHolderTest, NullStringOrEnvHasNoCopyAndTouchesNothing) {
    FakeJni jni;
    {
        JavaStringHolder noString(jni.Env(), nullptr);
        JavaStringHolder noEnv(nullptr, jni.NewJavaString(u"x"));
        EXPECT_EQ(noString.Copy(), nullptr);
        EXPECT_FALSE(noString.Failed()) << "a null string is handed on as a null text";
        EXPECT_EQ(noEnv.Copy(), nullptr);
    }
    // Checked after both destructors, so neither construction nor destruction may have logged a
    // JNI call.
    EXPECT_TRUE(jni.log.empty());
}

TEST(JavaStringHolderTest, RefusedUnitsOrCopyFailWithoutALeak) {
    FakeJni jni;
    uint32_t live = Platform::LiveBlocks();
    jni.refuseGetStringChars = 1;
    {
        JavaStringHolder holder(jni.Env(), jni.NewJavaString(u"x"));
        EXPECT_TRUE(holder.Failed());
        jni.pending = false;
    }
    EXPECT_EQ(jni.Count("ReleaseStringChars"), 0u) << "nothing obtained, nothing handed back";
    Platform::RefuseBlockAllocation(1, false);
    {
        JavaStringHolder holder(jni.Env(), jni.NewJavaString(u"x"));
        EXPECT_TRUE(holder.Failed());
    }
    Platform::AllowBlockAllocations();
    // The first holder's request was refused, so the one obtain belongs to the second, which must
    // release its units although its own copy failed.
    EXPECT_EQ(jni.charsObtained, 1);
    EXPECT_EQ(jni.charsReleased, 1);
    EXPECT_EQ(Platform::LiveBlocks(), live);
}

}  // namespace
