/*
 * Converts between UTF-8 bytes and UTF-16 or wide code points. Each byte outside a valid UTF-8
 * sequence becomes U+DC00 plus that byte, and such escapes turn back into the byte on the way out.
 * DecodeUtf8 validates one sequence at a time, and AppendCodePoint with AppendUtf8 encodes the
 * reverse direction. MultiByteToWideChar wraps Utf8ToUtf16 for the code pages it accepts.
 */
#include "platform/win_text.h"

namespace platform {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Appends one code point; a lone surrogate from the escape range gives back
// its byte, any other lone surrogate U+FFFD.
void AppendCodePoint(std::string& out, char32_t c) {
  // Only bytes 0x80..0xFF are ever escaped, since lower bytes always decode; for example, U+DC9F
  // gives back byte 0x9F.
  if (c >= 0xDC80 && c <= 0xDCFF) {
    out += static_cast<char>(c - 0xDC00);
  } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    AppendUtf8(out, 0xFFFD);
  } else {
    AppendUtf8(out, c);
  }
}

// Length of the valid UTF-8 sequence at `s` (0 when not valid) and its value.
size_t DecodeUtf8(const unsigned char* s, size_t left, char32_t* value) {
  unsigned char b = s[0];
  size_t n;
  char32_t c, min;
  if (b < 0x80) {
    *value = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid.
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Overlong forms are rejected: for example, C0 80 decodes to 0, which is below min 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *value = c;
  return n;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text, bool* invalid) {
  std::u16string out;
  out.reserve(text.size());
  if (invalid) *invalid = false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    size_t n = DecodeUtf8(s + i, text.size() - i, &c);
    if (n == 0) {
      if (invalid) *invalid = true;
      // The bad byte is escaped alone and decoding resumes at the next byte, so E2 41 gives U+DCE2
      // then 'A'.
      out += static_cast<char16_t>(0xDC00 + s[i]);
      ++i;
      continue;
    }
    // For U+1F600, the value less 0x10000 is 0xF600, which gives the high unit 0xD83D and the low
    // unit 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* wide) {
  std::string out;
  if (!wide) return out;
  for (size_t i = 0; wide[i]; ++i) {
    char32_t c = wide[i];
    // A high surrogate pairs only with an immediately following low one; reading wide[i + 1] stays
    // in bounds, at worst on the NUL.
    if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    AppendCodePoint(out, c);
  }
  return out;
}

std::string WideToUtf8(const wchar_t* wide) {
  std::string out;
  if (!wide) return out;
  for (size_t i = 0; wide[i]; ++i) AppendCodePoint(out, static_cast<char32_t>(wide[i]));
  return out;
}

}  // namespace platform

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int count, LPWSTR wide, int wide_count) {
  if (!text || count == 0 || count < -1 || wide_count < 0) return 0;
  if (code_page != CP_ACP && code_page != CP_OEMCP && code_page != CP_THREAD_ACP && code_page != CP_UTF8) return 0;
  // With -1 the NUL is counted, so it is converted and counted in the result too.
  size_t length = count == -1 ? std::char_traits<char>::length(text) + 1 : static_cast<size_t>(count);
  bool invalid = false;
  std::u16string converted = platform::Utf8ToUtf16(std::string_view(text, length), &invalid);
  if (invalid && (flags & MB_ERR_INVALID_CHARS)) return 0;
  // Zero capacity only asks for the size: "é" with -1 gives 2, the é plus the NUL.
  if (wide_count == 0) return static_cast<int>(converted.size());
  if (!wide || converted.size() > static_cast<size_t>(wide_count)) return 0;
  converted.copy(wide, converted.size());
  return static_cast<int>(converted.size());
}
