// Imatron electron-beam CT files: 512-byte blocks; a data-organisation block
// says where the file-header and slice-header descriptor tables, their data
// areas and the slice-header pointer table lie. Every header value is found
// through a named descriptor (name, type, position, count).
#include "convert/readers/open/imatron.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Imatron";
// Every block position and size in the data-organisation block counts in 512-byte blocks.
constexpr int kBlock = 512;
// The limit on the values of one entry; larger counts are reported and cut to this.
constexpr int kMaxValues = 512;
// A descriptor table block holds 42 entries.
constexpr int kEntriesPerBlock = 42;

// One decoded descriptor entry.
struct Entry {
  // Seven name characters plus a terminating NUL.
  char name[8] = {};
  char type = 0;
  int position = 0;            // 1-based word of the first value in the data area
  int count = 0;               // values present (after the cuts to 512 and to the area)
  std::string text;            // 'B'
  std::vector<float> floats;   // 'F'
  std::vector<int16_t> ints;   // 'I'

  // An exact match on the whole name, so names must be given without padding.
  bool Is(const char* n) const { return strcmp(name, n) == 0; }
  // Only the first value is returned, and only for an 'I' entry that has at least one.
  bool Int(int* v) const {
    if (type != 'I' || ints.empty()) return false;
    *v = ints[0];
    return true;
  }
  bool Float(float* v) const {
    if (type != 'F' || floats.empty()) return false;
    *v = floats[0];
    return true;
  }
  // The text of a 'B' entry that is not empty.
  const char* Text() const { return type == 'B' && !text.empty() ? text.c_str() : nullptr; }
};

enum Walk_Result { WALK_OK, WALK_BAD_TYPE };

// Reads entry i of a descriptor table; false when it lies outside the table.
bool Decode_Entry(Imatron_Area table, int i, int words, Entry* e) {
  // Entries inside a block are `words` words apart, and each block takes 256 words. For example,
  // words = 6 and i = 43 give 1*6 + 1*256 = 262 words, which is byte 524.
  const size_t word = static_cast<size_t>(i % kEntriesPerBlock) * static_cast<size_t>(words) +
                      static_cast<size_t>(i / kEntriesPerBlock) * (kBlock / 2);
  const size_t at = 2 * word;
  // An entry takes 12 bytes: a 7-byte name, a type byte, the 16-bit position and the 16-bit count.
  if (at + 12 > table.size) return false;
  const uint8_t* d = table.bytes + at;
  memcpy(e->name, d, 7);
  e->name[7] = '\0';
  e->type = static_cast<char>(d[7]);
  e->position = Swab_Get_UShort(0, d + 8);
  e->count = Swab_Get_UShort(0, d + 10);
  return true;
}

// Decodes the values of an entry whose count was already cut to 512: only
// values lying wholly inside the data area are taken.
void Decode_Values(Imatron_Area data, Entry* e) {
  // A position of 0 gives start -2, which leaves fit at 0 and so no values.
  const int64_t start = 2 * static_cast<int64_t>(e->position) - 2;
  const int width = e->type == 'B' ? 1 : e->type == 'F' ? 4 : 2;
  int64_t fit = 0;
  if (start >= 0 && start < static_cast<int64_t>(data.size))
    fit = (static_cast<int64_t>(data.size) - start) / width;
  e->count = static_cast<int>(std::min<int64_t>(e->count, fit));
  // With no values left the pointer stays at the area start, and nothing is read through it.
  const uint8_t* v = data.bytes + (e->count ? start : 0);
  if (e->type == 'B') {
    // A text value holds at most 511 characters.
    e->text.assign(reinterpret_cast<const char*>(v), static_cast<size_t>(std::min(e->count, kMaxValues - 1)));
    e->text.resize(strlen(e->text.c_str()));
    Str_Trim(e->text.data());
    // Str_Trim changes the buffer in place, so the length is taken again afterwards.
    e->text.resize(strlen(e->text.c_str()));
  } else if (e->type == 'F') {
    // 'F' values are decoded as VAX floats and 'I' values as signed 16-bit integers.
    for (int k = 0; k < e->count; ++k) e->floats.push_back(Swab_Get_Float_VAX(0, v + 4 * k));
  } else {
    for (int k = 0; k < e->count; ++k) e->ints.push_back(Swab_Get_Short(0, v + 2 * k));
  }
}

void Dump_Entry(HWND owner, const Entry& e) {
  if (e.type == 'B') {
    Error_Fct(owner, Dump_Kind, "%-6.6s: %s", e.name, e.text.c_str());
    return;
  }
  std::string line;
  char value[48];
  for (int k = 0; k < e.count; ++k) {
    if (e.type == 'F')
      snprintf(value, sizeof value, "%-f", e.floats[static_cast<size_t>(k)]);
    else
      snprintf(value, sizeof value, "%-d", e.ints[static_cast<size_t>(k)]);
    // Values are printed eight to a line, and only the first line carries the entry name.
    if (k % 8) line += ", ";
    line += value;
    if (k % 8 == 7 || k + 1 == e.count) {
      Error_Fct(owner, Dump_Kind, "%-6.6s: %s", k < 8 ? e.name : "", line.c_str());
      line.clear();
    }
  }
  // An entry with no values still prints its name alone.
  if (!e.count) Error_Fct(owner, Dump_Kind, "%-6.6s:", e.name);
}

// Walks `entries` descriptors; `act` is called for each decoded entry of a
// known type and returns false to stop (memory error). An entry of another
// type stops the walk with WALK_BAD_TYPE and its entry in *bad unless
// `skip_bad` is set.
int Walk(HWND owner, Imatron_Area table, Imatron_Area data, int entries, int words, const char* size_error,
         bool dump, bool skip_bad, Entry* bad, const std::function<bool(const Entry&)>& act, bool* stopped) {
  *stopped = false;
  for (int i = 0; i < entries; ++i) {
    Entry e;
    // Entries that lie beyond the table are skipped without a message.
    if (!Decode_Entry(table, i, words, &e)) continue;
    // The count is cut before decoding, so Decode_Values never takes more than 512 values.
    if (e.count > kMaxValues) {
      Error_Fct(owner, Error_Kind, size_error, e.count, kMaxValues);
      e.count = kMaxValues;
    }
    if (e.type != 'B' && e.type != 'F' && e.type != 'I') {
      if (skip_bad) continue;
      *bad = e;
      return WALK_BAD_TYPE;
    }
    Decode_Values(data, &e);
    if (dump) Dump_Entry(owner, e);
    // A refusal from `act` still returns WALK_OK, and callers learn of it through *stopped.
    if (!act(e)) {
      *stopped = true;
      return WALK_OK;
    }
  }
  return WALK_OK;
}

// Any code not listed, negative ones included, maps to "Test & Calibration".
const char* Study_Comment(int study) {
  switch (study) {
    case -1: return "SCREEN SAVE";
    case 0: return "SPECIAL STUDY";
    case 1: return "LOCALIZATION";
    case 2: return "FLOW STUDY";
    case 3: return "MOVIE STUDY";
    case 4: return "AVERAGE VOLUME";
    case 5: return "VOLUME STUDY";
    case 6: return "AVERAGE FLOW";
    case 7: return "CONTINUOUS VOLUME";
    case 51: return "IMAGE AVERAGING";
    case 52: return "REFORMAT";
    case 53: return "Func Image Proc: Max. Difference";
    case 54: return "Func Image Proc: Time to Peak";
    case 55: return "Func Image Proc: Area Under the Curve";
    case 56: return "Func Image Proc: Center of Mass";
    case 102: return "IMAGE SUBTRACTION FLOW";
    case 103: return "IMAGE SUBTRACTION MOVIE";
    case 105: return "IMAGE SUBTRACTION VOLUME";
    case 106: return "IMAGE SUBTRACTION AVERAGE FLOW";
    default: return "Test & Calibration";
  }
}

// Unlisted types leave the pixel fields as they were; every listed type is unsigned, and types 3
// and 8 keep 12 significant bits in 16.
void Set_Pixel_Type(Image_Header* ima, int type) {
  Image_Group_2& g2 = ima->g2;
  auto bits = [&](int store, int size) {
    g2.pix_store = static_cast<uint16_t>(store);
    g2.pix_size = static_cast<uint16_t>(size);
    g2.pix_sign = 0;
  };
  switch (type) {
    case 0: case 1: case 5: case 7: bits(16, 16); break;
    case 2: case 4:
      bits(32, 32);
      g2.pix_config = 1;
      g2.pix_type = PIX_FLOAT_IEEE;
      break;
    case 3: case 8: bits(16, 12); break;
    case 6: bits(8, 8); break;
    default: break;
  }
}

void Set_Patient_Orientation(Image_Header* ima, int value) {
  // Only -8 to 5, except 0, are used; any other value leaves the record unchanged.
  if (value == 0 || value < -8 || value > 5) return;
  // Positions of 1 to 4 (and -1 to -4): supine, prone, decubitus right, left.
  static constexpr uint8_t kPosition[] = {1, 2, 4, 3};
  const int a = value > 0 ? value : -value;
  ima->g3.patient_entry = value > 0 ? 16 : 32;
  // Value 5 gives position 2; any other value uses its magnitude modulo 4, so -6 gives a = 6 and
  // kPosition[1] = 2.
  ima->g3.patient_position = value == 5 ? 2 : kPosition[(a - 1) % 4];
  if (value == 5 || value <= -5) ima->flags |= SLICE_ORG_RIGHT;
}

// #field passes the field's own spelling as the name used in messages.
#define FILL(field, text) Record_Text_Fill(owner, &(field), (text), #field, __LINE__, kSource)

// Returns false only when a FILL fails; an entry whose type or name does not match any case is
// ignored.
bool File_Entry(HWND owner, Image_Header* ima, const Entry& e) {
  int n = 0;
  float f = 0;
  const char* text = e.Text();
  if (e.Is("IADATE") && text) {
    Imatron_Date_Set_Str(&ima->g1.series_date, text);
    Imatron_Date_Set_Str(&ima->g1.image_date, text);
  } else if (e.Is("IATIME") && text) {
    Vald_Time_Set_Str(&ima->g1.series_time, text, "hh:mm:ss");
    Vald_Time_Set_Str(&ima->g1.image_time, text, "hh:mm:ss");
  } else if (e.Is("IPATID")) {
    return FILL(ima->g3.patient_ID, text);
  } else if (e.Is("IPATNA") && text) {
    Make_Vald_Name_From_Str(&ima->g3.patient_name, text, 0);
  } else if (e.Is("IDATYP") && e.Int(&n)) {
    Set_Pixel_Type(ima, n);
  } else if (e.Is("PIXLEN") && e.Float(&f)) {
    ima->g1.size.x = ima->g1.size.y = f;
  } else if (e.Is("NLEVEL") && e.Int(&n)) {
    ima->z = static_cast<uint16_t>(n);
  } else if (e.Is("ISTUDY") && e.Int(&n)) {
    // The study and contrast texts are taken only while still empty; study code 1 also marks the
    // scan as a scout.
    if (Record_Text_Empty(ima->g1.study_comment)) {
      if (!FILL(ima->g1.study_comment, Study_Comment(n))) return false;
      if (n == 1) ima->scan_type = SCAN_SCOUT;
    }
  } else if (e.Is("ICONTR") && text) {
    if (Record_Text_Empty(ima->g4.contrast_IV)) {
      ima->g4.contrast_flag = 2;
      return FILL(ima->g4.contrast_IV, text);
    }
  } else if (e.Is("DOSECN") && e.Float(&f)) {
    ima->g4.contrast_dose = f;
  } else if (e.Is("IRPHYS") && text) {
    Make_Vald_Name_From_Str(&ima->g3.physician_name, text, 0);
  } else if (e.Is("IRADIO") && text) {
    Make_Vald_Name_From_Str(&ima->g3.radiologist_name, text, 0);
  } else if (e.Is("ITECH") && text) {
    Make_Vald_Name_From_Str(&ima->g3.operator_name, text, 0);
  } else if (e.Is("IBDATE") && text) {
    Imatron_Date_Set_Str(&ima->g3.birth_date, text);
  } else if (e.Is("IDIAG")) {
    return FILL(ima->g1.patient_comment, text);
  } else if (e.Is("IHOSP")) {
    return FILL(ima->g3.hospital_name, text);
  } else if (e.Is("ISTHCF") && e.Int(&n)) {
    // The value is in hundredths, so 300 gives a slice size of 3.0.
    ima->g1.size.z = static_cast<float>(n / 100.0);
  }
  return true;
}

#undef FILL

// The working values of one slice header.
struct Slice_Values {
  // Values gathered over one slice header and combined into the slice's z position after the walk.
  int ring = 0;
  int target = 0;
  float in_out = 0;
};

void Slice_Entry(Image_Header* ima, int slice, const Entry& e, Slice_Values& s) {
  int n = 0;
  float f = 0;
  // org_vect must hold at least slice + 1 entries; Imatron_Read_Header allocates it with z entries
  // before any slice is read.
  Vect& org = ima->g1.org_vect[slice];
  if (e.Is("XORG") && e.Float(&f)) org.x = f;
  else if (e.Is("YORG") && e.Float(&f)) org.y = f;
  else if (e.Is("ELAPSE") && e.Float(&f)) org.t = f;
  else if (e.Is("IRING") && e.Int(&n)) s.ring = n;
  else if (e.Is("ITARGT") && e.Int(&n)) s.target = n;
  else if (e.Is("INOUT") && e.Int(&n)) s.in_out = static_cast<float>(n / 10.0);
  // The remaining keys are taken only from the first slice header.
  if (slice != 0) return;
  Image_Group_4& g4 = ima->g4;
  // A positive rotation gives direction 1, and zero or a negative value gives 2.
  if (e.Is("IROTA") && e.Int(&n)) g4.rotation_direction = n > 0 ? 1 : 2;
  else if (e.Is("FVACT") && e.Float(&f)) g4.kvp = f;
  else if (e.Is("FCACT") && e.Float(&f)) g4.tube_current = f;
  else if (e.Is("PICRAD") && e.Float(&f)) g4.scan_diameter = f;
  else if (e.Is("NROWS") && e.Int(&n)) ima->y = static_cast<uint16_t>(n);
  else if (e.Is("NCOLS") && e.Int(&n)) ima->x = static_cast<uint16_t>(n);
  else if (e.Is("IHITE") && e.Int(&n)) g4.table_height = static_cast<float>(n);
  else if (e.Is("ITILT") && e.Int(&n)) g4.gantry_tilt = static_cast<float>(n);
  else if (e.Is("ISLEW") && e.Int(&n)) g4.gantry_slew = static_cast<float>(n);
  else if (e.Is("IPATOR") && e.Int(&n)) Set_Patient_Orientation(ima, n);
}

// Reads `blocks` blocks at block `at` into a new buffer; none after a
// reported failure.
uint8_t* Read_Blocks(Reader_Input& in, int at, int blocks, const char* var, size_t* size) {
  *size = static_cast<size_t>(blocks) * kBlock;
  // `at` counts in blocks, so block 3 starts at byte 1536.
  if (!in.Seek(static_cast<int64_t>(at) * kBlock, __LINE__)) return nullptr;
  return in.Read_New(static_cast<int64_t>(*size), var, __LINE__);
}

}  // namespace

// Picks the date template by the text's shape: letters at positions 2 to 4 give ddmmmyyyy;
// otherwise a three-character first or second dash field gives mmm-dd-yy or dd-mmm-yy, and
// anything else is read as mm-dd-yy. A null text is treated as empty.
void Imatron_Date_Set_Str(Date_Record* date, const char* text) {
  const std::string s = text ? text : "";
  const char* tmplt = "mm-dd-yy";
  if (s.size() >= 5 && isalpha(static_cast<unsigned char>(s[2])) && isalpha(static_cast<unsigned char>(s[3])) &&
      isalpha(static_cast<unsigned char>(s[4]))) {
    tmplt = "ddmmmyyyy";
  } else {
    const size_t dash = s.find('-');
    const std::string first = s.substr(0, dash);
    const std::string second =
        dash == std::string::npos ? std::string() : s.substr(dash + 1, s.find('-', dash + 1) - dash - 1);
    if (first.size() == 3)
      tmplt = "mmm-dd-yy";
    else if (second.size() == 3)
      tmplt = "dd-mmm-yy";
  }
  Vald_Date_Set_Str(date, s.c_str(), tmplt);
}

int Imatron_Read_Header_2(HWND owner, Image_Header* ima, Imatron_Area fh, Imatron_Area fhd, int entries,
                          int words) {
  Error_Fct(owner, KIND_TRACE4, "in Imatron_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ Imatron File Header ------ ------");
  Entry bad;
  bool stopped = false;
  // File header entries are dumped, and an entry of unknown type fails the whole header.
  const int r = Walk(owner, fh, fhd, entries, words, MK_ERROR "Imatron file size(=%d) > %d", true, false, &bad,
                     [&](const Entry& e) { return File_Entry(owner, ima, e); }, &stopped);
  if (r == WALK_BAD_TYPE) {
    Error_Fct(owner, Error_Kind, MK_ERROR "bad data type (=%c, tag=%s) in File Header", bad.type, bad.name);
    return 0;
  }
  // A stop here means a File_Entry text fill failed.
  return stopped ? 0 : 1;
}

int Imatron_Read_Slice_Header(HWND owner, Image_Header* ima, int slice, Imatron_Area sh, Imatron_Area shd,
                              int entries, int words) {
  Error_Fct(owner, KIND_TRACE4, "in Imatron_Read_Header_2()");
  const bool first = slice == 0;
  if (first) Error_Fct(owner, Dump_Kind, "------ ------ Imatron Slice %d Header ------ ------", slice);
  Slice_Values s;
  Entry bad;
  bool stopped = false;
  // Only the first slice header is dumped and can fail on an unknown type; for later slices those
  // entries are skipped.
  const int r = Walk(owner, sh, shd, entries, words, MK_ERROR "file size(=%d) > %d in Imatron header", first,
                     !first, &bad,
                     [&](const Entry& e) {
                       Slice_Entry(ima, slice, e, s);
                       return true;
                     },
                     &stopped);
  if (r == WALK_BAD_TYPE) {
    Error_Fct(owner, Error_Kind, MK_ERROR "reading Imatron header");
    return 0;
  }
  // ring mod 2 keeps the sign of the ring.
  ima->g1.org_vect[slice].z =
      static_cast<float>((68 - s.target) * 20 - 20) + s.in_out + static_cast<float>((s.ring % 2) * 8);
  return 1;
}

int Imatron_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Imatron_Read_Header()");
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  ima->modality = MODALITY_CT;
  ima->scan_type = SCAN_AXIAL;
  // Stored values are shifted by -1000.
  ima->g2.pix_offset = -1000.0f;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Imatron", "ima->g4.manufacturer", __LINE__, kSource)) return 0;

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  uint8_t block[kBlock];
  // The first block is the data-organisation block: 15 16-bit words of positions, entry counts and
  // sizes.
  if (!in.Read(block, kBlock, __LINE__)) return 0;
  uint16_t w[15];
  for (int i = 0; i < 15; ++i) w[i] = Swab_Get_UShort(0, block + 2 * i);
  const int fh_pos = w[0], fh_entries = w[1], fhd_pos = w[2], sh_pos = w[3], sh_entries = w[4], shpt_pos = w[5];
  const int words = w[6], version = w[7], do_size = w[8], fh_size = w[9], fhd_size = w[10], sh_size = w[11];
  const int shpt_size = w[12], shd_size = w[13], do_pos = w[14];
  Error_Fct(owner, KIND_TRACE1, "--> Version: %d", version);
  Error_Fct(owner, KIND_TRACE1, "--> %d words in header", words);
  Error_Fct(owner, KIND_TRACE1, "--> DO: pos:%d size:%d", do_pos, do_size);
  Error_Fct(owner, KIND_TRACE1, "--> FH: pos:%d size:%d (%d entries)", fh_pos, fh_size, fh_entries);
  Error_Fct(owner, KIND_TRACE1, "--> FHD: pos:%d size:%d", fhd_pos, fhd_size);
  Error_Fct(owner, KIND_TRACE1, "--> SH: pos:%d size:%d (%d entries)", sh_pos, sh_size, sh_entries);
  Error_Fct(owner, KIND_TRACE1, "--> SHD: size:%d each", shd_size);
  Error_Fct(owner, KIND_TRACE1, "--> SHPT: pos:%d size:%d", shpt_pos, shpt_size);

  // Each buffer is freed when the function returns, on every path.
  struct Owned {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ~Owned() { free(bytes); }
    Imatron_Area area() const { return {bytes, size}; }
  } fh, fhd, sh, shpt;
  if (!(fh.bytes = Read_Blocks(in, fh_pos, fh_size, "FH", &fh.size))) return 0;
  if (!(fhd.bytes = Read_Blocks(in, fhd_pos, fhd_size, "FHD", &fhd.size))) return 0;
  // The file header is parsed before org_vect is sized, because its NLEVEL entry sets z.
  if (!Imatron_Read_Header_2(owner, ima, fh.area(), fhd.area(), fh_entries, words)) return 0;

  free(ima->g1.org_vect);
  // At least one entry is allocated, even when z is 0.
  ima->g1.org_vect = static_cast<Vect*>(calloc(ima->z ? ima->z : 1, sizeof(Vect)));
  if (!ima->g1.org_vect) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g1.org_vect", ima->z, sizeof(Vect));
    return 0;
  }
  if (!(sh.bytes = Read_Blocks(in, sh_pos, sh_size, "SH", &sh.size))) return 0;
  if (!(shpt.bytes = Read_Blocks(in, shpt_pos, shpt_size, "SHPT", &shpt.size))) return 0;

  for (int i = 0; i < ima->z; ++i) {
    // A pointer table that ends, by a 0 or by its own end, ends the slices.
    const int at = 2 * static_cast<size_t>(i) + 2 <= shpt.size ? Swab_Get_UShort(0, shpt.bytes + 2 * i) : 0;
    if (at == 0) {
      ima->z = static_cast<uint16_t>(i);
      break;
    }
    Error_Fct(owner, KIND_TRACE1, "--> sice:%d SHD pos:%d size:%d", i, at, shd_size);
    // Each slice's data area is freed at the end of its iteration, while the slice descriptor
    // table sh is shared by all slices.
    Owned shd;
    if (!(shd.bytes = Read_Blocks(in, at, shd_size, "SHD", &shd.size))) return 0;
    if (!Imatron_Read_Slice_Header(owner, ima, i, sh.area(), shd.area(), sh_entries, words)) return 0;
  }
  // The offset is wherever reading stopped, after the last slice data area, or after the pointer
  // table when no slice was read.
  ima->ima_offset = static_cast<int32_t>(in.Tell());
  in.Close();
  return 1;
}
