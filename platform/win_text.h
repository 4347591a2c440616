// Text conversion between the program's multi-byte texts and UTF-16.
//
// The program's code page (CP_ACP) is UTF-8, as the Linux locale's. Bytes
// that are not valid UTF-8 are kept as the lone surrogates U+DC80..U+DCFF,
// so that any Linux file name survives the trip to UTF-16 and back.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u

// Converts `count` bytes of `text` (-1: up to and including its NUL) into
// `wide`, which holds `wide_count` characters. With `wide_count` 0 it returns
// the characters needed; else the characters written, or 0 when `wide` is too
// small, the code page is unknown, or MB_ERR_INVALID_CHARS is given and the
// text is not valid UTF-8.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int count, LPWSTR wide, int wide_count);

namespace platform {

// UTF-8 (invalid bytes escaped as above) to UTF-16. `invalid` (when given)
// tells whether an escape was needed.
std::u16string Utf8ToUtf16(std::string_view text, bool* invalid = nullptr);
// UTF-16 up to its NUL back to bytes: escaped bytes return as they were, other
// lone surrogates become U+FFFD.
std::string Utf16ToUtf8(const char16_t* wide);
// Code points (one per wchar_t, as the runtime's mbstowcs gives them) to UTF-8.
std::string WideToUtf8(const wchar_t* wide);

}  // namespace platform
