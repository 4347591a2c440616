/*
 * Formats a codec message into a 512-byte buffer, cutting longer text, and logs it to Error_Window
 * at error or warning kind behind the matching marked-up prefix, giving Error_Fct's result.
 */
#include "convert/readers/open/jpeg_handlers.h"

#include <cstdio>

#include "util/message.h"
#include "util/text_markup.h"

namespace {

int Log_Message(uint32_t kind, const char* prefix, const char* format, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, format, args);
  return Error_Fct(Error_Window, kind, "%s%s", prefix, text);
}

}  // namespace

int JPEG_Error_Handler(const char* format, va_list args) {
  return Log_Message(Error_Kind, MK_ERROR, format, args);
}

int JPEG_Warning_Handler(const char* format, va_list args) {
  return Log_Message(Warning_Kind, MK_WARNING, format, args);
}
