// JPEG pictures through libjpeg-turbo: grey and colour pictures as RGB, CMYK
// and YCCK pictures converted from the decoded inks (inverted when the Adobe
// marker says so). Decoder warnings are silent; errors end the decode.
#include <stdio.h>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "platform/picture_codecs.h"

namespace platform::picture {
namespace {

struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1); }
void OnMessage(j_common_ptr, int) {}
void OnOutput(j_common_ptr) {}

void StoreRow(const jpeg_decompress_struct& info, const JSAMPLE* row, Gdiplus::ARGB* target) {
  if (info.out_color_space == JCS_CMYK) {
    bool inverted = info.saw_Adobe_marker;
    for (JDIMENSION x = 0; x < info.output_width; ++x, row += 4) {
      unsigned c = row[0], m = row[1], y = row[2], k = row[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      target[x] = MakeArgb(255, c * k / 255, m * k / 255, y * k / 255);
    }
  } else {
    for (JDIMENSION x = 0; x < info.output_width; ++x, row += 3) target[x] = MakeArgb(255, row[0], row[1], row[2]);
  }
}

// Kept apart from DecodeJpeg so that no object with a destructor lives in the
// frame that longjmp returns to.
GpStatus Decode(jpeg_decompress_struct* info, const BYTE* data, size_t size, Output* out) {
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return Gdiplus::InvalidParameter;
  // The picture is claimed against the stream's bytes before it, or the
  // decoder's buffers for it, are made.
  GpStatus status = CheckClaim(info->image_width, info->image_height, size, out);
  if (status == Gdiplus::Ok) status = Allocate(info->image_width, info->image_height, out);
  if (status != Gdiplus::Ok) return status;
  info->out_color_space =
      (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) ? JCS_CMYK : JCS_RGB;
  if (!jpeg_start_decompress(info)) return Gdiplus::InvalidParameter;
  if (info->output_width != out->width || info->output_height != out->height) return Gdiplus::InvalidParameter;
  JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                               info->output_width * info->output_components, 1);
  while (info->output_scanline < info->output_height) {
    JDIMENSION y = info->output_scanline;
    if (jpeg_read_scanlines(info, row, 1) != 1) return Gdiplus::InvalidParameter;
    StoreRow(*info, row[0], out->pixels.data() + static_cast<size_t>(y) * out->width);
  }
  jpeg_finish_decompress(info);
  return Gdiplus::Ok;
}

}  // namespace

bool IsJpeg(const BYTE* data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

GpStatus DecodeJpeg(const BYTE* data, size_t size, Output* out) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnError;
  errors.manager.emit_message = OnMessage;
  errors.manager.output_message = OnOutput;
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&info);
    return Gdiplus::InvalidParameter;
  }
  jpeg_create_decompress(&info);
  GpStatus status = Decode(&info, data, size, out);
  jpeg_destroy_decompress(&info);
  return status;
}

}  // namespace platform::picture
