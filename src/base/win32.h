#pragma once

#ifndef _WIN32
#error "Windows only"
#endif

// Windows only: text conversion between the program's UTF-8 and the system's UTF-16, and the
// system's own wording of a status code.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dormel::base {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// Narrow, without the line breaks that end the system's texts.
std::string NarrowLine(std::wstring_view utf16);

// The system message table's text for a Win32 error or an HRESULT, inserts ignored and trailing
// line breaks removed; "unknown error 0x…" when the table has none.
std::string SystemMessage(std::uint32_t code);
// An error carrying SystemMessage(code).
Error SystemError(std::uint32_t code);
// The failed result of an operation whose system call returned the HRESULT `hr`.
std::unexpected<Error> Failed(long hr);

}  // namespace dormel::base
