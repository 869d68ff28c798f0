// The platform layer on Windows: the real Win32 and C run-time calls under our own seams, and
// UTF-16 as the 16-bit wchar_t.
#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "platform/WideText.h"

using namespace klxqv;

namespace {

static_assert(sizeof(wchar_t) == 2, "wchar_t is a UTF-16 unit on Windows");
static_assert(sizeof(Platform::WideUnit) == 2, "the wide exports take UTF-16 units");

TEST(PlatformWin32, LocalAllocIsTheWin32Heap) {
    uint32_t live = Platform::LiveBlocks();
    void* fixed = Platform::LocalAlloc(Platform::LocalFixed, 1000);
    ASSERT_NE(fixed, nullptr);
    // A block of the local heap: Win32 knows its size and that it is fixed (not movable).
    EXPECT_GE(::LocalSize(fixed), 1000u);
    EXPECT_NE(::LocalFlags(fixed), LMEM_INVALID_HANDLE);
    EXPECT_EQ(::LocalHandle(fixed), static_cast<HLOCAL>(fixed));
    std::memset(fixed, 0xAB, 1000);
    EXPECT_EQ(Platform::LiveBlocks(), live + 1);
    EXPECT_EQ(Platform::LocalFree(fixed), nullptr);
    EXPECT_EQ(Platform::LiveBlocks(), live);

    unsigned char* zeroed = static_cast<unsigned char*>(Platform::LocalAlloc(Platform::LocalZeroInit, 4096));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(zeroed[i], 0) << "byte " << i;
    EXPECT_EQ(Platform::LocalFree(zeroed), nullptr);
    EXPECT_EQ(Platform::LocalFree(nullptr), nullptr);
    EXPECT_EQ(Platform::LiveBlocks(), live);
}

TEST(PlatformWin32, RefusedAllocationNeverReachesWin32) {
    uint32_t live = Platform::LiveBlocks();
    Platform::RefuseBlockAllocation(1, false);
    EXPECT_EQ(Platform::LocalAlloc(Platform::LocalFixed, 16), nullptr);
    EXPECT_EQ(Platform::RefusedCount(), 1u);
    void* block = Platform::LocalAlloc(Platform::LocalFixed, 16);
    EXPECT_NE(block, nullptr);
    Platform::AllowBlockAllocations();
    Platform::LocalFree(block);
    EXPECT_EQ(Platform::LiveBlocks(), live);
}

TEST(PlatformWin32, GetTickCountIsTheSystemTickCount) {
    DWORD before = ::GetTickCount();
    uint32_t ticks = Platform::GetTickCount();
    DWORD after = ::GetTickCount();
    EXPECT_LE(uint32_t(ticks - before), uint32_t(after - before));

    Platform::SetTickCount(255);
    EXPECT_EQ(Platform::GetTickCount(), 255u);
    Platform::ClearTickCount();
    EXPECT_LE(uint32_t(::GetTickCount() - Platform::GetTickCount()), 1000u);
}

// wcstombs and mbstowcs of the C run-time, in its current locale, with 16-bit units.
class WideTextWin32 : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(WideTextWin32, AsciiRoundTrip) {
    char* ansi = Platform::NewAnsiText(L"<request a=\"1\">text</request>");
    ASSERT_NE(ansi, nullptr);
    EXPECT_STREQ(ansi, "<request a=\"1\">text</request>");
    std::free(ansi);

    char* empty = Platform::NewAnsiText(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);

    wchar_t out[8];
    size_t needed = 99;
    EXPECT_EQ(Platform::AnsiToWide("answer", out, 8, &needed), 6);
    EXPECT_STREQ(out, L"answer");
    EXPECT_EQ(needed, 0u);
}

TEST_F(WideTextWin32, AnswerThatDoesNotFitWritesNothing) {
    wchar_t out[4] = {L'x', L'x', L'x', L'x'};
    size_t needed = 0;
    EXPECT_EQ(Platform::AnsiToWide("answer", out, 4, &needed), -1);
    EXPECT_EQ(needed, 7u);  // six units and the terminator
    EXPECT_EQ(out[0], L'x');
    // Exactly enough room, terminator included.
    wchar_t exact[7];
    EXPECT_EQ(Platform::AnsiToWide("answer", exact, 7, nullptr), 6);
    EXPECT_STREQ(exact, L"answer");
}

// In a code page with characters beyond ASCII, a character that takes one byte converts both ways.
TEST_F(WideTextWin32, CodePageCharacters) {
    ASSERT_NE(std::setlocale(LC_ALL, ".1252"), nullptr);
    char* ansi = Platform::NewAnsiText(L"caf\u00e9");
    ASSERT_NE(ansi, nullptr);
    EXPECT_STREQ(ansi, "caf\xe9");
    std::free(ansi);

    wchar_t out[8];
    EXPECT_EQ(Platform::AnsiToWide("caf\xe9", out, 8, nullptr), 4);
    EXPECT_STREQ(out, L"caf\u00e9");

    // No character of code page 1252: refused, not cut or replaced.
    EXPECT_EQ(Platform::NewAnsiText(L"a\u4e2d"), nullptr);
}

}  // namespace
