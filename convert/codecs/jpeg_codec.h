// The program's own JPEG codec: decodes one baseline, extended sequential
// (Huffman) or lossless (Huffman) JPEG stream held in memory into one pixel
// buffer. Messages go only to the handlers installed here; the codec keeps its
// state (handlers included) per thread: one decode at a time on each thread,
// decodes on different threads side by side. The frame limit is the
// program's.
#pragma once

#include <cstdarg>
#include <cstdint>

// A message handler takes a printf-style format and its argument list.
typedef int (*JpegMessageHandler)(const char* format, va_list args);

void JpegSetErrorHandler(JpegMessageHandler handler);
void JpegSetTraceHandler(JpegMessageHandler handler);
void JpegSetWarningHandler(JpegMessageHandler handler);

// Decodes `length` bytes of JPEG stream. On success (also after an early EOI)
// the four out-values are written and a new buffer (free with free()) holds
// height lines of width samples: one component, or three (RGB bytes) or four
// components interleaved per pixel; two-byte samples are stored high byte first.
// Returns null on failure, and for three or four components of two bytes.
uint8_t* JpegDecodeMemory(const uint8_t* data, int32_t length, int32_t* width, int32_t* height,
                          int32_t* components, int32_t* bytes_per_sample, signed char trace_level);

// Largest decoded size (width x height x components x bytes per sample) a
// frame header may announce; larger frames are refused before any sample is
// stored. 2^31 unless set; a caller that knows the size to expect may lower it.
// The setting lasts until changed; 0 or less restores the default.
void JpegSetFrameLimit(int64_t bytes);
