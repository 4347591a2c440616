// IS&C and SIENET image readers. Both load the compressed bytes whole and
// decode them in memory into 16-bit samples.
#include "convert/codecs/isac.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/codecs/vendor_pixels.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSourceIsac = "NEMA_Compression_ISAC";
constexpr const char* kSourceSienet = "NEMA_Compression_SIENET";

// The path used to open and trace the pixels: `file_data` when set, else `input`, else an empty
// string, so callers always get a C string.
const char* Pixel_Path(const Image_Header* ima) {
  return ima->file_data ? ima->file_data : ima->input ? ima->input : "";
}

// A 16-bit sum; 0x8000 stands for 0x7FFF in this code.
inline uint16_t Clip_8000(uint16_t v) { return v == 0x8000 ? 0x7FFF : v; }

// The input holding the compressed pixels: the file `file_data` names (the
// record's input when none), or the caller's memory stream.
bool Open_Pixel_Input(Reader_Input& in, const Image_Header* ima) {
  if (ima->input_type == INPUT_FILE) return in.Open_File(Pixel_Path(ima), __LINE__);
  return in.Open_Stream(ima->input, ima->file_size, __LINE__, ima->file_data ? ima->file_data : "");
}

}  // namespace

// Each code begins with a byte whose range picks its meaning. `v` carries the current value
// between codes, so runs and one-byte differences build on the value before them.
int ISAC_Decode(HWND owner, const uint8_t* in, int16_t* out, int64_t count, int x, int y) {
  const int64_t n = static_cast<int64_t>(x) * y;
  if (n <= 0) return 0;
  uint16_t v = 0;
  int64_t i = 0, p = 0;
  // Reports where decoding stopped and returns the samples written; with x = 512 and 1000 samples
  // written, that is column 488, row 1.
  auto end_of_data = [&]() {
    Error_Fct(owner, Error_Kind, MK_WARNING "Reach end of data while uncompressing ISAC (x:%d, y:%d)",
              static_cast<int>(i % x), static_cast<int>(i / x));
    return static_cast<int>(i);
  };
  // Repeats the current value k times, held to the samples left, so a long run cannot write past x
  // * y.
  auto run = [&](int64_t k) {
    const int64_t m = std::min(k, n - i);
    std::fill(out + i, out + i + m, static_cast<int16_t>(v));
    i += m;
  };
  while (true) {
    if (p >= count) return end_of_data();
    const uint8_t b = in[p];
    // Bytes the code takes; a code cut by the end of the input ends the data.
    const int64_t size = b >= 0xF1 || (b >= 0xE0 && b <= 0xEF) || (b >= 0x80 && b <= 0xBF) ? 2 : b == 0xF0 ? 3 : 1;
    // A cut code sets p to count, so the next pass reports the end of data instead of reading
    // beyond the input.
    if (count - p < size) {
      p = count;
      continue;
    }
    // F1..FF sets the value from a 12-bit two's complement number and writes no sample; F8 00
    // gives 0x800, extended to 0xF800 (-2048).
    if (b >= 0xF1) {
      v = static_cast<uint16_t>(((b & 0x0F) << 8) | in[p + 1]);
      if (v & 0x800) v |= 0xF000;
    } else if (b == 0xF0) {
      v = Clip_8000(static_cast<uint16_t>((in[p + 1] << 8) | in[p + 2]));
      out[i++] = static_cast<int16_t>(v);
    } else if (b >= 0xE0) {
      run(((b & 0x0F) << 8) | in[p + 1]);
    } else if (b >= 0xC0) {
      run(b - 0xC0);
    } else if (b >= 0x80) {
      v = static_cast<uint16_t>(((b & 0x3F) << 8) | in[p + 1]);
      if (v & 0x2000) v |= 0xC000;
      out[i++] = static_cast<int16_t>(v);
    } else {
      // 00..7F is a 7-bit signed difference from the current value: 0x7F has bit 6 set and gives
      // -1, while 0x3F gives +63.
      const int d = (b & 0x40) ? b - 128 : b;
      v = Clip_8000(static_cast<uint16_t>(v + d));
      out[i++] = static_cast<int16_t>(v);
    }
    p += size;
    if (i >= n) return static_cast<int>(i);
  }
}

// B0..BF and the byte after it set a 12-bit value with no sign extension; any other byte adds a
// signed 8-bit difference, so 0xFE subtracts 2. Every code writes one sample.
int64_t SIENET_Decode(const uint8_t* in, int64_t count, uint16_t* out, int64_t n) {
  uint16_t v = 0;
  int64_t p = 0, i = 0;
  while (i < n && p < count) {
    const uint8_t b = in[p];
    if ((b & 0xF0) == 0xB0) {
      if (count - p < 2) break;
      v = static_cast<uint16_t>(((b & 0x0F) << 8) | in[p + 1]);
      p += 2;
    } else {
      v = static_cast<uint16_t>(v + static_cast<int8_t>(b));
      ++p;
    }
    out[i++] = v;
  }
  return i;
}

// Takes the whole input as compressed data and decodes it into a zeroed buffer that replaces
// ima->data; returns the samples decoded, or 0 on failure.
int ISAC_Read_Image(HWND owner, Image_Header* ima) {
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  Error_Fct(owner, KIND_TRACE3, "in ISAC_Read_Image()");
  const int64_t samples = static_cast<int64_t>(ima->x) * ima->y;
  const int64_t record = Vendor_Record_Bytes(ima);
  if (record < 0) {
    Report_Alloc_Failure(owner, __LINE__, kSourceIsac, ALLOC_CALLOC, "ima->data", -1, 1);
    return 0;
  }

  // The compressed part is the whole of its own file.
  Reader_Input in(owner, kSourceIsac);
  if (!Open_Pixel_Input(in, ima)) return 0;
  const int64_t size = in.Size();
  uint8_t* buffer = in.Read_New(size, "buffer", __LINE__);
  in.Close();
  if (!buffer) return 0;

  // Room for x * y samples or for the record, whichever is larger. The buffer is zeroed so samples
  // the data do not reach stay 0, and it is never a zero-byte request.
  const int64_t bytes = std::max(samples * 2, record);
  auto* data = static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes ? bytes : 1), 1));
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, kSourceIsac, ALLOC_CALLOC, "ima->data", samples, ima->g2.pix_store / 8);
    free(buffer);
    return 0;
  }
  const int decoded = ISAC_Decode(owner, buffer, reinterpret_cast<int16_t*>(data), size, ima->x, ima->y);
  free(buffer);
  if (decoded <= 0) {
    free(data);
    return 0;
  }
  free(ima->data);
  ima->data = data;
  return decoded;
}

// Reads the bytes after the image offset, decodes them and passes the samples to
// Image_Read_Process, whose result replaces ima->data.
int SIENET_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, Report_Kind, "in SIENET_Read_Image()");
  const int64_t b = ima->g2.pix_store / 8;
  const int64_t samples = static_cast<int64_t>(ima->x) * ima->y;
  const int64_t raw = Image_Raw_Size(ima);
  if (raw < 0) {
    Report_Alloc_Failure(owner, __LINE__, kSourceSienet, ALLOC_MALLOC, "data", -1, 1);
    return 0;
  }

  Reader_Input in(owner, kSourceSienet);
  if (!Open_Pixel_Input(in, ima)) return 0;
  Error_Fct(owner, KIND_TRACE2, "--> reading frame[%d] %dx%d x %d bytes at offset %08X from %s", 1, ima->x, ima->y,
            static_cast<int>(b), ima->ima_offset, Pixel_Path(ima));
  // The compressed data end with the file; no more than x * y * b bytes are taken.
  if (!in.Seek(static_cast<int64_t>(ima->ima_offset) + 1, __LINE__)) return 0;
  // At most b bytes per sample (one when b is 0), or fewer when the input ends first; 512 x 512 at
  // b = 2 takes up to 524288 bytes.
  const int64_t want = std::min(samples * (b > 0 ? b : 1), in.Remaining());
  uint8_t* buffer = in.Read_New(want, "buffer", __LINE__);
  in.Close();
  if (!buffer) return 0;

  const int64_t bytes = std::max(raw, samples * 2);
  auto* sample = static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes ? bytes : 1), 1));
  if (!sample) {
    Report_Alloc_Failure(owner, __LINE__, kSourceSienet, ALLOC_MALLOC, "data", bytes, 1);
    free(buffer);
    return 0;
  }
  // A short input leaves the remaining samples at 0 from calloc.
  SIENET_Decode(buffer, want, reinterpret_cast<uint16_t*>(sample), samples);
  free(buffer);
  uint8_t* data = Image_Read_Process(owner, ima, sample);
  if (!data) {
    free(sample);
    return 0;
  }
  free(ima->data);
  ima->data = data;
  return 1;
}
