/*
 * Loads an image record's pixels and finishes them. Vald_Image_Get_Image wraps Get_Image, which
 * runs the format's pre-processing through Image_Image_PreProc and its reader-table hooks, checks
 * the record's claim against the file budget, then reads the pixels: plain samples go to
 * Image_Read_Generic, everything else goes to the format's reader. After a successful read it
 * checks the pixel type against the sample width, then runs the min/max, coherence and
 * post-processing passes in that order, and records the checksum and memory size. A read that
 * fails after starting releases its partial pixels, so a later call starts over.
 */
#include "convert/core/image_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert/core/coherence.h"
#include "convert/core/header_copy.h"
#include "convert/core/hooks.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_size.h"
#include "convert/core/pixel.h"
#include "convert/core/pixel_pass.h"
#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/core/stream_input.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "conv_image_read";
// Reads are split into pieces of this many bytes so the progress callback is ticked between pieces
// instead of once per large read.
constexpr int64_t kPiece = 1048576;

// Each call reports one fixed step of 1.0, not a fraction of the work, and does nothing when no
// callback is set.
void Progress() {
  if (Progress_Callback) Progress_Callback(1.0);
}

// With no family it gives the generic refusal plus the format name; with a family it names the
// file and the raw compression code instead.
void Refuse_Compressed(HWND owner, const Image_Header* ima, const char* family) {
  if (family)
    Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c No compression supported for %s images!", TEXT_BOLD, TEXT_RED,
              TEXT_NORMAL, TEXT_BLACK, family);
  else
    Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c No compression supported for this image type!", TEXT_BOLD,
              TEXT_RED, TEXT_NORMAL, TEXT_BLACK);
  if (family && ima->name)
    Error_Fct(owner, Error_Kind, "\t\t  %c File:%c%s%c compression:%c%d", TEXT_BOLD, TEXT_BLUE, ima->name, TEXT_BLACK,
              TEXT_BLUE, ima->g2.compression);
  if (!family) {
    Error_Fct(owner, Error_Kind, "\t\t  %c Format=%c%s", TEXT_BOLD, TEXT_BLUE, Image_Format_Name(ima->format));
    if (ima->name) Error_Fct(owner, Error_Kind, "\t\t  %c File=%c%s", TEXT_BOLD, TEXT_BLUE, ima->name);
  }
}

void Refuse_Unsupported(HWND owner, const Image_Header* ima) {
  Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c Unsupported image type !", TEXT_BOLD, TEXT_RED, TEXT_NORMAL,
            TEXT_BLACK);
  if (ima->format == 24)
    Error_Fct(owner, Error_Kind, "\t\t%c   Please contact Brantholme for more help.", TEXT_BOLD);
  Error_Fct(owner, Error_Kind, "\t\t  %c Format=%c%s", TEXT_BOLD, TEXT_BLUE, Image_Format_Name(ima->format));
  if (ima->name) Error_Fct(owner, Error_Kind, "\t\t  %c File=%c%s", TEXT_BOLD, TEXT_BLUE, ima->name);
}

// Pixels that are not plain: the format's image reader, or the refusal.
int Read_By_Format(HWND owner, Image_Header* ima) {
  // A row without an image reader name means the format has no pixel reader, so the read is
  // refused rather than attempted.
  const Reader_Row& row = Reader_Row_Of(ima->format);
  if (!row.image_name) {
    Refuse_Unsupported(owner, ima);
    return 0;
  }
  return Reader_Read_Image(owner, row, ima);
}

}  // namespace

// The pixels of a Fuji data set lie in a companion file beside it.
int Image_PreProc_Fuji(HWND owner, Image_Header* ima) {
  // Empty strings stand in for a missing path or name; for example path "/d/" and name "scan" give
  // "/d/scan.std".
  std::string path = std::string(ima->path ? ima->path : "") + (ima->name ? ima->name : "") + ".std";
  struct stat st;
  // Sizes above INT32_MAX are refused because file_size is a 32-bit field.
  if (stat(path.c_str(), &st) != 0 || st.st_size > INT32_MAX) {
    // Without the companion there are no pixels to read.
    Conv_Report_Open_Failure(owner, "conv_image_preproc", __LINE__, path.c_str(), errno);
    return 0;
  }
  char* copy = strdup(path.c_str());
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, "conv_image_preproc", "ima->file_data");
    return 0;
  }
  // The record is switched to the companion only after strdup succeeded, so a failure leaves it
  // untouched. The compression code is set to a value other than 0 and 255, which sends Get_Image
  // to the format's reader.
  ima->ima_offset = 0;
  ima->g2.compression = 0x81;
  ima->file_size = static_cast<int32_t>(st.st_size);
  free(ima->file_data);
  ima->file_data = copy;
  Error_Fct(owner, KIND_REPORT, "*** Image: %s (%s)", ima->file_data, Str_Byte_Size(ima->file_size, nullptr));
  return 1;
}

int Image_PreProc_NEMA(HWND owner, Image_Header* ima) {
  (void)owner;
  // The mask ignores the top bit of the compression code, so both variants of code 1 match.
  if (ima->g4.manufacturer && strstr(ima->g4.manufacturer, "ALOKA") && (ima->g2.compression & 0x7F) == 1)
    ima->g2.pix_config = 0;
  // The first frame of a ROGAN data set counts 4 bytes past the file's end.
  if ((ima->NEMA_transfert & 0xF0) == 0x30 && ima->g2.storage &&
      (ima->format == FORMAT_NEMA_1 || ima->format == FORMAT_NEMA_2 || ima->format == FORMAT_DICOM ||
       ima->format == FORMAT_DICOM_FILE)) {
    auto* s = static_cast<Storage_NEMA*>(ima->g2.storage);
    // Only an exact match is trimmed. For example, offset 1000 with size 5000 and file_size 6000
    // leaves a first frame of 4996 bytes; the null checks keep absent tables from being read.
    if (s->count > 0 && s->file_offset && s->image_size &&
        static_cast<int64_t>(s->file_offset[0]) + s->image_size[0] == ima->file_size)
      s->image_size[0] -= 4;
  }
  return 1;
}

// Always returns 0. It reports the refusal with compression 1 shown as lossy and any other code as
// lossless.
int Image_PreProc_Kretz(HWND owner, Image_Header* ima) {
  Error_Fct(owner, Error_Kind, "%c%cERROR:%c%c No compression supported!\t%c Format: %cKretzfile", TEXT_BOLD, TEXT_RED,
            TEXT_NORMAL, TEXT_BLACK, TEXT_BOLD, TEXT_BLUE);
  if (ima->name) Error_Fct(owner, Error_Kind, "\t%c File: %c%s", TEXT_BOLD, TEXT_BLUE, ima->name);
  Error_Fct(owner, Error_Kind, "\t%c Compression: %c%s", TEXT_BOLD, TEXT_BLUE,
            ima->g2.compression == 1 ? "Lossy" : "Lossless");
  return 0;
}

int Image_Image_PreProc(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Image_PreProc()");
  // Codes 0 and 255 mark plain samples, which need no pre-processing; Get_Image makes the same
  // test to choose Image_Read_Generic.
  if (ima->g2.compression == 0 || ima->g2.compression == 255) return 1;
  const Reader_Row& row = Reader_Row_Of(ima->format);
  if (row.compressed != COMPRESSED_READ) {
    Refuse_Compressed(owner, ima, row.refused_family);
    return 0;
  }
  int result = 1;
  // If a row names a pre-processing step whose function is absent, the failure is reported and the
  // read fails. The hook runs only after a step that succeeded.
  if (row.preproc) {
    result = row.preproc(owner, ima);
  } else if (row.preproc_name) {
    Reader_Report_Missing(owner, row.preproc_name);
    result = 0;
  }
  if (result && Pre_Image_Hook) result = Pre_Image_Hook(owner, ima);
  return result;
}

int Image_Read_Generic(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Read_Generic()");
  const Image_Group_2& g2 = ima->g2;
  const int64_t width = g2.pix_store / 8;
  const int64_t images = static_cast<int64_t>(ima->z) * ima->t;
  // Sub-byte and 12-bit samples are read whole: ceil(bits x samples / 8).
  const int64_t total = Image_Raw_Size(ima);
  const bool per_image = ima->ima_offset_vect != nullptr;
  const int64_t image_bytes = Image_Size_Product({width, ima->x, ima->y});
  if (total < 0 || image_bytes < 0) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "buffer", -1, 1);
    return 0;
  }
  // Per-image frames land at i x image_bytes, so the buffer must hold all of them and at least the
  // raw size. For example, 10 frames of 512x512 16-bit samples need 5242880 bytes.
  const int64_t buffer_bytes = per_image ? std::max(total, image_bytes * images) : total;

  const bool file = ima->input_type == INPUT_FILE;
  const char* source = file ? (ima->file_data ? ima->file_data : ima->input) : ima->input;
  const char* shown = file ? source : (ima->file_data ? ima->file_data : "");
  // When file_data names a file other than the input, such as a companion, stat supplies its size;
  // if stat fails the size is 0, so every read is refused as too short.
  int64_t available = ima->file_size;
  if (file && ima->file_data && ima->input && strcmp(ima->file_data, ima->input) != 0) {
    struct stat st;
    available = stat(ima->file_data, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }

  // Refuses a negative offset or fewer than `need` bytes left, and shows at least 0 bytes left.
  // For example, with 1000 bytes available, offset 900 and need 200 leave 100, so the read is
  // refused.
  auto too_short = [&](int64_t offset, int64_t need) {
    const int64_t left = available - offset;
    if (offset >= 0 && left >= need) return false;
    Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c End of File while reading: (%lld /vs/ %lld)", TEXT_BOLD, TEXT_RED,
              TEXT_NORMAL, TEXT_BLACK, static_cast<long long>(left < 0 ? 0 : left), static_cast<long long>(need));
    return true;
  };
  // Every image is checked against the input before anything is allocated.
  if (!per_image) {
    if (too_short(ima->ima_offset, total)) return 0;
  } else {
    for (int64_t i = 0; i < images; ++i)
      if (too_short(ima->ima_offset_vect[i], image_bytes)) return 0;
  }

  Reader_Input in(owner, kSource);
  if (!(file ? in.Open_File(source, __LINE__) : in.Open_Stream(source, ima->file_size, __LINE__, shown))) return 0;
  // A zero-byte image still gets a 1-byte buffer, so a null pointer always means the allocation
  // failed.
  auto* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(buffer_bytes ? buffer_bytes : 1)));
  if (!buffer) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "buffer", static_cast<long long>(buffer_bytes), 1);
    return 0;
  }
  // Seeks once, then reads in kPiece chunks; any failed seek or read fails the whole image.
  auto read_at = [&](int64_t offset, uint8_t* to, int64_t n) {
    if (!in.Seek(offset, __LINE__)) return false;
    for (int64_t done = 0; done < n;) {
      Progress();
      const int64_t piece = std::min(kPiece, n - done);
      if (!in.Read(to + done, piece, __LINE__)) return false;
      done += piece;
    }
    return true;
  };

  bool ok = true;
  if (!per_image) {
    Error_Fct(owner, KIND_TRACE1, "--> reading %dx%dx%dx%d x %d bytes at offset %08X from %s", ima->x, ima->y, ima->z,
              ima->t, static_cast<int>(width), ima->ima_offset, shown);
    ok = read_at(ima->ima_offset, buffer, total);
  } else {
    for (int64_t i = 0; ok && i < images; ++i) {
      Progress();
      const int32_t offset = ima->ima_offset_vect[i];
      Error_Fct(owner, KIND_TRACE1, "--> reading frame[%d] %dx%d x %d bytes at offset %08X from %s",
                static_cast<int>(i), ima->x, ima->y, static_cast<int>(width), offset, shown);
      ok = read_at(offset, buffer + i * image_bytes, image_bytes);
    }
  }
  // The input is closed on both paths before any processing and before the buffer is freed.
  in.Close();
  if (!ok) {
    free(buffer);
    return 0;
  }
  // On failure the buffer is freed here; on success ima->data takes the returned pointer.
  uint8_t* data = Image_Read_Process(owner, ima, buffer);
  if (!data) {
    free(buffer);
    return 0;
  }
  ima->data = data;
  return 1;
}

// Gives 0 when there are no pixels or the width is zero; otherwise the pixel sum is truncated to
// 32 bits.
int32_t Image_Pixel_Checksum(Image_Header* ima) {
  if (!ima->data || ima->x == 0) return 0;
  return static_cast<int32_t>(Image_Pixel_Sum(ima));
}

namespace {

// The pixel kind must fit the samples that were read. A palette kind named
// before the sample width was known (its descriptor ahead of, or without, the
// width) follows the width; any other kind wider than the samples would take
// its pixels from past the end of the buffer.
bool Pixel_Type_Fits(HWND owner, Image_Header* ima) {
  Image_Group_2& g2 = ima->g2;
  // For example, PIX_PALETTE8 with 16-bit samples becomes PIX_PALETTE16; other widths keep the
  // palette kind as given.
  if (g2.pix_type == PIX_PALETTE8 || g2.pix_type == PIX_PALETTE16) {
    if (g2.pix_store == 8) g2.pix_type = PIX_PALETTE8;
    if (g2.pix_store == 16) g2.pix_type = PIX_PALETTE16;
  }
  const int type_bytes = Image_Pixel_Type_Bytes(g2.pix_type);
  const int64_t planes = g2.pix_plane > 2 ? g2.pix_plane : 1;
  // An unknown kind (0 bytes) passes, and planes count only above 2. For example, a 3-byte kind
  // fits 8-bit samples in 3 planes but not in 1 plane.
  if (type_bytes == 0 || type_bytes <= g2.pix_store / 8 * planes) return true;
  Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c pixel type %d does not fit %d-bit pixels !", TEXT_BOLD, TEXT_RED,
            TEXT_NORMAL, TEXT_BLACK, g2.pix_type, g2.pix_store);
  return false;
}

}  // namespace

namespace {

int Get_Image(HWND owner, Image_Header* ima) {
  // Records flagged as having no pixel data give 0. Pixels that are already loaded give 1 without
  // being read again.
  if (ima->format & FORMAT_NO_PIXEL_DATA) return 0;
  if (ima->data) return 1;
  if (!Image_Image_PreProc(owner, ima)) return 0;
  // No reader allocates an image that its file cannot plausibly fill, with
  // what the file's other images took; the decoders' claims for the frames
  // of this image come out of its own.
  int64_t prepaid = 0, prepaid_free = 0;
  if (!Image_Record_Claim_Allowed(owner, ima, &prepaid, &prepaid_free)) return 0;
  int result;
  {
    // The budget scope covers only the read, so the prepaid claims apply to the reader and its
    // decoders.
    const File_Budget_Scope budget(ima->budget ? ima->budget : File_Budget_Current(), prepaid, prepaid_free);
    result = ima->g2.compression == 0 || ima->g2.compression == 255 ? Image_Read_Generic(owner, ima)
                                                                   : Read_By_Format(owner, ima);
  }
  if (result <= 0) {
    // A reader that failed half way leaves no pixels for a later call to
    // take as loaded.
    Image_Pixels_Release(ima);
    return result;
  }
  if (!Pixel_Type_Fits(owner, ima)) {
    Image_Pixels_Release(ima);
    return 0;
  }

  // The passes below keep the sum of their last one for the checksum.
  const Image_Pixel_Load_Scope pixel_passes;
  Progress();
  if (!Image_Image_Min_Max(owner, ima)) {
    Error_Fct(owner, KIND_TRACE1, "%c%cERROR:%c%c in Image_Compute_Min_Max() !", TEXT_BOLD, TEXT_RED, TEXT_NORMAL,
              TEXT_BLACK);
    return 0;
  }
  Progress();
  // This test uses the range from the min/max pass, so it must follow that pass. For example, min
  // -100 and max 64000 give a spread of 64100, which clears the byte-order flag before the
  // coherence pass.
  if ((ima->g2.pix_type & 0x04) && !(ima->flags & IMA_SAMPLES_STATED) &&
      static_cast<int64_t>(ima->g2.pix_max) - ima->g2.pix_min > 64000)
    ima->flags &= ~static_cast<uint32_t>(IMA_BYTE_ORDER_KNOWN);
  if (!Image_Image_Coherence(owner, ima)) {
    Error_Fct(owner, KIND_TRACE1, "%c%cERROR:%c%c in Image_Coherence() !", TEXT_BOLD, TEXT_RED, TEXT_NORMAL,
              TEXT_BLACK);
    return 0;
  }
  Progress();
  if (!Image_Image_PostProc(owner, ima)) {
    Error_Fct(owner, KIND_TRACE1, "%c%cERROR:%c%c in Image_Post_Proc() !", TEXT_BOLD, TEXT_RED, TEXT_NORMAL,
              TEXT_BLACK);
    return 0;
  }
  Progress();
  // A checksum the record already carries is kept.
  if (ima->checksum == 0) ima->checksum = Image_Pixel_Checksum(ima);
  // The bytes of the loaded pixels are added to the record's memory size.
  const uint32_t bytes = static_cast<uint32_t>(ima->g2.pix_store / 8) * ima->g2.pix_plane * ima->t * ima->z * ima->y *
                         static_cast<uint32_t>(ima->x);
  ima->mem_size = static_cast<int32_t>(static_cast<uint32_t>(ima->mem_size) + bytes);
  Progress();
  return result;
}

}  // namespace

int Vald_Image_Get_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE2, "in Vald_Image_Get_Image()");
  // Counting the messages first means any message from a step suppresses the generic one below.
  const uint32_t said = Error_Message_Count();
  const int result = Get_Image(owner, ima);
  // A refusal always says why: a reader that gave up without a word is named.
  if (result <= 0 && Error_Message_Count() == said)
    Error_Fct(owner, Error_Kind, MK_ERROR "The " MK_BLUE "%s" MK_BLACK " image of " MK_BLUE "%s" MK_BLACK " could not be read!",
              Image_Format_Name(ima->format), ima->name ? ima->name : ima->input_type == INPUT_FILE && ima->input ? ima->input : "the stream");
  return result;
}
