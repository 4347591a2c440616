#include "convert/core/image_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/coherence.h"
#include "convert/core/hooks.h"
#include "convert/core/image_postproc.h"
#include "convert/core/pixel.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/core/stream_input.h"
#include "util/message.h"
#include "util/text.h"

namespace {

constexpr const char* kSource = "conv_image_read";
constexpr int64_t kPiece = 1048576;

void Progress() {
  if (Progress_Callback) Progress_Callback(1.0);
}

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

// The pixels of a Fuji data set lie in a companion file beside it.
int Fuji_Companion(HWND owner, Image_Header* ima) {
  std::string path = std::string(ima->path ? ima->path : "") + (ima->name ? ima->name : "") + ".std";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size > INT32_MAX) {
    // Without the companion there are no pixels to read.
    Conv_Report_Open_Failure(owner, "conv_image_preproc", __LINE__, path.c_str(), errno);
    return 0;
  }
  char* copy = strdup(path.c_str());
  if (!copy) {
    Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in strdup (var=%s)", __LINE__, "conv_image_preproc",
              "ima->file_data");
    return 0;
  }
  ima->ima_offset = 0;
  ima->g2.compression = 0x81;
  ima->file_size = static_cast<int32_t>(st.st_size);
  free(ima->file_data);
  ima->file_data = copy;
  Error_Fct(owner, KIND_REPORT, "*** Image: %s (%s)", ima->file_data, Str_Byte_Size(ima->file_size, nullptr));
  return 1;
}

int Reader_Of(HWND owner, Image_Header* ima) {
  const uint8_t nibble = ima->NEMA_transfert & 0xF0;
  switch (ima->format) {
    case 7: return ATL_Image_Read_Image(owner, ima);
    case 9: return Bruker_Read_Image(owner, ima);
    case 12: return GE_SIGNA_5_Read_Image(owner, ima);
    case 14: return GE_PACE_Read_Image(owner, ima);
    case 16: return GE_CT9800_Read_Image(owner, ima);
    case 21: case 22: case 23: case 25:
      return nibble == 0x20 || nibble == 0x60 ? JPEG_Read_Image(owner, ima) : NEMA_Read_Image(owner, ima);
    case 26: return ISAC_Read_Image(owner, ima);
    case 29:
      Error_Fct(owner, KIND_REPORT, "DICOM FUJI read image (%s)", ima->file_data ? ima->file_data : "");
      return JPEG_Read_Image(owner, ima);
    case 30: return Lead_Read_Image(owner, ima);
    case 45: case 46: return SIENET_Read_Image(owner, ima);
    case 55: case 56: return Siemens_Somatom_DR_Read_Image(owner, ima);
    case 58: case 101: case 102: return NEMA_Read_Image(owner, ima);
    case 60: return SPI_Read_Image(owner, ima);
    case 61: return SPI_Read_Image_Lempel_Ziv(owner, ima);
    case 62: return Elscint_Read_Image(owner, ima);
    case 63: return RICE_Read_Image(owner, ima);
    case 65: case 70: return Philips_HDL1_Read_Image(owner, ima);
    case 71: return Philips_MRH1_Read_Image(owner, ima);
    case 73: return PMSCT_RLE1_Read_Image(owner, ima);
    case 75: return Shimadzu_Read_Image(owner, ima);
    case 78: return Sirona_Read_Image(owner, ima);
    case 80: return Picker_Read_Image(owner, ima);
    case 86: return Dichte_pQCT_Read_Image(owner, ima);
    case 95: return Pegasus_Read_Image(owner, ima);
    case 108: return Varian_Read_Image(owner, ima);
    case 110: case 111: case 113: case 120: return TIFF_Read_Image(owner, ima);
    case 118: return Camtronics_XA_Read_Image(owner, ima);
    case 119: return Optimed_XA_Compressed_Read_Image(owner, ima);
    case 122: case 126: case 128: case 129: return GDI_Read_Image(owner, ima);
    case 123: case 124: case 125: return JPEG_Read_Image(owner, ima);
    case 130: return TIFF_Read_Image_Uncompressed(owner, ima);
    default: Refuse_Unsupported(owner, ima); return 0;
  }
}

}  // namespace

int Image_Image_PreProc(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Image_PreProc()");
  if (ima->g2.compression == 0 || ima->g2.compression == 255) return 1;
  int result = 1;
  switch (ima->format) {
    case 7: case 9: case 12: case 14: case 15: case 16: case 30: case 45: case 46: case 55: case 56: case 58:
    case 60: case 61: case 63: case 65: case 70: case 71: case 73: case 75: case 78: case 79: case 80: case 86:
    case 95: case 108: case 118: case 119: case 122: case 123: case 124: case 125: case 126: case 128: case 129:
    case 130:
      break;
    case 21: case 22: case 23: case 24: case 25: case 26: case 101: case 102: {
      if (ima->g4.manufacturer && strstr(ima->g4.manufacturer, "ALOKA") && (ima->g2.compression & 0x7F) == 1)
        ima->g2.pix_config = 0;
      // The first frame of a ROGAN data set counts 4 bytes past the file's end.
      if ((ima->NEMA_transfert & 0xF0) == 0x30 && ima->g2.storage &&
          (ima->format == 21 || ima->format == 22 || ima->format == 23 || ima->format == 25)) {
        auto* s = static_cast<Storage_NEMA*>(ima->g2.storage);
        if (s->count > 0 && s->file_offset && s->image_size &&
            static_cast<int64_t>(s->file_offset[0]) + s->image_size[0] == ima->file_size)
          s->image_size[0] -= 4;
      }
      break;
    }
    case 29: result = Fuji_Companion(owner, ima); break;
    case 62: result = Elscint_PreProc(owner, ima); break;
    case 110: case 111: case 113: case 120: result = TIFF_PreProc(owner, ima); break;
    case 10: Refuse_Compressed(owner, ima, "SIGNA_3"); return 0;
    case 50: case 51: case 52: case 53: case 54: case 57: Refuse_Compressed(owner, ima, "SIEMENS NATIVE"); return 0;
    case 91: Refuse_Compressed(owner, ima, "Interfile"); return 0;
    case 5: Refuse_Compressed(owner, ima, "IGB"); return 0;
    case 115:
      Error_Fct(owner, Error_Kind, "%c%cERROR:%c%c No compression supported!\t%c Format: %cKretzfile", TEXT_BOLD,
                TEXT_RED, TEXT_NORMAL, TEXT_BLACK, TEXT_BOLD, TEXT_BLUE);
      if (ima->name) Error_Fct(owner, Error_Kind, "\t%c File: %c%s", TEXT_BOLD, TEXT_BLUE, ima->name);
      Error_Fct(owner, Error_Kind, "\t%c Compression: %c%s", TEXT_BOLD, TEXT_BLUE,
                ima->g2.compression == 1 ? "Lossy" : "Lossless");
      return 0;
    default: Refuse_Compressed(owner, ima, nullptr); return 0;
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
    Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in malloc (var=%s, dim=%dx%d)", __LINE__, kSource,
              "buffer", -1, 1);
    return 0;
  }
  const int64_t buffer_bytes = per_image ? std::max(total, image_bytes * images) : total;

  const bool file = ima->input_type == INPUT_FILE;
  const char* source = file ? (ima->file_data ? ima->file_data : ima->input) : ima->input;
  const char* shown = file ? source : (ima->file_data ? ima->file_data : "");
  int64_t available = ima->file_size;
  if (file && ima->file_data && ima->input && strcmp(ima->file_data, ima->input) != 0) {
    struct stat st;
    available = stat(ima->file_data, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }

  auto* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(buffer_bytes ? buffer_bytes : 1)));
  if (!buffer) {
    Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in malloc (var=%s, dim=%lldx%d)", __LINE__, kSource,
              "buffer", static_cast<long long>(buffer_bytes), 1);
    return 0;
  }
  Conv_Input in = Conv_Input_Open(file ? INPUT_FILE : INPUT_STREAM, source, ima->file_size);
  if (in.handle < 0) {
    Conv_Report_Open_Failure(owner, kSource, __LINE__, shown, errno);
    free(buffer);
    return 0;
  }
  auto fail = [&]() {
    Conv_Input_Close(in);
    free(buffer);
    return 0;
  };
  auto read_at = [&](int64_t offset, uint8_t* to, int64_t n) {
    if (Conv_Input_Seek(in, offset) != 0) {
      Conv_Report_Seek_Failure(owner, kSource, __LINE__, shown, offset, errno);
      return false;
    }
    for (int64_t done = 0; done < n;) {
      Progress();
      const int64_t piece = std::min(kPiece, n - done);
      const int64_t got = Conv_Input_Read(in, to + done, piece);
      if (got != piece) {
        Conv_Report_Read_Failure(owner, kSource, __LINE__, shown, got < 0 ? got : done + got, n, errno);
        return false;
      }
      done += piece;
    }
    return true;
  };
  auto too_short = [&](int64_t offset, int64_t need) {
    const int64_t left = available - offset;
    if (offset >= 0 && left >= need) return false;
    Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c End of File while reading: (%lld /vs/ %lld)", TEXT_BOLD, TEXT_RED,
              TEXT_NORMAL, TEXT_BLACK, static_cast<long long>(left < 0 ? 0 : left), static_cast<long long>(need));
    return true;
  };

  if (!per_image) {
    Error_Fct(owner, KIND_TRACE1, "--> reading %dx%dx%dx%d x %d bytes at offset %08X from %s", ima->x, ima->y, ima->z,
              ima->t, static_cast<int>(width), ima->ima_offset, shown);
    if (too_short(ima->ima_offset, total) || !read_at(ima->ima_offset, buffer, total)) return fail();
  } else {
    for (int64_t i = 0; i < images; ++i) {
      Progress();
      const int32_t offset = ima->ima_offset_vect[i];
      Error_Fct(owner, KIND_TRACE1, "--> reading frame[%d] %dx%d x %d bytes at offset %08X from %s",
                static_cast<int>(i), ima->x, ima->y, static_cast<int>(width), offset, shown);
      if (too_short(offset, image_bytes) || !read_at(offset, buffer + i * image_bytes, image_bytes)) return fail();
    }
  }
  Conv_Input_Close(in);
  uint8_t* data = Image_Read_Process(owner, ima, buffer);
  if (!data) {
    free(buffer);
    return 0;
  }
  ima->data = data;
  return 1;
}

int32_t Image_Pixel_Checksum(Image_Header* ima) {
  uint32_t sum = 0;
  if (!ima->data || ima->x == 0) return 0;
  std::vector<int32_t> row(ima->x);
  for (int t = 0; t < ima->t; ++t)
    for (int z = 0; z < ima->z; ++z)
      for (int y = 0; y < ima->y; ++y) {
        Image_Get_Row(Error_Window, ima, y, z, t, row.data());
        for (int32_t v : row) sum += static_cast<uint32_t>(v);
      }
  return static_cast<int32_t>(sum);
}

int Vald_Image_Get_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE2, "in Vald_Image_Get_Image()");
  if (ima->format & FORMAT_NO_PIXEL_DATA) return 0;
  if (ima->data) return 1;
  if (!Image_Image_PreProc(owner, ima)) return 0;
  const int result =
      ima->g2.compression == 0 || ima->g2.compression == 255 ? Image_Read_Generic(owner, ima) : Reader_Of(owner, ima);
  if (result <= 0) return result;

  Progress();
  if (!Image_Image_Min_Max(owner, ima)) {
    Error_Fct(owner, KIND_TRACE1, "%c%cERROR:%c%c in Image_Compute_Min_Max() !", TEXT_BOLD, TEXT_RED, TEXT_NORMAL,
              TEXT_BLACK);
    return 0;
  }
  Progress();
  if ((ima->g2.pix_type & 0x04) && static_cast<int64_t>(ima->g2.pix_max) - ima->g2.pix_min > 64000)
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
  if (ima->checksum == 0) ima->checksum = Image_Pixel_Checksum(ima);
  const uint32_t bytes = static_cast<uint32_t>(ima->g2.pix_store / 8) * ima->g2.pix_plane * ima->t * ima->z * ima->y *
                         static_cast<uint32_t>(ima->x);
  ima->mem_size = static_cast<int32_t>(static_cast<uint32_t>(ima->mem_size) + bytes);
  Progress();
  return result;
}
