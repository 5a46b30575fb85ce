/*
 * Checks the conversions between narrow and wide strings and the messages made from system error
 * codes. Real codes are compared across SystemMessage, SystemError and Failed, not with fixed
 * wording, so the tests do not depend on how Windows phrases or translates its texts.
 */
#include "base/win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace dormel::base {
namespace {

TEST(Win32Text, WidenAndNarrowRoundTrip) {
  for (std::string s : {"", "Dormel", "Dormel \u2014 azaan audio guard", "\u0627\u0644\u0641\u062c\u0631",
                        "C:\\Users\\\u00e9l\u00e8ve\\AppData", "\U0001F319 moon"}) {
    SCOPED_TRACE(s);
    std::wstring w = Widen(s);
    EXPECT_EQ(Narrow(w), s);
  }
  EXPECT_EQ(Widen("\u2014"), std::wstring(1, wchar_t{0x2014}));
  // A code point above U+FFFF takes two UTF-16 units: 0x1F319 - 0x10000 = 0xF319, whose top ten
  // bits give 0xD800 + 0x3C and low ten bits 0xDC00 + 0x319.
  EXPECT_EQ(Widen("\U0001F319"), (std::wstring{wchar_t{0xD83C}, wchar_t{0xDF19}}));
}

TEST(Win32Text, SystemMessageIsTheTableTextWithoutLineBreaks) {
  for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, static_cast<DWORD>(E_NOTIMPL),
                     static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND))}) {
    SCOPED_TRACE(code);
    std::string text = SystemMessage(code);
    // An assertion, not an expectation, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    EXPECT_EQ(text.rfind("unknown error", 0), std::string::npos);
    EXPECT_EQ(SystemError(code).message, text);
  }
  // An element-not-found status and its Win32 code share one text.
  EXPECT_EQ(SystemMessage(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND))), SystemMessage(ERROR_NOT_FOUND));
}

TEST(Win32Text, NarrowLineDropsOnlyTheTrailingLineBreaks) {
  EXPECT_EQ(NarrowLine(L"Access denied.\r\n"), "Access denied.");
  EXPECT_EQ(NarrowLine(L"two\r\nlines\n\n"), "two\r\nlines");
  EXPECT_EQ(NarrowLine(L"\r\n"), "");
  // The trailing \r goes but the space before it stays, so this is no general whitespace trim.
  EXPECT_EQ(NarrowLine(L"\u2014 \r"), "\u2014 ");
}

TEST(Win32Text, FailedCarriesTheSystemTextOfTheHresult) {
  for (HRESULT hr : {E_NOTIMPL, E_ACCESSDENIED, static_cast<HRESULT>(0x88890004)}) {
    SCOPED_TRACE(hr);
    EXPECT_EQ(Failed(hr).error().message, SystemMessage(static_cast<DWORD>(hr)));
  }
}

TEST(Win32Text, CodesWithoutATextAreNamedByNumber) {
  // A customer-defined status: no system table holds it.
  EXPECT_EQ(SystemMessage(0x2000BEEF), "unknown error 0x2000beef");
}

}  // namespace
}  // namespace dormel::base
