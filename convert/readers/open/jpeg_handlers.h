// Message handlers of the JPEG picture reader, installed in the JPEG codec
// (JpegSetErrorHandler, JpegSetWarningHandler) by that reader and by the
// DICOM JPEG glue: each formats the codec's message and logs it to
// Error_Window behind a marked-up "ERROR:" or "WARNING:".
#pragma once

#include <cstdarg>

int JPEG_Error_Handler(const char* format, va_list args);
int JPEG_Warning_Handler(const char* format, va_list args);
