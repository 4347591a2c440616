// Cine X-ray angiography runs of one vendor: a 472-byte series header and
// the run's frames (a 24-byte head, a 1000-byte preamble, then lossless JPEG
// or raw 8-bit pixels); an exam file "header" with the patient and study,
// and the next run's file, whose first frame carries this run's DICOM
// attributes. All numbers are big-endian int32.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/codecs/jpeg_lossless.h"
#include "convert/codecs/jpeg_markers.h"
#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/xa/xa.h"
#include "dicom/dicom_add.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

// Passed by address to Reader_Multipart_Warning when a record has no file name; it keeps its value
// from one read to the next.
uint8_t Camtronics_Multipart_Done = 0;

namespace {

// The label given to Reader_Input and to every allocation and text-fill report of this reader.
constexpr const char* kSource = "local_Camtronics_XA";
// The byte-order mode that Int hands to Swab_Get_Int for every number of these files.
constexpr Swab_Mode kOrder = 1;
// The series header's length, so the first frame head starts at this offset; Scan_Frames begins
// there and the header read uses it as the default ima_offset.
constexpr int kSeriesHeader = 472;
// Each frame head holds the study number at byte 12, the frame's length at byte 16 (counting the
// head itself) and a flag at byte 20.
constexpr int kFrameHead = 24;
constexpr int kPreamble = 1000;  // frame data before the payload
// A file of exactly this many bytes is refused by Camtronics_XA_Read_Header.
constexpr int kCompanionSize = 1050072;
// The run-attribute file: first frame head, its length, the payload, the
// record's name and the data set.
constexpr int kAttrLength = 488;
// 472 + 24 + 1000: past the series header, the first frame head and its preamble. kAttrLength is
// 472 + 16, the first head's length field.
constexpr int kAttrPayload = 1496;
// 1496 + 18, the same place Is_Run_Attributes checks within a payload.
constexpr int kAttrName = 1514;
// 20 bytes past the name field's start; the NEMA data set is read from here.
constexpr int kAttrDataSet = 1534;
// The exam file's fields end here.
constexpr int kExamSize = 628;

// A big-endian int32 at p.
int32_t Int(const uint8_t* p) { return Swab_Get_Int(kOrder, p); }

// Prints the label padded to 23 columns, then the number, at the dump level.
void Dump_Int(HWND owner, const char* label, int value) {
  Error_Fct(owner, Dump_Kind, MK_BLACK " %-23s%d", label, value);
}
// Prints at most width characters, so a fixed field needs no terminating NUL.
void Dump_Text(HWND owner, const char* label, int width, const char* text) {
  Error_Fct(owner, Dump_Kind, MK_BLACK " %-23s%.*s", label, width, text);
}

// A fixed count of characters as a text.
std::string Chars(const uint8_t* p, int n) { return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)); }

// Frees the whole list and gives nullptr, so the caller hands back no list.
Image_Header_List Fail(HWND owner, Image_Header_List list) {
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// The length test covers the text at offset 18: 18 + 14 = 32 bytes.
bool Is_Run_Attributes(const uint8_t* payload, int64_t n) {
  return n >= 32 && payload[0] == 5 && payload[1] == 0 && memcmp(payload + 18, "RUN ATTRIBUTES", 14) == 0;
}
// 53 + 14 = 67 bytes are needed for the text compare.
bool Is_Exam_Attributes(const uint8_t* payload, int64_t n) {
  return n >= 67 && payload[0] == 0 && payload[1] == 0 && memcmp(payload + 53, "EXAM ATTRIBUTE", 14) == 0;
}

// The run number N of a run-file name (E....S%04X), or 0.
unsigned Run_Number(const char* name) {
  // Takes the last four characters as hex. For example, "E0001S000A" has length 10, so name[5] is
  // 'S' and "000A" gives 10. A name shorter than 6, not starting with 'E' or without the 'S' gives
  // 0.
  const size_t n = name ? strlen(name) : 0;
  if (n < 6 || name[0] != 'E' || name[n - 5] != 'S') return 0;
  unsigned v = 0;
  if (sscanf(name + n - 4, "%x", &v) != 1) return 0;
  return v;
}

// The DICOM data set of the next run's first frame, copied into the record.
// Anything missing or foreign leaves the record as it was.
void Read_Run_Attributes(HWND owner, Image_Header_List list) {
  // Only the list's first record is read and, on success, replaced.
  Image_Header* R = list[0];
  // Run 0 or a name not of the run form leaves the record untouched.
  const unsigned N = Run_Number(R->name);
  if (!N) return;
  const std::string name = R->name;
  char next[32];
  // The next run's number as four uppercase hex digits; for N = 10 this gives "000B".
  snprintf(next, sizeof next, "%04X", N + 1);
  // Folder plus the name without its last four characters plus the next number, e.g. "E0001S000A"
  // becomes "E0001S000B".
  const std::string path = std::string(R->path ? R->path : "") + name.substr(0, name.size() - 4) + next;
  int64_t size = 0;
  // A next run that cannot be loaded leaves the record as it was.
  char* file = Conv_Get_File(owner, path.c_str(), &size);
  if (!file) return;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(file);
  // The next file must be long enough to reach the data set. Its series header must give group N +
  // 1 (offset 180) and series N (offset 188). Its first payload must start with 5, 0 and carry
  // "RUN ATTRIBUTES" at the name field.
  if (size >= kAttrDataSet && Int(b + 180) == static_cast<int32_t>(N + 1) && Int(b + 188) == static_cast<int32_t>(N) &&
      b[kAttrPayload] == 5 && b[kAttrPayload + 1] == 0 && memcmp(b + kAttrName, "RUN ATTRIBUTES", 14) == 0) {
    // The data set runs to the frame's end, and never past the file.
    const int64_t by_frame = static_cast<int64_t>(Int(b + kAttrLength)) - (kAttrDataSet - kSeriesHeader);
    // The smaller of the frame's end and the file's end; it can be zero or negative, which is
    // handled below.
    const int64_t length = std::min(by_frame, size - kAttrDataSet);
    // A two-slot list ending in nullptr, the form NEMA_Read_Header takes.
    Image_Header_List ds = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    if (!ds) Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "head_list", 2, 8);
    // A failed list allocation skips the record, so nothing is read.
    Image_Header* h = ds ? Vald_Image_New_Header(owner) : nullptr;
    // An empty or negative length frees h alone below.
    if (h && length > 0) {
      ds[0] = h;
      h->input_type = INPUT_STREAM;
      // The data set is read in place from the loaded file buffer, so the buffer must outlive this
      // read.
      h->input = file + kAttrDataSet;
      h->file_size = static_cast<int32_t>(length);
      h->NEMA_transfert = 1;
      h->format = FORMAT_NEMA_2;
      // The list may come back changed or as nullptr, hence the reassignment; nullptr skips the
      // copy.
      ds = NEMA_Read_Header(owner, ds);
      // The copy starts zeroed and receives every field of the NEMA record.
      Image_Header* copy = ds ? static_cast<Image_Header*>(calloc(1, sizeof(Image_Header))) : nullptr;
      if (copy && Vald_Image_Copy_Header(owner, copy, ds[0])) {
        // The copy takes every field of the data set's record but the
        // input, its format and size, and the run file's path parts.
        copy->input = R->input;
        copy->format = R->format;
        copy->file_size = R->file_size;
        copy->input_type = INPUT_FILE;
        // Moves ownership of the four path strings from R to the copy. The copy's own strings are
        // freed first, and R's are nulled so freeing R does not free them.
        for (char* Image_Header::*f : {&Image_Header::path, &Image_Header::name, &Image_Header::ext,
                                       &Image_Header::file_data}) {
          free(copy->*f);
          copy->*f = R->*f;
          R->*f = nullptr;
        }
        // Cleared so that freeing R leaves the input, now owned by the copy, alone.
        R->input = nullptr;
        Vald_Image_Free_Header(owner, R);
        // The caller must reread list[0], since R is gone.
        list[0] = copy;
      } else if (copy) {
        // The failed copy's input still points into the file buffer; it is cleared before the
        // header is freed.
        copy->input = nullptr;
        Vald_Image_Free_Header(owner, copy);
      }
    } else if (h) {
      Vald_Image_Free_Header(owner, h);
    }
    // Frees the NEMA list with its record; the copy holds its own fields.
    if (ds) Vald_Image_Header_Free_List(owner, ds);
  }
  // Freed last, after everything that points into the buffer has been released.
  Conv_Free_File(file);
}

// The exam file from the first of its three places; false when it was found
// and could not be decoded (reported).
bool Read_Exam_File(HWND owner, Image_Header* R) {
  // The three places are the record's folder, its parent and "header.dat" in the folder. The first
  // file that loads is decoded and ends the search, even when decoding fails.
  const std::string folder = R->path ? R->path : "";
  for (const char* form : {"%s%s", "%s../%s", "%s%s.dat"}) {
    char path[4200];
    // Each form gets the folder and the base name "header"; a longer path is cut to the buffer.
    snprintf(path, sizeof path, form, folder.c_str(), "header");
    int64_t size = 0;
    char* file = Conv_Get_File(owner, path, &size);
    if (!file) continue;
    const int ok = Camtronics_XA_Read_Exam(owner, reinterpret_cast<const uint8_t*>(file), size, R);
    Conv_Free_File(file);
    if (!ok) Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Error reading file \"header\"");
    return ok != 0;
  }
  Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Unable to locate file \"header\" in " MK_BLUE "%s" MK_BLACK,
            folder.c_str());
  // A missing exam file is only a warning; the read goes on without patient and study data.
  return true;
}

// The header read's check of a lossless frame: 0x81 when it analyses and
// decodes, else 0 (reported with the frame number).
int Check_Jpeg_Frame(HWND owner, Image_Header* R, const uint8_t* payload, int64_t n, int frame, bool later) {
  // For frames after the first, the dumps drop one level for the analysis and two for the decode.
  // Dump_Kind is restored after each call, so one frame's lowering never carries over.
  const uint32_t saved = Dump_Kind;
  if (later) Dump_Kind = XA_Lowered_Dump_Kind(1);
  const int code = JPEG_Analyse_Header(payload, static_cast<int32_t>(n), R);
  Dump_Kind = saved;
  Error_Fct(owner, KIND_TRACE1, "Camtronics_XA_Read_Header: JPEG_Analyse_Header=%02x", code);
  if (code != JPEG_STORE_LOSSLESS) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Bad JPEG header for frame #%d", frame);
    return 0;
  }
  if (later) Dump_Kind = XA_Lowered_Dump_Kind(2);
  // The frame is fully decoded only to prove it decodes; the pixels are dropped at once.
  uint8_t* pixels = JPEG_Lossless_Image(payload, static_cast<int32_t>(n));
  Dump_Kind = saved;
  if (!pixels) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Bad JPEG data for frame #%d", frame);
    return 0;
  }
  free(pixels);
  return JPEG_STORE_LOSSLESS;
}

// The frames of the run, one record per accepted frame; false when the read
// must give no list (reported).
bool Scan_Frames(HWND owner, Reader_Input& in, Image_Header_List* list) {
  Image_Header* R = (*list)[0];
  // The running offset of each frame head, starting right behind the series header.
  int64_t offset = kSeriesHeader;
  int met = 0, frame = 1, accepted = 0;
  // Stops after as many frames as the series header announced, or at the file's end below.
  while (met < R->g1.nb_temporal_pos) {
    Error_Fct(owner, KIND_TRACE1, "offset:%d max:%d", static_cast<int>(offset), R->g1.nb_temporal_pos);
    uint8_t head[kFrameHead];
    // The input stands behind the series header that Camtronics_XA_Read_Header read, so frames are
    // read in sequence.
    if (!in.Read(head, kFrameHead, __LINE__)) return false;
    // The frame's data length behind its head.
    const int64_t size = static_cast<int64_t>(Int(head + 16)) - kFrameHead;
    Error_Fct(owner, KIND_TRACE1, "%3d: offset:%d head: %08x %08x  size=%d flag=%08x", accepted,
              static_cast<int>(offset), Int(head), Int(head + 12), static_cast<int>(size), Int(head + 20));
    // A frame too short for its preamble is as foreign as another study's.
    if (static_cast<uint32_t>(Int(head + 12)) != R->g1.study_num || size < kPreamble) {
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " I got lost during scan of file at image " MK_BLUE "%d" MK_BLACK,
                met + 1);
      return true;
    }
    uint8_t* buf = in.Read_New(size, "buf", __LINE__);
    if (!buf) return false;
    const uint8_t* payload = buf + kPreamble;
    const int64_t n = size - kPreamble;
    int code = -1;  // -1: skipped
    // The payload starts with the JPEG start-of-image marker FF D8.
    if (n >= 2 && payload[0] == 0xFF && payload[1] == 0xD8) {
      code = Check_Jpeg_Frame(owner, R, payload, n, frame, accepted > 0);
      // A frame that fails the check gets no record, but it still counts for image_num.
      if (!code) code = -1;
    } else if (Is_Run_Attributes(payload, n) || Is_Exam_Attributes(payload, n)) {
      free(buf);
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " This is not an image!");
      return false;
    } else {
      R->scan_type = SCAN_SCRN_SAVE;
      // Before any frame is accepted, the running offset gains 1024 bytes, the 24-byte head plus
      // the 1000-byte preamble. The gain carries to every later offset, since offset is
      // cumulative.
      if (!accepted) offset += 1024;
      // Code 0 marks the frame as uncompressed for the record.
      code = 0;
    }
    free(buf);
    if (code >= 0) {
      // The first accepted frame reuses R; each later one is a copy of list[0] appended at index
      // accepted.
      Image_Header* ima = R;
      if (accepted) {
        ima = XA_Append_Copy(owner, list, accepted, kSource, __LINE__);
        if (!ima) return false;
      }
      // The reading step seeks here and rereads the frame head.
      ima->ima_offset = static_cast<int32_t>(offset);
      ima->g2.compression = static_cast<uint8_t>(code);
      ima->g1.image_num = static_cast<uint32_t>(frame);
      // image_num counts every frame met, while temporal_pos counts the accepted ones. If frame 2
      // is skipped, frame 3 gets image_num 3 and temporal_pos 2.
      ima->g1.temporal_pos = static_cast<uint16_t>(accepted + 1);
      ++accepted;
    }
    ++met;
    ++frame;
    // The next head follows this head and its data.
    offset += size + kFrameHead;
    if (offset >= R->file_size) break;
  }
  return true;
}

}  // namespace

int Camtronics_XA_Read_Run(HWND owner, const uint8_t* h, Image_Header* ima) {
  Image_Group_1& g1 = ima->g1;
  // Unsigned 8-bit samples with compression 1 are the defaults until the frame scan sets each
  // record's compression.
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  ima->g2.pix_store = 8;
  ima->g2.pix_size = 8;
  ima->g2.compression = 1;
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ Series Header ------");
  g1.study_num = static_cast<uint32_t>(Int(h + 64));
  // The study ID is dropped; only the study number from offset 64 is kept.
  free(g1.study_ID);
  g1.study_ID = nullptr;
  Dump_Int(owner, "Study number:", Int(h + 64));
  Dump_Int(owner, "Group number:", Int(h + 180));
  Dump_Int(owner, "Series number:", Int(h + 188) + 1);
  // A series number already set (for example by the run-attribute data set) wins; otherwise the
  // header's field plus one is used.
  if (!g1.series_num) g1.series_num = static_cast<uint32_t>(Int(h + 188) + 1);
  // Truncated to 16 bits; the frame scan stops after this many frames.
  g1.nb_temporal_pos = static_cast<uint16_t>(Int(h + 212));
  Dump_Int(owner, "Number of images:", Int(h + 212));
  ima->y = static_cast<uint16_t>(Int(h + 220));
  Dump_Int(owner, "Images height:", Int(h + 220));
  ima->x = static_cast<uint16_t>(Int(h + 224));
  Dump_Int(owner, "Images width:", Int(h + 224));
  // Fixed 8- and 6-character copies, so the date and time parsers see terminated texts.
  const std::string date = Chars(h + 236, 8), time = Chars(h + 244, 6);
  Dump_Text(owner, "Series Date:", 8, date.c_str());
  Vald_Date_Set_Str(&g1.series_date, date.c_str(), "yyyymmdd");
  Dump_Text(owner, "Series Time:", 6, time.c_str());
  Vald_Time_Set_Str(&g1.series_time, time.c_str(), "hhmmss");
  // Every frame gets the series time as its image time.
  Vald_Time_Set_Str(&g1.image_time, time.c_str(), "hhmmss");
  DICOM_Sequence_Root root;
  if (!Image_Attributes_Own(owner, ima)) return 0;
  // A single frame gets a pixel aspect ratio (0028,0034) of 1000\1000 and no frame timing.
  if (g1.nb_temporal_pos <= 1) {
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Add(owner, &root, &ima->attribute_list, 0x0028, 0x0034, VR_IS, 2, 1000, 1000);
    return 1;
  }
  // Several frames are taken as 15 per second: 1000 / 15 ≈ 66.67 ms per frame, 1/15 s of temporal
  // spacing.
  g1.frame_time = 1000.0f / 15.0f;
  g1.temporal_resolution = 1.0f / 15.0f;
  g1.spacing.t = 1.0f / 15.0f;
  // A frame wider than tall gets an aspect ratio of 2000\1000 and a y spacing of 2.
  if (ima->y < ima->x) {
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Add(owner, &root, &ima->attribute_list, 0x0028, 0x0034, VR_IS, 2, 2000, 1000);
    g1.spacing.y = 2.0f;
  }
  return 1;
}

int Camtronics_XA_Read_Exam(HWND owner, const uint8_t* bytes, int64_t size, Image_Header* ima) {
  // A short exam file reads as zeros past its end; texts end within the copy.
  std::string e(static_cast<size_t>(kExamSize) + 1, '\0');
  memcpy(e.data(), bytes, static_cast<size_t>(std::min<int64_t>(size, kExamSize)));
  const uint8_t* b = reinterpret_cast<const uint8_t*>(e.data());
  // A NUL-terminated text at a fixed offset of the copy.
  auto text = [&](int at) { return e.c_str() + at; };
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ \"header\" file ------");
  Dump_Int(owner, "Study number:", Int(b + 64));
  Dump_Text(owner, "Patient last name:", 24, text(244));
  Dump_Text(owner, "Patient first name:", 36, text(268));
  // The name is built only when none is set yet, e.g. by the run-attribute data set; a build
  // failure gives 0.
  if (!g3.patient_name.nb_part && !Make_Vald_Name_From_Parts(&g3.patient_name, text(244), text(268), nullptr, nullptr, nullptr))
    return 0;
  Dump_Text(owner, "Patient ID:", 40, text(340));
  if (!Record_Text_Fill(owner, &g3.patient_ID, text(340), "ima->g3.patient_ID", __LINE__, kSource)) return 0;
  Dump_Text(owner, "Hospital Name:", 20, text(360));
  if (!Record_Text_Fill(owner, &g3.hospital_name, text(360), "ima->g3.hospital_name", __LINE__, kSource)) return 0;
  Dump_Text(owner, "Study comment:", 32, text(380));
  if (!Record_Text_Fill(owner, &g1.study_comment, text(380), "ima->g1.study_comment", __LINE__, kSource)) return 0;
  // The sex is one raw byte, taken as it stands.
  Error_Fct(owner, Dump_Kind, MK_BLACK " %-23s%c", "Patient Sex:", b[412]);
  g3.patient_sex = static_cast<char>(b[412]);
  const std::string dob = Chars(b + 428, 8), sdate = Chars(b + 320, 8), stime = Chars(b + 328, 6);
  Dump_Text(owner, "Patient DoB:", 8, dob.c_str());
  Vald_Date_Set_Str(&g3.birth_date, dob.c_str(), "yyyymmdd");
  Dump_Text(owner, "Study Date:", 8, sdate.c_str());
  Vald_Date_Set_Str(&g1.study_date, sdate.c_str(), "yyyymmdd");
  Dump_Text(owner, "Study Time:", 6, stime.c_str());
  Vald_Time_Set_Str(&g1.study_time, stime.c_str(), "hhmmss");
  Dump_Text(owner, "Performing physician:", 36, text(440));
  // Like the patient name, filled only when empty.
  if (!g3.physician_name.nb_part &&
      !Make_Vald_Name_From_Parts(&g3.physician_name, text(440), nullptr, nullptr, nullptr, nullptr))
    return 0;
  Dump_Int(owner, "Total num. of series:", Int(b + 592));
  Dump_Int(owner, "Number of org. series:", Int(b + 596));
  // The number of series is taken from the original-series field at 596, not the total at 592.
  g1.nb_series = static_cast<uint16_t>(Int(b + 596));
  Dump_Int(owner, "Total frames in study:", Int(b + 588));
  Dump_Text(owner, "Manufacturer:", 16, text(612));
  return Record_Text_Fill(owner, &ima->g4.model, text(612), "ima->g4.model", __LINE__, kSource) ? 1 : 0;
}

Image_Header_List Camtronics_XA_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Camtronics_XA_Read_Header()");
  Image_Header* R = list[0];
  // The exam file itself is refused, whatever the case of its name.
  if (R->name && strcasecmp(R->name, "header") == 0) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " We do not need to process the header file");
    return Fail(owner, list);
  }
  if (R->file_size == kCompanionSize) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " We do not need to process the companion files");
    return Fail(owner, list);
  }
  // These settings hold for every frame, since the frame records are copies of this one.
  R->flags |= SLICE_ORG_BOT;
  R->z = R->t = 1;
  R->modality = Modality_Letters('X', 'A');
  R->g4.lossy_flag = 1;
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ Camtronics XA ------");
  // Without a file name, no run number or companion file can be found.
  if (!R->name) {
    Reader_Multipart_Warning(owner, &Camtronics_Multipart_Done);
    return Fail(owner, list);
  }
  Read_Run_Attributes(owner, list);
  // Read_Run_Attributes may have replaced the first record.
  R = list[0];
  // Only an exam file found but not decoded stops the read.
  if (!Read_Exam_File(owner, R)) return Fail(owner, list);

  Reader_Input in(owner, kSource);
  // Zeroed on every call: a short Read_Some leaves zeros where the header ends.
  static uint8_t header[kSeriesHeader];
  memset(header, 0, sizeof header);
  if (!in.Open(R, __LINE__) || in.Read_Some(header, kSeriesHeader, __LINE__) < 0) return Fail(owner, list);
  R->ima_offset = kSeriesHeader;
  Camtronics_XA_Read_Run(owner, header, R);
  // The list is passed by address since appending frames can move it; a file no longer than its
  // series header keeps the single record.
  if (R->file_size > kSeriesHeader && !Scan_Frames(owner, in, &list)) return Fail(owner, list);
  return list;
}

// The frame's data length behind its 24-byte head, as XA_Read_Frame needs it.
static int64_t Frame_Data_Length(const uint8_t* head) { return static_cast<int64_t>(Int(head + 16)) - kFrameHead; }

int Camtronics_XA_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Camtronics_XA_Read_Image()");
  uint8_t head[kFrameHead];
  int64_t size = 0;
  // Rereads the head at the record's offset, then its data; size stays -1 when the open, seek or
  // head read fails.
  uint8_t* buf = XA_Read_Frame(owner, ima, kSource, head, kFrameHead, Frame_Data_Length, &size);
  Error_Fct(owner, KIND_TRACE1, "[%d] head: %08x %08x  size=%d flag=%08x", ima->g1.image_num, Int(head),
            Int(head + 12), static_cast<int>(size), Int(head + 20));
  int ok = 0;
  // Only a lossless frame longer than its preamble is decoded. Any other frame is reported when
  // size is at least 0 and gives 0.
  if (buf && size > kPreamble && ima->g2.compression == JPEG_STORE_LOSSLESS)
    ok = XA_Lossless_Pixels(owner, ima, buf + kPreamble, size - kPreamble);
  else if (size >= 0)
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Unable to read JPEG image");
  free(buf);
  return ok;
}

// ---- Steps shared with the other angiography reader ----

uint8_t* XA_Read_Frame(HWND owner, const Image_Header* ima, const char* source, uint8_t* head, int head_size,
                       int64_t (*data_length)(const uint8_t*), int64_t* length) {
  // Zeroed so that a caller's trace of the head prints zeros after a failure.
  memset(head, 0, static_cast<size_t>(head_size));
  *length = -1;
  Reader_Input in(owner, source);
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__) || !in.Read(head, head_size, __LINE__))
    return nullptr;
  *length = data_length(head);
  // A length of zero or less reads nothing. Such a length is returned as it is, while -1 marks a
  // failed open, seek, head read or data read.
  uint8_t* data = *length > 0 ? in.Read_New(*length, "buf", __LINE__) : nullptr;
  if (*length > 0 && !data) *length = -1;
  return data;
}


Image_Header* XA_Append_Copy(HWND owner, Image_Header_List* list, int count, const char* source, int line) {
  // Room for the new record at index count and a terminating nullptr.
  Image_Header_List grown =
      static_cast<Image_Header_List>(realloc(*list, static_cast<size_t>(count + 2) * sizeof(Image_Header*)));
  if (!grown) {
    Report_Alloc_Failure(owner, line, source, ALLOC_REALLOC, "ima_list", count + 2, 8);
    return nullptr;
  }
  *list = grown;
  grown[count] = grown[count + 1] = nullptr;
  Image_Header* ima = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!ima) {
    Report_Alloc_Failure(owner, line, source, ALLOC_CALLOC, "ima_list[nb_ima]", 1,
                         static_cast<int64_t>(sizeof(Image_Header)));
    return nullptr;
  }
  grown[count] = ima;
  // The new record copies list[0]. On a failed copy it stays in the list, to be freed with it, and
  // nullptr is returned.
  return Vald_Image_Copy_Header(owner, ima, grown[0]) ? ima : nullptr;
}

int XA_Lossless_Pixels(HWND owner, Image_Header* ima, const uint8_t* stream, int64_t length) {
  JPEG_Lossless_State ll;
  uint8_t* samples =
      length > 0 && length <= INT32_MAX ? JPEG_Lossless_Image(stream, static_cast<int32_t>(length), &ll) : nullptr;
  if (samples) {
    // Width × height × components × bytes per sample. For 512 × 512, one component and 8-bit
    // precision, this is 262144.
    const int64_t bytes = static_cast<int64_t>(ll.width) * ll.height * ll.Nf * ((ll.precision + 7) / 8);
    uint8_t* data = nullptr;
    // The decoded size must match the record and hold at least its raw image size.
    if (ll.width == ima->x && ll.height == ima->y && bytes >= Image_Raw_Size(ima))
      data = Image_Read_Process(owner, ima, samples);
    // When processing yields data, the samples are not freed here.
    if (data) {
      ima->data = data;
      return 1;
    }
    free(samples);
  }
  Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Unable to read JPEG image");
  return 0;
}

uint32_t XA_Lowered_Dump_Kind(int steps) {
  const int64_t k = static_cast<int64_t>(Dump_Kind) - steps;
  // Dump_Kind less the steps, never below 10. With Dump_Kind 11 and steps 2, this gives 10.
  return k < 10 ? 10u : static_cast<uint32_t>(k);
}
