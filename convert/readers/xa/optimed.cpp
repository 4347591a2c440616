// X-ray angiography studies of another vendor: a folder with the patient
// file "ARCHIVE.PAT" (patient, study and a table of runs) and one run file
// "XA<n>" per injection, either lossless-JPEG frames behind a "DIMA" head,
// each with its little-endian length, or plain 8-bit frames from byte 0.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/codecs/jpeg_markers.h"
#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/xa/xa.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

// Passed by address to Reader_Multipart_Warning when a record has no file name; it keeps its value
// between reads.
uint8_t Optimed_Multipart_Done = 0;

namespace {

// The label given to Reader_Input and to the allocation and text-fill reports.
constexpr const char* kSource = "local_Optimed";
// The byte-order mode for every number of these files, given to Swab_Get_* and Read_I32.
constexpr Swab_Mode kOrder = 0;
// 270 bytes of fields plus a run table of 100 entries of 4 bytes each: 270 + 400 = 670.
constexpr int kRecord = 670;     // the patient record of "ARCHIVE.PAT"
constexpr int kRuns = 100;       // entries of its run table
// The first frame's 4-byte length field sits at byte 8.
constexpr int kFirstFrame = 8;   // behind the "DIMA" head
// Records made of an uncompressed run at most: one more than the images a
// file may bring, so the pipeline still refuses such a file, without a
// record per byte of a run of 1 x 1 frames being made first.
constexpr int64_t kMaxPlainFrames = 8001;

// A fixed-width text: up to its first NUL within the field, leading and
// trailing blanks dropped.
std::string Field(const uint8_t* p, int width) {
  // The text stops at the first NUL within width. For example, "  AB \0xx" with width 8 gives
  // "AB", and an all-blank field gives "".
  const void* nul = memchr(p, 0, static_cast<size_t>(width));
  std::string s(reinterpret_cast<const char*>(p),
                nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : static_cast<size_t>(width));
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Prints the label padded to 22 columns, with the value in blue.
void Dump(HWND owner, const char* label, const std::string& value) {
  Error_Fct(owner, Dump_Kind, MK_BLACK " %-22s" MK_BLUE "%s" MK_BLACK, label, value.c_str());
}

// Frees the whole list and gives nullptr, so the caller hands back no list.
Image_Header_List Fail(HWND owner, Image_Header_List list) {
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// The injection number behind the name's first two characters.
int Inject_Number(const char* name) {
  // Reads the decimal number from the third character on, e.g. "XA12" gives 12. A name without
  // digits gives 0, and values beyond int are clamped to INT_MAX or INT_MIN.
  if (!name || strlen(name) < 2) return 0;
  errno = 0;
  const long n = strtol(name + 2, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// The frames of a compressed run, one record each; false when the read must
// give no list (reported).
bool Compressed_Frames(HWND owner, Reader_Input& in, Image_Header_List* list) {
  Image_Header* first = (*list)[0];
  // Lossless frames are marked as not lossy.
  first->g4.lossy_flag = 0;
  int64_t p = kFirstFrame;
  int i = 0;
  // Stops at the file's end or after the number of images from the run table, or the default of
  // 1000.
  while (p < first->file_size && i < first->g1.nb_temporal_pos) {
    int32_t L = 0;
    // Each frame is its 4-byte little-endian length followed by that many bytes.
    if (!in.Seek(p, __LINE__) || !in.Read_I32(kOrder, &L, __LINE__)) return false;
    Error_Fct(owner, Dump_Kind, "ima[%d] size:     %d", i, L);
    // The frame must end within the file, its length field included.
    if (L < 0 || p + 4 + L > first->file_size) {
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Bad frame size for frame #%d", i + 1);
      break;
    }
    uint8_t* frame = in.Read_New(L, "frame", __LINE__);
    if (!frame) return false;
    const uint32_t saved = Dump_Kind;
    if (i) Dump_Kind = XA_Lowered_Dump_Kind(1);
    // The header is only analysed, not decoded; the frame's bytes are freed right after.
    const int code = JPEG_Analyse_Header(frame, L, first);
    Dump_Kind = saved;
    free(frame);
    Error_Fct(owner, KIND_TRACE1, "Optimed_XA_Compressed_Read_Header: JPEG_Analyse_Header=%02x", code);
    if (code != JPEG_STORE_LOSSLESS) {
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Bad JPEG image for frame #%d", i + 1);
      // Frames before the bad one stay in the list.
      break;
    }
    // The first frame reuses list[0]; each later one is appended as its copy.
    Image_Header* ima = i ? XA_Append_Copy(owner, list, i, kSource, __LINE__) : first;
    if (!ima) return false;
    // Points at the length field, which the reading step reads as a 4-byte head.
    ima->ima_offset = static_cast<int32_t>(p);
    ima->g2.compression = JPEG_STORE_LOSSLESS;
    ima->g1.image_num = static_cast<uint32_t>(i + 1);
    ima->g1.temporal_pos = static_cast<uint16_t>(i + 1);
    p += 4 + static_cast<int64_t>(L);
    ++i;
  }
  return true;
}

// The frames of an uncompressed run; false when there is none (reported).
bool Plain_Frames(HWND owner, Image_Header_List* list) {
  Image_Header* first = (*list)[0];
  first->g2.pix_store = 8;
  first->g2.pix_sign = 0;
  // Bytes per frame at 8 bits: x × y.
  const int64_t frame = static_cast<int64_t>(first->x) * first->y;
  // For 512 × 512 frames and a 2621440-byte file, this gives 10 frames; a zero width or height
  // gives 0.
  int64_t m = frame ? first->file_size / frame : 0;
  if (m > kMaxPlainFrames) m = kMaxPlainFrames;
  if (m < 1) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Bad frame size for frame #%d", 1);
    return false;
  }
  for (int64_t k = 0; k < m; ++k) {
    Image_Header* ima = k ? XA_Append_Copy(owner, list, static_cast<int>(k), kSource, __LINE__) : first;
    if (!ima) return false;
    // Frames lie back to back from byte 0, with no head.
    ima->ima_offset = static_cast<int32_t>(k * frame);
    ima->g1.image_num = static_cast<uint32_t>(k + 1);
    ima->g1.temporal_pos = static_cast<uint16_t>(k + 1);
  }
  return true;
}

}  // namespace

int Optimed_Read_ARCHIVE_PAT(HWND owner, const uint8_t* bytes, int64_t size, Image_Header* ima, int inject_num) {
  Error_Fct(owner, KIND_TRACE4, "in Optimed_Read_ARCHIVE_PAT()");
  // A short file holds no whole record: nothing of it is taken.
  const bool versioned = size >= 4 && bytes[3] == 0;
  const int start = versioned ? 4 : 0;
  // Gives 0 before any field is set when the record does not fit.
  if (size < start + kRecord) return 0;
  const std::string version = versioned ? Field(bytes, 4) : "";
  const uint8_t* r = bytes + start;
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Error_Fct(owner, Dump_Kind, MK_BOLD "----- ----- Optimed \"ARCHIVE.PAT\" Header %s ----- -----", version.c_str());
  char hex[64];
  // Dumps a byte as two hex digits.
  auto dump_hex = [&](const char* label, int v) {
    snprintf(hex, sizeof hex, "%02x", v);
    Dump(owner, label, hex);
  };
  // The record's fields sit at fixed offsets: name 0, ID 30, date 45, time 54, birth date 61, sex
  // 70, physician 71.
  std::string s = Field(r, 30);
  Dump(owner, "Patient Name:", s);
  if (!Make_Vald_Name_From_Str(&g3.patient_name, s.c_str(), NAME_ORDER_DEFAULT)) return 0;
  s = Field(r + 30, 15);
  Dump(owner, "Patient ID:", s);
  if (!Record_Text_Fill(owner, &g3.patient_ID, s.c_str(), "ima->g3.patient_ID", __LINE__, kSource)) return 0;
  s = Field(r + 45, 9);
  Dump(owner, "Date:", s);
  Vald_Date_Set_Str(&g1.study_date, s.c_str(), "yyyymmdd");
  s = Field(r + 54, 7);
  Dump(owner, "Time:", s);
  Vald_Time_Set_Str(&g1.study_time, s.c_str(), "hhmmss");
  s = Field(r + 61, 9);
  Dump(owner, "Patient DoB:", s);
  Vald_Date_Set_Str(&g3.birth_date, s.c_str(), "yyyymmdd");
  Dump(owner, "Sex:", std::string(1, static_cast<char>(r[70])));
  // A NUL sex byte keeps any earlier value.
  if (r[70]) g3.patient_sex = static_cast<char>(r[70]);
  s = Field(r + 71, 30);
  Dump(owner, "Doc:", s);
  if (!Make_Vald_Name_From_Str(&g3.physician_name, s.c_str(), NAME_ORDER_DEFAULT)) return 0;
  dump_hex("Compression:", r[101]);
  const int injections = r[102];
  Dump(owner, "nb Injections:", std::to_string(injections));
  g1.nb_series = static_cast<uint16_t>(injections);
  // Width and height are little-endian 16-bit values at 103 and 105.
  ima->x = Swab_Get_UShort(kOrder, r + 103);
  Dump(owner, "images width:", std::to_string(ima->x));
  ima->y = Swab_Get_UShort(kOrder, r + 105);
  Dump(owner, "images height:", std::to_string(ima->y));
  dump_hex("Flags:", r[107]);
  s = Field(r + 108, 62);
  Dump(owner, "Comments:", s);
  if (!Record_Text_Fill(owner, &g1.study_comment, s.c_str(), "ima->g1.study_comment", __LINE__, kSource)) return 0;
  Dump(owner, "Disk Info #1:", std::to_string(Swab_Get_UShort(kOrder, r + 170)) + static_cast<char>(r[172]));
  Dump(owner, "Disk Info #2:", std::to_string(Swab_Get_UShort(kOrder, r + 173)) + static_cast<char>(r[175]));
  dump_hex("Lab:", r[176]);
  dump_hex("Color Info:", r[177]);
  dump_hex("HRPC:", r[178]);
  dump_hex("Ex Flags:", r[179]);
  // The raw 3 bytes are dumped; printing stops at a NUL.
  s = std::string(reinterpret_cast<const char*>(r + 180), 3);
  Dump(owner, "Hospital:", s);
  // Filled only when the field's first byte is not NUL, and trimmed.
  if (r[180] && !Record_Text_Fill(owner, &g3.hospital_name, Field(r + 180, 3).c_str(), "ima->g3.hospital_name",
                                  __LINE__, kSource))
    return 0;
  Dump(owner, "Modality:", Field(r + 183, 2));
  const uint8_t* u = r + 185;
  // Printed in groups of 32, 16, 16 and eight single bytes; the first three are read
  // little-endian.
  snprintf(hex, sizeof hex, "%08x %04x%04x %02x%02x%02x%02x %02x%02x%02x%02x",
           static_cast<unsigned>(Swab_Get_Int(kOrder, u)), Swab_Get_UShort(kOrder, u + 4),
           Swab_Get_UShort(kOrder, u + 6), u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  Dump(owner, "UUID:", hex);

  // The run table holds kRuns entries whatever the count of injections says.
  const int last = injections < kRuns ? injections : kRuns;
  if (inject_num < 1 || inject_num > last) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Injection number out of range (%d /vs/ %d to %d)",
              inject_num, 1, last);
    return 0;
  }
  // Each entry is a plane letter, a speed byte and a 16-bit image count; injection 3 starts at r +
  // 278.
  const uint8_t* run = r + 270 + 4 * (inject_num - 1);
  const int images = Swab_Get_UShort(kOrder, run + 2);
  Error_Fct(owner, Dump_Kind, "Run[%02d] nb ima: %d", inject_num, images);
  g1.nb_images_acq = g1.nb_temporal_pos = static_cast<uint16_t>(images);
  Error_Fct(owner, Dump_Kind, "Run[%02d] plane:  %c", inject_num, run[0]);
  // Any other plane letter leaves the scan type as it was.
  if (run[0] == 'F') ima->scan_type = SCAN_CORONAL;
  if (run[0] == 'L') ima->scan_type = SCAN_SAGITTAL;
  Error_Fct(owner, Dump_Kind, "Run[%02d] speed:  %d", inject_num, run[1]);
  // The speed in frames per second becomes milliseconds per frame, e.g. 25 gives 40 ms; a speed of
  // 0 leaves it unset.
  if (run[1]) g1.frame_time = 1000.0f / static_cast<float>(run[1]);
  g1.temporal_pos = 1;
  g1.series_num = static_cast<uint32_t>(inject_num + 1);
  return 1;
}

int Optimed_Read_Header_2(HWND owner, const uint8_t* head) {
  Error_Fct(owner, KIND_TRACE4, "in Optimed_Read_Header_2()");
  // Returns 1 for a "DIMA" head and reads its compression byte at 4; any other head gives 2.
  if (memcmp(head, "DIMA", 4) == 0) {
    Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ Optimed XA Header ------ ------");
    Error_Fct(owner, Dump_Kind, "Compression type:     %d", head[4]);
    return 1;
  }
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ Optimed XA Uncompressed ------ ------");
  return 2;
}

Image_Header_List Optimed_XA_Compressed_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Optimed_XA_Compressed_Read_Header()");
  Image_Header* first = list[0];
  // The default offset of the first frame's length field.
  first->ima_offset = kFirstFrame;
  first->modality = Modality_Letters('X', 'A');
  first->z = first->t = 1;
  first->g2.pix_swap = 0;
  if (!Record_Text_Fill(owner, &first->g4.manufacturer, "Optimed", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &first->g4.pixel_int_relationship, "LN", "ima->g4.pixel_int_relationship", __LINE__,
                        kSource) ||
      !Record_Text_Fill(owner, &first->g4.cr.radiation_setting, "GR", "ima->g4.cr.radiation_setting", __LINE__,
                        kSource))
    return Fail(owner, list);
  if (!first->name) {
    Reader_Multipart_Warning(owner, &Optimed_Multipart_Done);
    return Fail(owner, list);
  }
  // The injection number that selects this run in the archive's table.
  const int inject_num = Inject_Number(first->name);
  Error_Fct(owner, KIND_TRACE3, "-> inject_num = %d", inject_num);

  // Looks in the record's folder; an empty result skips the archive.
  const std::string archive = Conv_Find_Companion(first->path ? first->path : "", "", "ARCHIVE.PAT");
  int64_t size = 0;
  char* contents = archive.empty() ? nullptr : Conv_Get_File(owner, archive.c_str(), &size);
  if (contents) {
    const int ok =
        Optimed_Read_ARCHIVE_PAT(owner, reinterpret_cast<const uint8_t*>(contents), size, first, inject_num);
    Conv_Free_File(contents);
    if (!ok) {
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Error reading ARCHIVE.PAT");
      return Fail(owner, list);
    }
  } else {
    // Without an archive, 512 × 512 frames are assumed, with at most 1000 for a compressed run;
    // the injection number goes unchecked.
    first->x = first->y = 512;
    first->g1.nb_temporal_pos = 1000;
  }

  Reader_Input in(owner, kSource);
  uint8_t head[8];
  if (!in.Open(first, __LINE__) || !in.Read(head, sizeof head, __LINE__)) return Fail(owner, list);
  // The compressed scan keeps the open input and seeks within it.
  if (Optimed_Read_Header_2(owner, head) == 1) {
    if (!Compressed_Frames(owner, in, &list)) return Fail(owner, list);
    return list;
  }
  // The plain scan computes offsets only, so the input is closed first.
  in.Close();
  if (!Plain_Frames(owner, &list)) return Fail(owner, list);
  return list;
}

// The frame's 4-byte little-endian length, as XA_Read_Frame needs it.
static int64_t Frame_Length(const uint8_t* head) { return Swab_Get_Int(kOrder, head); }

int Optimed_XA_Compressed_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Optimed_XA_Compressed_Read_Image()");
  uint8_t head[4];
  int64_t length = 0;
  uint8_t* frame = XA_Read_Frame(owner, ima, kSource, head, 4, Frame_Length, &length);
  int ok = 0;
  // A frame that was read is decoded. A zero length gives no frame and is reported, while -1 means
  // the frame read failed.
  if (frame) ok = XA_Lossless_Pixels(owner, ima, frame, length);
  else if (length >= 0) Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Unable to read JPEG image");
  free(frame);
  return ok;
}
