// Pixels of uncompressed TIFF: the strips of the record's table, one after the
// other, reformatted by the pipeline and brought to display form.
#include <cstdlib>
#include <cstring>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/dicom/nema_reader.h"
#include "convert/readers/tiff/tiff.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {
constexpr const char* kSource = "local_TIFF_image.cpp";
}  // namespace

int TIFF_Read_Image_Uncompressed(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in TIFF_Read_Image_Uncompressed()");
  const auto* table = static_cast<const int32_t*>(ima->g2.storage);
  if (!table) return 0;
  const int32_t n = table[0];
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j)
    if (table[2 + 2 * j] > 0) total += table[2 + 2 * j];

  // Strips that hold less than the image (StripByteCounts short or missing)
  // are refused rather than read past.
  const int64_t needed = Image_Raw_Size(ima);
  if (needed < 0 || total < needed) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "TIFF strips hold " MK_BLUE "%lld" MK_BLACK " bytes, the image needs " MK_BLUE "%lld",
              static_cast<long long>(total), static_cast<long long>(needed));
    return 0;
  }
  auto* buffer = static_cast<uint8_t*>(calloc(static_cast<size_t>(total) + 1, 1));
  if (!buffer) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "buffer", total, 1);
    return 0;
  }

  Reader_Input in(owner, kSource);
  const bool opened = ima->input_type == INPUT_STREAM ? in.Open_Stream(ima->input, ima->file_size, __LINE__)
                                                      : in.Open_File(ima->file_data ? ima->file_data : ima->input,
                                                                     __LINE__);
  if (!opened) {
    free(buffer);
    return 0;
  }
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t offset = table[1 + 2 * j];
    const int64_t count = table[2 + 2 * j] > 0 ? table[2 + 2 * j] : 0;
    if (offset < 0 || offset + count > in.Size()) {
      Error_Fct(owner, Error_Kind, MK_ERROR "End of File while reading");
      free(buffer);
      return 0;
    }
    if (!in.Seek(offset, __LINE__) || !in.Read(buffer + at, count, __LINE__)) {
      free(buffer);
      return 0;
    }
    at += count;
  }
  in.Close();

  uint8_t* data = Image_Read_Process(owner, ima, buffer);
  if (!data) {
    free(buffer);
    return 0;
  }
  ima->data = data;
  Photometric_Convert(owner, ima);
  return 1;
}
