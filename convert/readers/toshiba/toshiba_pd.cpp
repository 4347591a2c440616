// Toshiba PD examinations: the PD file (a directory of 512-byte blocks:
// patient and study, a table of series blocks, each with a table of image
// blocks), up to five series text headers (.S00 ..), one pixel file per series
// (.P01 ..) and up to nine pilot images (.G00 ..), all of one base name.
// Numbers are little-endian, floats VAX F_floating.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/toshiba/toshiba.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/files.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

uint8_t Toshiba_NM_Multipart_Done = 0;
// Handed to Reader_Multipart_Warning by Toshiba_PD_Read_Header when the input is not a named file.
uint8_t Toshiba_PD_Multipart_Done = 0;

namespace {

constexpr const char* kSource = "local_Toshiba_PD";
// Block numbers in the PD tables are multiplied by this to get byte offsets, and pilot pixels
// start one block in.
constexpr int kBlock = 512;
// Longest line handed to Read_Header_Line; kMaxLines caps how many lines of each S file are read.
constexpr int kLineBuffer = 260;
constexpr int kMaxLines = 18;
// Bytes read from the start of a pilot file: its time at 8 and its date at 16.
constexpr int kPilotHeader = 32;
// S files are tried for indices 0 to 4 and G files for 0 to 8, each with up to three version
// endings.
constexpr int kSeriesFiles = 5;
constexpr int kPilotFiles = 9;
constexpr const char* kWarinig = MK_BOLD MK_YELLOW "WARINIG:" MK_BLACK " ";

std::string Field(const uint8_t* at, size_t width) {
  // The text stops at the first NUL or after width bytes, so a field that fills its width without
  // a NUL is still bounded.
  return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), width));
}

// A fixed-width text cut at its width or a NUL, trailing then leading
// blanks removed.
std::string Trimmed(const uint8_t* at, size_t width) {
  std::string s = Field(at, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

void Name_From(Person_Name* name, const uint8_t* at) {
  Make_Vald_Name_From_Fmt(name, "%36.36s", Field(at, 36).c_str(), 0);
}

void List_In_Trace(const Image_Header* first, const std::string& path) {
  // Writes only when the first record has a trace stream open; pilot copies have it cleared.
  if (first->input_trace) fprintf(first->input_trace, "%s\n", path.c_str());
}

// The first existing name of an S or G file of the index, "" when none.
std::string Versioned(const std::string& base, char letter, int index, const char** ending) {
  // The plain name is tried first, then ";2", then ";3": base "/d/EX", letter 'S', index 0 tries
  // "/d/EX.S00", "/d/EX.S00;2", "/d/EX.S00;3". The ending points at a static string, so the caller
  // may keep it.
  static const char* const kEndings[] = {"", ";2", ";3"};
  for (const char* e : kEndings) {
    char name[16];
    snprintf(name, sizeof name, ".%c%02d%s", letter, index, e);
    const std::string path = base + name;
    if (File_Exists(path.c_str())) {
      *ending = e;
      return path;
    }
  }
  return {};
}

// One line of an S file into the record.
void S_Line(HWND owner, const std::string& line, bool first_line, Image_Header* ima) {
  Error_Fct(owner, Dump_Kind, "%s", line.c_str());
  const char* text = line.c_str();  // a NUL byte ends the searched text
  // The model comes only from the first line and only while none is recorded, so a later S file
  // cannot replace it. The 8 skipped characters are "TOSHIBA" and the one after it: "TOSHIBA ABC
  // 2" gives "ABC".
  if (first_line && Record_Text_Empty(ima->g4.model)) {
    if (const char* at = strstr(text, "TOSHIBA")) {
      if (strlen(at) > 8) {
        std::string model(at + 8);
        model = model.substr(0, model.find(' '));
        // A failed fill returns before this line's position keywords are looked at.
        if (!Record_Text_Fill(owner, &ima->g4.model, model.c_str(), "ima->g4.model", __LINE__, kSource)) return;
      }
    }
  }
  // Later matches win: a line holding both "Head First" and "Feet First" leaves 0x20. The values
  // carry over to later lines and later S files, which share the record.
  if (strstr(text, "Head First")) ima->g3.patient_entry = 0x10;
  if (strstr(text, "Feet First")) ima->g3.patient_entry = 0x20;
  if (strstr(text, "Supine")) ima->g3.patient_position = 1;
  if (strstr(text, "Prone")) ima->g3.patient_position = 2;
}

// An S file into the first record; 1 when it leaves a supine position with
// an entry, else 0 after the orientation warning. -1 when it does not open.
int Read_S_Header(HWND owner, const std::string& path, Image_Header* ima) {
  Reader_Input in(owner, kSource);
  // Only a file that does not open gives -1; a failed read just ends the lines.
  if (!in.Open_File(path.c_str(), __LINE__)) return -1;
  std::string line;
  for (int n = 0; n < kMaxLines; ++n) {
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, kLineBuffer, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) break;
    S_Line(owner, line, n == 0, ima);
    // Any end other than a line feed stops reading after that line has been used.
    if (end != Reader_Input::LINE_FEED) break;
  }
  in.Close();
  // The check sees what all S files read so far left in the record. A return of 0 is not a failure
  // for the caller, which stops only on -1.
  if (ima->g3.patient_entry != 0 && ima->g3.patient_position == 1) return 1;
  Error_Fct(owner, Warning_Kind, "%sUndefine patinet orientation in " MK_BLUE "%s", kWarinig, path.c_str());
  Error_Fct(owner, Warning_Kind, MK_BOLD "Please contact Brantholme for assistance");
  return 0;
}

struct Orientation_Row {
  char text[4];
  uint16_t scan_type;
  uint8_t x_dir;
  uint8_t y_dir;
};
// Only these six codes are known; any other text leaves scan type and axes as they were.
constexpr Orientation_Row kOrientations[] = {
    {"XYZ", 1, 2, 4}, {"YXZ", 1, 4, 2}, {"XZY", 4, 2, 5}, {"ZXY", 4, 2, 5}, {"YZX", 2, 4, 5}, {"ZYX", 2, 4, 5},
};

// The series block into the record; its image count, or -1 when it is more
// than the block's table holds (reported).
int Read_Series_Block(HWND owner, const uint8_t* b, Image_Header* ima, const std::string& pd) {
  // Series block layout: date at 2, physician at 48, operator at 84, columns and rows at 250 and
  // 252, orientation at 256, image count at 314, image block numbers from 316.
  ima->ima_offset = 0;
  const std::string date = Field(b + 2, 9);
  Vald_Date_Set_Str(&ima->g1.study_date, date.c_str(), "dd-ccc-yy");
  Vald_Date_Set_Str(&ima->g1.series_date, date.c_str(), "dd-ccc-yy");
  Vald_Date_Set_Str(&ima->g1.image_date, date.c_str(), "dd-ccc-yy");
  const std::string doctor = Field(b + 48, 36);
  const std::string op = Field(b + 84, 36);
  Error_Fct(owner, Dump_Kind, "Refering doctor?:         %-36.36s", doctor.c_str());
  Error_Fct(owner, Dump_Kind, "operator?:                %-36.36s", op.c_str());
  Name_From(&ima->g3.physician_name, b + 48);
  Name_From(&ima->g3.operator_name, b + 84);
  ima->x = Swab_Get_UShort(0, b + 250);
  ima->y = Swab_Get_UShort(0, b + 252);
  const std::string orientation = Field(b + 256, 3);
  Error_Fct(owner, Dump_Kind, "-   orientation (0x100): %s", orientation.c_str());
  Toshiba_PD_Orientation(b + 256, ima);
  const int n = Swab_Get_UShort(0, b + 314);
  Error_Fct(owner, Dump_Kind, "    This series has %d images", n);
  // The count is checked before z is set. A count of 0 passes, sets z to 0 and reads no image
  // block.
  if (n > TOSHIBA_PD_MAX_IMAGES) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Too many images in a series (%d, at most %d): %s", n,
              TOSHIBA_PD_MAX_IMAGES, pd.c_str());
    return -1;
  }
  ima->z = static_cast<uint16_t>(n);
  return n;
}

// The image blocks of a series (table at 316 of its series block); an image
// block that does not read ends the series and leaves the input reopened.
void Read_Images(HWND owner, Reader_Input& in, const uint8_t* series, int n, Image_Header* ima,
                 const std::string& pd) {
  uint8_t block[kBlock];
  for (int k = 0; k < n; ++k) {
    // Each table entry is a 2-byte block number: entry 7 means byte 3584.
    const int64_t at = int64_t{Swab_Get_UShort(0, series + 316 + 2 * k)} * kBlock;
    if (!in.Seek(at, __LINE__) || !in.Read(block, kBlock, __LINE__)) {
      // Reopened so the caller's next seek to a series block starts on a working input; the series
      // still counts as read.
      in.Open_File(pd.c_str(), __LINE__);
      return;
    }
    // Each readable block overwrites the times, pixel size and origin of the same record, so the
    // last one read remains. A block without ':' at byte 4 changes nothing.
    Toshiba_PD_Read_Image_Block(owner, block, ima);
  }
}

void Free_From(HWND owner, Image_Header_List list, int from) {
  // The list must end with a null entry. Every record from `from` on is freed and nulled, so the
  // list then ends at `from`.
  for (int k = from; list[k]; ++k) {
    Vald_Image_Free_Header(owner, list[k]);
    list[k] = nullptr;
  }
}

// The directory in block 0 and the series it names; the number of series
// announced, or -1 after a failure (reported; the list then is the caller's
// to release).
int Read_Directory(HWND owner, Reader_Input& in, const std::string& pd, const std::string& base,
                   Image_Header_List* list) {
  uint8_t b[kBlock];
  if (!in.Read(b, kBlock, __LINE__)) return -1;
  Error_Fct(owner, Dump_Kind, MK_BOLD "----- ----- Toshiba \"PD\" File ----- -----");
  // Settings common to every series go into the first record before the list is sized to the
  // series count.
  Image_Header* ima = (*list)[0];
  ima->modality = MODALITY_MR;
  ima->g2.pix_store = 16;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  ima->ima_offset = 0;
  ima->flags = SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Toshiba", "ima->g4.manufacturer", __LINE__, kSource))
    return -1;
  // Read from byte 0 up to the first NUL, bounded by the block.
  const std::string study_id = Field(b, kBlock);
  const std::string comment = Trimmed(b + 50, 36);
  const std::string hospital = Field(b + 86, kBlock - 86);
  Error_Fct(owner, Dump_Kind, "study ID: %s", study_id.c_str());
  Error_Fct(owner, Dump_Kind, "Patient Name: %s", Field(b + 14, 36).c_str());
  Error_Fct(owner, Dump_Kind, "Study description: %s", comment.c_str());
  Error_Fct(owner, Dump_Kind, "Hospital: %s", hospital.c_str());
  Error_Fct(owner, Dump_Kind, "Patient Sex: %c", b[408] ? b[408] : ' ');
  if (!Record_Text_Fill(owner, &ima->g1.study_ID, study_id.c_str(), "ima->g1.study_ID", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &ima->g1.study_comment, comment.c_str(), "ima->g1.study_comment", __LINE__,
                        kSource) ||
      !Record_Text_Fill(owner, &ima->g3.hospital_name, hospital.c_str(), "ima->g3.hospital_name", __LINE__,
                        kSource))
    return -1;
  Name_From(&ima->g3.patient_name, b + 14);
  ima->g3.patient_sex = static_cast<char>(b[408]);

  // The series count is at 206, the 2-byte series block numbers from 208, and the one-byte series
  // numbers from 410.
  const int nb = Swab_Get_UShort(0, b + 206);
  Error_Fct(owner, Dump_Kind, "    This file has %d series", nb);
  if (nb == 0 || nb > TOSHIBA_PD_MAX_SERIES) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Invalid number of series (%d, at most %d): %s", nb,
              TOSHIBA_PD_MAX_SERIES, pd.c_str());
    return -1;
  }
  // With more than one series, the list must come back with exactly nb records.
  if (nb > 1 && Vald_Image_Header_Adjust_NbSlices(list, nb) != nb) return -1;

  // Records are filled in series order. Series with block number 0 or without a pixel file are
  // skipped, so record k may hold a later series.
  int kept = 0;
  uint8_t series[kBlock];
  for (int i = 0; i < nb; ++i) {
    const int number = Swab_Get_UShort(0, b + 208 + 2 * i);
    if (number == 0) {
      Error_Fct(owner, Dump_Kind, "    Series[%d]: Not present", i);
      continue;
    }
    char ending[16];
    // Pixel files are named by table position from 1: series 0 reads ".P01".
    snprintf(ending, sizeof ending, ".P%02d", i + 1);
    const std::string pixels = base + ending;
    if (!File_Exists(pixels.c_str())) {
      Error_Fct(owner, Warning_Kind, "%sUnable to locate pixel file " MK_BLUE "%s", kWarinig, pixels.c_str());
      continue;
    }
    Image_Header* rec = (*list)[kept];
    if (!Record_Text_Replace(owner, &rec->file_data, pixels.c_str(), "(*ima_list)[j]->file_data", __LINE__,
                             kSource))
      return -1;
    List_In_Trace((*list)[0], pixels);
    rec->g1.series_num = b[410 + i];
    if (!in.Seek(int64_t{number} * kBlock, __LINE__) || !in.Read(series, kBlock, __LINE__)) return -1;
    const int n = Read_Series_Block(owner, series, rec, pd);
    if (n < 0) return -1;
    Read_Images(owner, in, series, n, rec, pd);
    ++kept;
  }
  if (kept == 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " No series found for: %s", pd.c_str());
    return -1;
  }
  // Records beyond the kept ones are freed. The announced count is returned, not the kept one, and
  // pilot series numbers follow it.
  Free_From(owner, *list, kept);
  return nb;
}

// Image numbers restart at 1 with every new series number; a record of no
// images does not advance them.
void Number_Images(Image_Header_List list) {
  // Records are counted, not images: records of series 3 with z 10, 0, 4 get 1, 2, 2. A change is
  // judged against the previous record, so series 3, 5, 3 restart at 1 each time.
  uint32_t counter = 1;
  uint32_t series = list[0]->g1.series_num;
  for (int k = 0; list[k]; ++k) {
    if (list[k]->g1.series_num != series) {
      counter = 1;
      series = list[k]->g1.series_num;
    }
    list[k]->g1.image_num = counter;
    if (list[k]->z >= 1) ++counter;
  }
}

// Appends a copy of the first record; the new record, none after a memory
// error (reported).
Image_Header* Append_Copy(HWND owner, Image_Header_List* list) {
  int n = 0;
  while ((*list)[n]) ++n;
  auto grown = static_cast<Image_Header_List>(realloc(*list, (n + 2) * sizeof(Image_Header*)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "ima_list", n + 2, sizeof(Image_Header*));
    return nullptr;
  }
  *list = grown;
  // The terminator is set before the record is allocated, so the list stays terminated if calloc
  // fails.
  grown[n + 1] = nullptr;
  auto* rec = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!rec) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "(*ima_list)[k]", 1, sizeof(Image_Header));
    return nullptr;
  }
  grown[n] = rec;
  // A failed copy leaves the new record in the list, where freeing the list releases it.
  if (!Vald_Image_Copy_Header(owner, rec, grown[0])) return nullptr;
  // The copy lists no further file in the input trace.
  rec->input_trace = nullptr;
  return rec;
}

// A pilot file into its record; false when it does not open (reported).
bool Read_Pilot(HWND owner, const std::string& path, Image_Header* ima) {
  // A pilot is one 512 by 512 16-bit image after a one-block header, whatever the copied record
  // held.
  ima->modality = Modality_Letters('S', 'C');
  ima->g2.pix_store = 16;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  ima->ima_offset = kBlock;
  ima->flags = 0;
  ima->x = ima->y = 512;
  ima->z = ima->t = 1;  // one image, whatever the first series held
  Record_Text_Replace(owner, &ima->file_data, path.c_str(), "ima->file_data", __LINE__, kSource);
  Reader_Input in(owner, kSource);
  if (!in.Open_File(path.c_str(), __LINE__)) return false;
  uint8_t h[kPilotHeader];
  // A header that cannot be read still counts as success and keeps the dates copied from the first
  // record.
  if (!in.Read(h, kPilotHeader, __LINE__)) return true;
  const std::string time = Field(h + 8, 8);
  const std::string date = Field(h + 16, 9);
  Vald_Time_Set_Str(&ima->g1.series_time, time.c_str(), "hh:mm:ss");
  Vald_Date_Set_Str(&ima->g1.study_date, date.c_str(), "dd-ccc-yy");
  return true;
}

}  // namespace

void Toshiba_PD_Orientation(const uint8_t* text, Image_Header* ima) {
  // Three bytes are compared without a terminator. The first match sets scan type, axes and flag
  // bit 0x1.
  for (const Orientation_Row& r : kOrientations) {
    if (memcmp(text, r.text, 3) != 0) continue;
    ima->scan_type = r.scan_type;
    ima->g1.axis_x_dir = r.x_dir;
    ima->g1.axis_y_dir = r.y_dir;
    ima->flags |= 0x1;
    return;
  }
}

int Toshiba_PD_Read_Image_Block(HWND owner, const uint8_t* b, Image_Header* ima) {
  // The time "hh:mm:ss" starts at byte 2, so its first colon must be at byte 4. Any other block
  // returns 0 and is left untouched.
  if (b[4] != ':') return 0;
  const std::string time = Field(b + 2, 8);
  Vald_Time_Set_Str(&ima->g1.series_time, time.c_str(), "hh:mm:ss");
  Vald_Time_Set_Str(&ima->g1.image_time, time.c_str(), "hh:mm:ss");
  ima->g1.size.x = Swab_Get_Float_VAX(0, b + 148);
  ima->g1.size.y = Swab_Get_Float_VAX(0, b + 152);
  ima->g1.size.z = Swab_Get_Float_VAX(0, b + 156);
  // The position at 180 is negated and stored on the axis the scan type picks: type 1 (an "XYZ"
  // series) sets z, 2 sets x and 4 sets y. Any other type stores nothing.
  const float position = -Swab_Get_Float_VAX(0, b + 180);
  switch (ima->scan_type) {
    case 1: ima->g1.org.z = position; break;
    case 2: ima->g1.org.x = position; break;
    case 4: ima->g1.org.y = position; break;
    default: break;
  }
  Error_Fct(owner, Dump_Kind, "-   Voxel size: %8.4f (RO) %8.4f (PE) %8.4f (SS)", Swab_Get_Float_VAX(0, b + 160),
            Swab_Get_Float_VAX(0, b + 164), Swab_Get_Float_VAX(0, b + 168));
  return 1;
}

Image_Header_List Toshiba_PD_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Toshiba_PD_Read_Header()");
  Image_Header* ima = list[0];
  // Only a named file is read, since the S, P and G files are found next to it by name.
  if (!ima->name || ima->input_type != INPUT_FILE) {
    Reader_Multipart_Warning(owner, &Toshiba_PD_Multipart_Done);
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  // Every later failure frees the whole list, including records the directory added, and returns
  // null.
  auto fail = [&]() -> Image_Header_List {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  };
  ima->z = ima->t = 1;
  // All companion files share this base: the path followed by the input name.
  const std::string base = std::string(ima->path ? ima->path : "") + ima->name;
  // S files go into the first record in index order. A missing index is skipped, but one that
  // exists and does not open fails the read.
  for (int i = 0; i < kSeriesFiles; ++i) {
    const char* ending = "";
    const std::string s = Versioned(base, 'S', i, &ending);
    if (s.empty()) continue;
    Error_Fct(owner, Dump_Kind, MK_BOLD "----- ----- Toshiba \"S%02d%s\" Header ----- -----", i, ending);
    if (Read_S_Header(owner, s, ima) < 0) return fail();
    List_In_Trace(ima, s);
  }

  const std::string pd = ima->input ? ima->input : "";
  List_In_Trace(ima, pd);
  Reader_Input in(owner, kSource);
  if (!in.Open_File(pd.c_str(), __LINE__)) return fail();
  // The list may be reallocated, hence its address is passed.
  const int nb = Read_Directory(owner, in, pd, base, &list);
  in.Close();
  if (nb < 0) return fail();
  // Numbering happens before pilots are appended, so pilots keep the first record's image number.
  Number_Images(list);

  int pilots = 0;
  for (int i = 0; i < kPilotFiles; ++i) {
    const char* ending = "";
    const std::string g = Versioned(base, 'G', i, &ending);
    if (g.empty()) continue;
    Error_Fct(owner, Dump_Kind, MK_BOLD "----- ----- Toshiba \"G%02d%s\" Pilot ----- -----", i, ending);
    Image_Header* rec = Append_Copy(owner, &list);
    if (!rec) return fail();
    // Pilots are numbered after the announced series count, in the order found: with nb 2, the
    // first two pilots found get series 3 and 4 whatever their G index.
    rec->g1.series_num = static_cast<uint32_t>(nb + ++pilots);
    if (!Read_Pilot(owner, g, rec)) return fail();
  }
  return list;
}
