// Picker IIF files: the whole file is read into memory, the tail is found at
// the offset of the head (or by its first line when that offset is wrong),
// and every block of the tail becomes one record whose pixels the generic
// reader takes at its offset.
#include "convert/readers/picker/iif.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/picker/picker.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/path.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

// Picker_IIF_Read_Header resets the shared state, presets the first record, takes a series base
// and step from the digits at the end of the file name, reads the whole input into one buffer,
// locates the first tail line and hands it to IIF_Tail_Read. IIF_Tail_Read loads each block's
// 12-byte lines into IIF_Tail_Table, one entry per code, and calls IIF_Tail_Parse, which reads the
// entries through the typed getters and fills record *frame, growing the list as frames advance. A
// 6-byte trailer after each block tells whether another block follows and how many lines it has.
// The table, flip flags, per-series image counters and series step are globals, so the header
// reader resets them before the walk. The flips that Check_Label records are applied to every
// record only after the walk ends.
IIF_Tail_Entry IIF_Tail_Table[kIIF_Codes];
// Set to 1 by Check_Label when a top-label word "Head" meets a vertical z above 0.707 or "Feet"
// one below -0.707. It is never cleared during a walk, and the header reader then negates x and z
// of every record's vectors.
uint8_t IIF_Flip_Head_Feet = 0;
// Set the same way for "Ante" or "Post" against the vertical y component; the header reader then
// negates x and y of every record's vectors.
uint8_t IIF_Flip_Ante_Post = 0;
// Images counted per series number 1..100 at index series-1. A block raises its series' count only
// when it carries the pixel code 0x6000, and the count caps the image numbers of later blocks.
int IIF_Series_Images[100];
// Multiplies the pilot flag plus one in the series numbers IIF_Tail_Parse assigns: 1, or 50 when
// the file name ends in a number from 1 to 49.
int IIF_Series_Step = 1;

namespace {

constexpr const char* kSource = "local_Picker_IIF";
// Bytes of one tail line: code at 0, type at 2, size at 4 as 16-bit numbers and the 32-bit value
// word at 8; bytes 6 and 7 are not read.
constexpr int kLine = 12;
// Up to 128 four-byte values pass this bound.
constexpr int kMaxValues = 512;  // bytes of a list of ints or floats
// Largest size a string entry may have; longer ones are refused by Entry.
constexpr int kMaxText = 1023;
// The series number of the file being read (1, or the one its name gives):
// the base of the series numbers of pilot and normal frames.
uint32_t File_Series = 1;

// The entry when it is defined and of one of `types`; the first refusal
// otherwise (warned).
const IIF_Tail_Entry* Entry(HWND owner, int code, const IIF_Tail_Entry* table, std::initializer_list<int> types,
                            int max_size) {
  // Checks run in the order defined, type, size, and only the first failing one is warned. The
  // returned pointer aims into the caller's table, so it is valid only until that table is cleared
  // for the next block.
  const IIF_Tail_Entry& e = table[code];
  if (!e.defined) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " No data defined for [%04X]!", code);
    return nullptr;
  }
  bool known = false;
  // Only the low byte of the type is compared, so a type of 0x0104 is accepted as type 4; the high
  // byte stays in the entry and is shown by the dump.
  for (int t : types) known |= (e.type & 0xFF) == t;
  if (!known) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Invalid data type (=%d) for [%04X]!", e.type, code);
    return nullptr;
  }
  if (e.size > max_size) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Invalid data size (=%d) for [%04X]!", e.size, code);
    return nullptr;
  }
  return &e;
}

// The file bytes of a value held in the file, when they lie inside it.
const uint8_t* File_Value(HWND owner, int code, const IIF_Tail_Entry& e, const IIF_Buffer& buf) {
  // The value word is taken as a byte offset into the buffer, and the sum is formed in 64 bits so
  // a large offset plus size cannot wrap. Example: value 0x100 with size 8 in a 0x104-byte buffer
  // is refused.
  if (e.value < 0 || static_cast<int64_t>(e.value) + e.size > buf.size) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Invalid data index for [%04X]!", code);
    return nullptr;
  }
  return buf.data + e.value;
}

}  // namespace

// Types 1, 3 and 4 are accepted. A type 3 entry holds one 16-bit number in the low half of its
// value word, any other entry of up to 4 bytes holds one number in the word itself, and a longer
// one points at its numbers in the file. On success `out` holds at least one value.
bool IIF_Tail_Get_Int(HWND owner, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf,
                      std::vector<int32_t>* out) {
  // Cleared first so a refused entry leaves an empty list.
  out->clear();
  const IIF_Tail_Entry* e = Entry(owner, code, table, {1, 3, 4}, kMaxValues);
  if (!e) return false;
  if ((e->type & 0xFF) == 3) {
    if (e->size > 4) {
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Invalid data size (=%d) for [%04X]!", e->size, code);
      return false;
    }
    // The low half is sign-extended: a value word of 0x0001FFFE gives -2.
    out->push_back(static_cast<int16_t>(e->value & 0xFFFF));
    return true;
  }
  if (e->size <= 4) {
    out->push_back(e->value);
    return true;
  }
  const uint8_t* p = File_Value(owner, code, *e, buf);
  if (!p) return false;
  // Whole 4-byte steps only: a size of 10 yields two numbers and the last two bytes are dropped.
  for (int k = 0; k + 4 <= e->size; k += 4) out->push_back(Swab_Get_Int(0, p + k));
  return true;
}

// Types 1 and 6 are accepted. An entry of up to 4 bytes gives one float from its value word's
// bits; a longer one is read from the file in whole 4-byte steps, as in the int getter.
bool IIF_Tail_Get_Float(HWND owner, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf,
                        std::vector<float>* out) {
  out->clear();
  const IIF_Tail_Entry* e = Entry(owner, code, table, {1, 6}, kMaxValues);
  if (!e) return false;
  if (e->size <= 4) {
    float f = 0;
    // The bits are copied, not converted: a value word of 0x3F800000 gives 1.0, not 1065353216.
    memcpy(&f, &e->value, 4);
    out->push_back(f);
    return true;
  }
  const uint8_t* p = File_Value(owner, code, *e, buf);
  if (!p) return false;
  for (int k = 0; k + 4 <= e->size; k += 4) out->push_back(Swab_Get_Float(0, p + k));
  return true;
}

bool IIF_Tail_Get_Str(HWND owner, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf, std::string* out) {
  out->clear();
  // Only type 2 is accepted, with at most 1023 bytes.
  const IIF_Tail_Entry* e = Entry(owner, code, table, {2}, kMaxText);
  if (!e) return false;
  if (e->size <= 4) {
    // The characters as they lay in the line (little-endian value word).
    uint8_t b[4];
    // Example: size 3 and value word 0x00434241 give the bytes 0x41, 0x42, 0x43 in that order.
    for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(static_cast<uint32_t>(e->value) >> (8 * k));
    out->assign(reinterpret_cast<const char*>(b), e->size);
  } else {
    const uint8_t* p = File_Value(owner, code, *e, buf);
    if (!p) return false;
    out->assign(reinterpret_cast<const char*>(p), e->size);
  }
  // Cut at the first zero byte, so zero padding is dropped and a value whose first byte is zero
  // becomes empty.
  out->resize(strlen(out->c_str()));
  return true;
}

// Reads the value through the same getters as the decoder, so a refused entry is warned here as
// well as shown in red.
void IIF_Tail_Stool(HWND owner, uint32_t kind, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf) {
  // Nothing is written unless Trace_Mode is at least the kind minus 11, so the block dumps are
  // skipped at lower trace levels.
  if (Trace_Mode < static_cast<int>(kind) - 11) return;
  // Code 0 stands for the column header, which is why the dump loops start at code 1.
  if (code == 0) {
    Error_Fct(owner, kind, "-code- --1--  --2--  ---val--");
    return;
  }
  const IIF_Tail_Entry& e = table[code];
  std::string part;
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::string text;
  // The values of a list getter, or the refusal.
  auto values = [&part](bool ok, const auto& list, const char* format) {
    if (!ok) {
      part = MK_RED " invalid value";
      return;
    }
    char number[48];
    for (auto v : list) {
      snprintf(number, sizeof number, format, static_cast<double>(v));
      part += number;
    }
  };
  switch (e.type & 0xFF) {
    // Type 1 is accepted by both list getters but is shown here without reading a value.
    case 1: part = MK_YELLOW " general data type"; break;
    case 2:
      if (IIF_Tail_Get_Str(owner, code, table, buf, &text)) part = " " + text;
      else part = MK_RED " invalid value";
      break;
    case 3:
    case 4: {
      const bool ok = IIF_Tail_Get_Int(owner, code, table, buf, &ints);
      values(ok, ints, " %-.0f");
      break;
    }
    case 6: {
      const bool ok = IIF_Tail_Get_Float(owner, code, table, buf, &floats);
      values(ok, floats, " %-8.2f");
      break;
    }
    default: part = MK_RED "invalid type"; break;
  }
  // The value part is held to 1023 characters.
  if (part.size() > 1023) part.resize(1023);
  // Columns: code, raw type with its high byte, size and value word in hex, then the value part.
  Error_Fct(owner, kind, "%04X   %04X   %04X   %08X ->" MK_BLUE "%s", code, e.type, e.size,
            static_cast<uint32_t>(e.value), part.c_str());
}

namespace {

// Binds owner, buffer, table and record for one block so each code is read with a single call. Has
// tests only the defined flag and never warns, so absent optional codes are skipped silently,
// while Int and Str warn through the getters when an entry is refused.
struct Parser {
  HWND owner;
  const IIF_Buffer& buf;
  const IIF_Tail_Entry* table;
  Image_Header* r;

  bool Has(int code) const { return table[code].defined; }
  // Only the first value of the list is used.
  bool Int(int code, int32_t* v) {
    std::vector<int32_t> vals;
    if (!IIF_Tail_Get_Int(owner, code, table, buf, &vals) || vals.empty()) return false;
    *v = vals[0];
    return true;
  }
  bool Str(int code, std::string* s) { return IIF_Tail_Get_Str(owner, code, table, buf, s); }
  void Dump(const char* label, const std::string& value) {
    Error_Fct(owner, Dump_Kind, MK_BLACK "%-20s " MK_BLUE "%s", label, value.c_str());
  }
  // An int code applied when present; false when refused.
  template <class F>
  bool Number(int code, const char* label, F apply) {
    // An absent code counts as success and leaves the field alone; a present one is dumped and
    // passed to `apply` before success.
    if (!Has(code)) return true;
    int32_t v = 0;
    if (!Int(code, &v)) return false;
    Dump(label, std::to_string(v));
    apply(v);
    return true;
  }
  // A text code; `replace` replaces the field, else fills it when empty.
  // A refusal fails unless `soft` (then the field is emptied when replaced).
  bool Text(int code, const char* label, char** field, const char* var, bool replace, bool soft) {
    if (!Has(code)) return true;
    std::string s;
    const bool ok = Str(code, &s);
    // A hard refusal fails before the dump; a soft one goes on with the empty string the getter
    // left.
    if (!ok && !soft) return false;
    s = Picker_Trimmed(s);
    Dump(label, s);
    if (replace) return Record_Text_Replace(owner, field, ok ? s.c_str() : "", var, __LINE__, kSource);
    // A soft refusal in fill mode returns true without touching the field.
    return !ok || Record_Text_Fill(owner, field, s.c_str(), var, __LINE__, kSource);
  }
  // Three ints tested on the first code.
  bool Triple(int code, int v[3]) {
    // Reads code, code+1 and code+2 (0x018B to 0x018D for the birth date) but tests the presence
    // of the first only, so a missing later code fails with the getter's warning. An absent first
    // code also gives false, so callers test Has first.
    if (!Has(code)) return false;
    for (int k = 0; k < 3; ++k) {
      int32_t n = 0;
      if (!Int(code + k, &n)) return false;
      v[k] = n;
    }
    return true;
  }
};

// Splits the label at each space and compares each word's first four characters. A match also
// needs the direction component to exceed 0.707 in size, more than 45 degrees toward that axis.
// Example: orient_v.z = 0.9 with the word "Head" sets the head/feet flag.
void Check_Label(HWND owner, const std::string& text, const Vect& v) {
  size_t at = 0;
  while (at < text.size()) {
    // The last word has no space after it, so npos is clamped to the text length; after it `at`
    // passes the end and the loop stops.
    const size_t end = std::min(text.find(' ', at), text.size());
    // Words shorter than four characters are compared whole, and an empty word between two spaces
    // matches nothing.
    const std::string w = text.substr(at, std::min<size_t>(4, end - at));
    const bool head_feet = std::fabs(v.z) > 0.707f && ((w == "Head" && v.z > 0) || (w == "Feet" && v.z < 0));
    const bool ante_post = std::fabs(v.y) > 0.707f && ((w == "Ante" && v.y < 0) || (w == "Post" && v.y > 0));
    if (head_feet) IIF_Flip_Head_Feet = 1;
    if (ante_post) IIF_Flip_Ante_Post = 1;
    const bool hit = head_feet || ante_post;
    if (hit)
      Error_Fct(owner, Dump_Kind, MK_WARNING_BARE " Vertical axis inversion!: %s /vs/ %.2f %.2f %.2f",
                text.substr(at, end - at).c_str(), v.x, v.y, v.z);
    at = end + 1;
  }
}

}  // namespace

// Fills record *frame from the current table; fields whose codes are absent keep what the record
// held, apart from the few reset below. Refusals of the protocol, version and origin codes do not
// stop the decode; any other refusal returns 0 and ends the walk.
int IIF_Tail_Parse(HWND owner, const IIF_Buffer& buf, const IIF_Tail_Entry* table, int* frame,
                   Image_Header_List* list) {
  Error_Fct(owner, KIND_TRACE1, "in IIF_Tail_Parse()");
  const int n = *frame;
  // Record 0 exists already; for a later frame the list is grown to n+1 records, and the decode
  // fails unless that exact count comes back.
  if (n != 0 && Vald_Image_Header_Adjust_NbSlices(list, n + 1) != n + 1) return 0;
  Image_Header* r = (*list)[n];
  Parser p{owner, buf, table, r};
  Error_Fct(owner, KIND_TRACE1, "**** deff series_num = %d", r->g1.series_num);
  // Any nonzero value of 0x304B marks a pilot slice and gives it its own series number.
  if (p.Has(0x304B)) {
    int32_t v = 0;
    if (!p.Int(0x304B, &v)) return 0;
    const char* line = v ? "-------------- Pilot  slice (Series: %d) -----------------"
                         : "-------------- Normal slice (Series: %d) -----------------";
    Error_Fct(owner, Dump_Kind, (std::string(MK_BOLD MK_GREEN) + line).c_str(), v);
    Error_Fct(owner, KIND_TRACE1, line, v);
    // Numbered from the series of the file (the first record's), not from
    // the frames decoded before.
    const int64_t s = (static_cast<int64_t>(v) + 1) * IIF_Series_Step + File_Series;
    r->g1.series_num = static_cast<uint32_t>(s);
    Error_Fct(owner, KIND_TRACE1, "**** new  series_num = %d", r->g1.series_num);
  }
  // Series outside 1..100 have no image counter.
  const uint32_t series = r->g1.series_num;
  int* count = series >= 1 && series <= 100 ? &IIF_Series_Images[series - 1] : nullptr;
  // Without a counter `next` is 1, so any image number above 1 is forced to 1.
  const int next = (count ? *count : 0) + 1;
  int image = next;
  if (p.Has(0x3010)) {
    int32_t v = 0;
    if (!p.Int(0x3010, &v)) return 0;
    p.Dump("Slice number:", std::to_string(v));
    image = v;
  }
  // An image number from 0x3010 may repeat or go back but never skip ahead: with two images
  // counted for the series, a slice number of 7 is forced to 3, while 1 is kept.
  if (image > next) {
    image = next;
    Error_Fct(owner, Dump_Kind, MK_WARNING_BARE " Image number forced to %d for series %d !", image, series);
  }
  r->g1.image_num = static_cast<uint32_t>(image);
  // Reset for every record, so a block without origin, table position or pixel codes leaves them
  // zero; ima_offset stays 0 when 0x6000 is absent.
  r->z = 1;
  r->g1.org = Vect{0, 0, 0, 0};
  r->g4.table_position = 0;
  r->ima_offset = 0;

  Image_Group_1& g1 = r->g1;
  Image_Group_3& g3 = r->g3;
  Image_Group_4& g4 = r->g4;
  if (!p.Number(0x304C, "Acquisition number:", [&](int v) { g1.acquisition_num = static_cast<uint32_t>(v); })) return 0;
  // Both protocol codes replace rather than fill, and 0x301F is applied after 0x0088, so it wins
  // when both are present; it is also copied into pulse_seq.
  if (!p.Text(0x0088, "Protocol: (0088)", &g1.series_comment, "ima->g1.series_comment", true, true)) return 0;
  if (p.Has(0x301F)) {
    if (!p.Text(0x301F, "Protocol: (301F)", &g1.series_comment, "ima->g1.series_comment", true, true)) return 0;
    if (!Record_Text_Replace(owner, &g4.mr.pulse_seq, g1.series_comment, "ima->g4.mr.pulse_seq", __LINE__, kSource))
      return 0;
  }
  // Fill mode keeps what is there: on the first record the manufacturer set by the header reader
  // stays, and 0x0009 fills the field only where it is empty.
  if (!p.Text(0x0009, "Manufacturer:", &g4.manufacturer, "ima->g4.manufacturer", false, false)) return 0;
  if (!p.Text(0x000A, "Model:", &g4.model, "ima->g4.model", false, false)) return 0;
  if (!p.Text(0x000B, "Hospital:", &g3.hospital_name, "ima->g3.hospital_name", false, false)) return 0;
  // A refused version is skipped without failing; the dump shows the raw string, the record the
  // trimmed one.
  if (p.Has(0x0208)) {
    std::string s;
    if (p.Str(0x0208, &s)) {
      p.Dump("Version:", s);
      if (!Record_Text_Fill(owner, &g4.software_version, Picker_Trimmed(s).c_str(), "ima->g4.software_version", __LINE__,
                            kSource))
        return 0;
    }
  }
  // First name, then family name; each call passes only its own part to Make_Vald_Name_From_Parts
  // and null for the others.
  for (int code : {0x000E, 0x000F}) {
    if (!p.Has(code)) continue;
    std::string s;
    if (!p.Str(code, &s)) return 0;
    p.Dump(code == 0x000E ? "First name:" : "Family name:", s);
    if (code == 0x000E) Make_Vald_Name_From_Parts(&g3.patient_name, nullptr, s.c_str(), nullptr, nullptr, nullptr);
    else Make_Vald_Name_From_Parts(&g3.patient_name, s.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  if (!p.Text(0x0010, "Patient ID:", &g3.patient_ID, "ima->g3.patient_ID", false, false)) return 0;
  if (p.Has(0x00BF)) {
    std::string s;
    if (!p.Str(0x00BF, &s)) return 0;
    p.Dump("Patient Sex:", s);
    // Only the first character is kept; an empty string stores a zero character.
    g3.patient_sex = s.empty() ? '\0' : s[0];
  }
  // Shared by the date and time triples below.
  int d[3];
  if (p.Has(0x018B)) {
    if (!p.Triple(0x018B, d)) return 0;
    char t[48];
    // The dump prints the triple in reverse: values 1970, 5, 31 in 0x018B..0x018D show as
    // 31/05/1970 and go to Vald_Date_Set in code order.
    snprintf(t, sizeof t, "%02d/%02d/%04d", d[2], d[1], d[0]);
    p.Dump("Patinet DoB date:", t);
    Vald_Date_Set(&g3.birth_date, d[0], d[1], d[2]);
  }
  if (!p.Text(0x001A, "Coil Name:", &g4.mr.receiving_coil, "ima->g4.mr.receiving_coil", false, false)) return 0;
  // The three codes fill the study comment only when it is empty, so the first one present in this
  // order wins.
  if (!p.Text(0x0100, "Study Protocol:", &g1.study_comment, "ima->g1.study_comment", false, false)) return 0;
  if (!p.Text(0x0200, "Study Protocol:", &g1.study_comment, "ima->g1.study_comment", false, false)) return 0;
  if (!p.Text(0x0032, "Study Descr:", &g1.study_comment, "ima->g1.study_comment", false, false)) return 0;
  if (!p.Number(0x0016, "Number of averages:", [&](int v) { g4.mr.nb_averages = static_cast<float>(v); })) return 0;
  if (!p.Text(0x0018, "Imaging nucleus:", &g4.mr.imaging_nucleus, "ima->g4.mr.imaging_nucleus", false, false))
    return 0;
  if (p.Has(0x00AF)) {
    // Set before the text is read, so it is set even when the contrast text is then refused.
    g4.contrast_flag = 1;
    if (!p.Text(0x00AF, "Contrast Agent:", &g4.contrast_str, "ima->g4.contrast_str", false, false)) return 0;
  }
  if (!p.Number(0x0033, "scan time:", [&](int v) { g4.scan_time = static_cast<float>(v); })) return 0;
  // Lengths are held in hundredths: 0x0012 = 500 gives a slice thickness of 5.0.
  if (!p.Number(0x0012, "slice thickness:", [&](int v) { g1.size.z = static_cast<float>(v / 100.0); })) return 0;
  if (!p.Number(0x0028, "slice spacing:", [&](int v) { g1.spacing.z = static_cast<float>(v / 100.0); })) return 0;
  if (p.Has(0x300B)) {
    std::vector<int32_t> e;
    // Eight direction values are needed: a shorter entry fails the block.
    if (!IIF_Tail_Get_Int(owner, 0x300B, table, buf, &e)) return 0;
    if (e.size() < 8) {
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Invalid data size (=%d) for [%04X]!",
                table[0x300B].size, 0x300B);
      return 0;
    }
    // Fixed point with 31 fraction bits: 1073741824 gives 0.5 and -2147483648 gives -1.0.
    const double c = std::ldexp(1.0, -31);
    // The vertical direction comes from values 0, 3, 6 and the horizontal from 1, 4, 7, with the
    // signs flipped as written; values 2 and 5 are not used.
    g1.orient_v = Vect{static_cast<float>(-e[0] * c), static_cast<float>(e[3] * c), static_cast<float>(e[6] * c), 0};
    g1.orient_h = Vect{static_cast<float>(e[1] * c), static_cast<float>(-e[4] * c), static_cast<float>(-e[7] * c), 0};
    Error_Fct(owner, Dump_Kind, MK_BLACK "dir_h\t\t" MK_BLUE "%8.5f %8.5f %8.5f", g1.orient_h.x, g1.orient_h.y,
              g1.orient_h.z);
    Error_Fct(owner, Dump_Kind, MK_BLACK "dir_v\t\t" MK_BLUE "%8.5f %8.5f %8.5f", g1.orient_v.x, g1.orient_v.y,
              g1.orient_v.z);
    r->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  }
  if (!p.Number(0x3012, "Window:", [&](int v) { r->g2.window_width = v; })) return 0;
  if (!p.Number(0x3013, "level:", [&](int v) { r->g2.window_center = v; })) return 0;
  // Only 0x300C's presence is tested; each of the three is applied when read, and a refused one
  // keeps the zero origin set above after its warning. Example: 0x300D = 1250 gives org.y = -12.5.
  if (p.Has(0x300C)) {
    int32_t v = 0;
    if (p.Int(0x300C, &v)) g1.org.x = static_cast<float>(v / 100.0);
    if (p.Int(0x300D, &v)) g1.org.y = static_cast<float>(-v / 100.0);
    if (p.Int(0x300E, &v)) g1.org.z = static_cast<float>(-v / 100.0);
  }
  if (!p.Number(0x300F, "table position:", [&](int v) { g4.table_position = static_cast<float>(v / 100.0); }))
    return 0;
  std::string s;
  if (p.Has(0x301A)) {
    if (!p.Str(0x301A, &s)) return 0;
    p.Dump("Label Top:", s);
    // Compared with the vertical direction as it stands on the record, which 0x300B has already
    // set when present in this block.
    Check_Label(owner, s, g1.orient_v);
  }
  if (p.Has(0x301B)) {
    if (!p.Str(0x301B, &s)) return 0;
    p.Dump("Label Right:", s);
  }
  // Each keyword adds its own bit wherever it appears in the text: a description holding both COR
  // and OBL gives 12.
  if (p.Has(0x301C)) {
    if (!p.Str(0x301C, &s)) return 0;
    p.Dump("desc:", s);
    r->scan_type = 0;
    if (s.find("TRA") != std::string::npos) r->scan_type += 1;
    if (s.find("SAG") != std::string::npos) r->scan_type += 2;
    if (s.find("COR") != std::string::npos) r->scan_type += 4;
    if (s.find("OBL") != std::string::npos) r->scan_type += 8;
  }
  // Raw ints narrowed to 16 bits; a width left at zero keeps *frame from advancing at the end.
  if (!p.Number(0x3100, "Resolution X:", [&](int v) { r->x = static_cast<uint16_t>(v); })) return 0;
  if (!p.Number(0x3120, "Resolution Y:", [&](int v) { r->y = static_cast<uint16_t>(v); })) return 0;
  if (!p.Number(0x3140, "Field Of View X:", [&](int v) { g1.dim.x = static_cast<float>(v / 100.0); })) return 0;
  if (!p.Number(0x3160, "Field Of View Y:", [&](int v) { g1.dim.y = static_cast<float>(v / 100.0); })) return 0;
  // One date triple sets study, series and image dates alike; 0x00B7 and 0x00BA below override the
  // study date and time because they are applied later.
  if (p.Has(0x0002)) {
    if (!p.Triple(0x0002, d)) return 0;
    for (Date_Record* date : {&g1.study_date, &g1.series_date, &g1.image_date}) Vald_Date_Set(date, d[0], d[1], d[2]);
  }
  if (p.Has(0x0005)) {
    int32_t h = 0, m = 0;
    // Hours from 0x0005 and minutes from 0x0006; seconds are zero.
    if (!p.Int(0x0005, &h) || !p.Int(0x0006, &m)) return 0;
    for (Time_Record* t : {&g1.study_time, &g1.series_time, &g1.image_time}) Vald_Time_Set(t, h, m, 0);
  }
  if (p.Has(0x00B7)) {
    if (!p.Triple(0x00B7, d)) return 0;
    Vald_Date_Set(&g1.study_date, d[0], d[1], d[2]);
  }
  if (p.Has(0x00BA)) {
    if (!p.Triple(0x00BA, d)) return 0;
    Vald_Time_Set(&g1.study_time, d[0], d[1], d[2]);
  }
  if (p.Has(0x008F)) {
    if (!p.Str(0x008F, &s)) return 0;
    p.Dump("Code:", s);
    // Only the last eight characters are kept: a 12-character code loses its first four.
    const std::string id = s.size() > 8 ? s.substr(s.size() - 8) : s;
    if (!Record_Text_Replace(owner, &g1.study_ID, id.c_str(), "ima->g1.study_ID", __LINE__, kSource)) return 0;
  }
  // The pixel entry's value word is the pixel offset in the file; its size is only dumped. Only
  // blocks with pixels raise the series' image count, and the dumped indices are 0-based.
  if (p.Has(0x6000)) {
    const IIF_Tail_Entry& e = table[0x6000];
    Error_Fct(owner, Dump_Kind, "============= Image[%d][%d]: %08x bytes at %08X =======================",
              static_cast<int>(series) - 1, image - 1, e.size, e.value);
    r->ima_offset = e.value;
    if (count) ++*count;
  }
  // A block that leaves the width at zero does not advance, so the next block is decoded into the
  // same record.
  if (r->x != 0) ++*frame;
  return 1;
}

// Reads one block of `lines` lines into the shared IIF_Tail_Table, decodes it, then follows the
// 6-byte trailer to the next block. Any bounds, code or decode failure returns 0 and leaves the
// records decoded so far in the list.
int IIF_Tail_Read(HWND owner, const IIF_Buffer& buf, int pos, int lines, int* frame, Image_Header_List* list) {
  for (;;) {
    Error_Fct(owner, KIND_TRACE1, "in IIF_Tail_Read()");
    // Every entry is cleared per block so a code from one frame never leaks into the next; within
    // a block a repeated code overwrites the earlier line.
    for (IIF_Tail_Entry& e : IIF_Tail_Table) e = IIF_Tail_Entry{};
    IIF_Tail_Stool(owner, KIND_TRACE3, 0, IIF_Tail_Table, buf);
    for (int i = 0; i < lines; ++i) {
      // A line count that runs past the end of the buffer stops the walk with a warning.
      if (pos < 0 || pos >= buf.size - kLine) {
        Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " End of file encountered while reading IIF data!");
        return 0;
      }
      const uint8_t* l = buf.data + pos;
      const uint16_t code = Swab_Get_UShort(0, l);
      // Codes index the table directly, so any code of 0x6100 or above is refused.
      if (code >= kIIF_Codes) {
        Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Invalid data code while reading IIF data (pos:%08X)!", pos);
        return 0;
      }
      IIF_Tail_Entry& e = IIF_Tail_Table[code];
      e.defined = 1;
      e.type = Swab_Get_UShort(0, l + 2);
      e.size = Swab_Get_UShort(0, l + 4);
      e.value = Swab_Get_Int(0, l + 8);
      IIF_Tail_Stool(owner, KIND_TRACE3, code, IIF_Tail_Table, buf);
      pos += kLine;
    }
    // After the block, every defined entry is dumped at the second trace kind in code order.
    IIF_Tail_Stool(owner, KIND_TRACE2, 0, IIF_Tail_Table, buf);
    for (int code = 1; code < kIIF_Codes; ++code)
      if (IIF_Tail_Table[code].defined) IIF_Tail_Stool(owner, KIND_TRACE2, code, IIF_Tail_Table, buf);
    if (!IIF_Tail_Parse(owner, buf, IIF_Tail_Table, frame, list)) return 0;
    // The trailer must lie inside the file.
    if (pos < 0 || static_cast<int64_t>(pos) + 6 > buf.size) {
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " End of file encountered while reading IIF data!");
      return 0;
    }
    const uint16_t next = Swab_Get_UShort(0, buf.data + pos);
    // A next word of zero ends the chain normally; any other value means another block follows.
    if (next == 0) return 1;
    // The frame number is only dumped; the record index comes from *frame.
    const uint16_t frame_no = Swab_Get_UShort(0, buf.data + pos + 2);
    lines = Swab_Get_UShort(0, buf.data + pos + 4);
    const std::string rule(81, '=');
    Error_Fct(owner, Dump_Kind, "%s", rule.c_str());
    Error_Fct(owner, Dump_Kind, "Next: --- next:%04X  nb_frame:%d  nb_lines:%d", next, frame_no, lines);
    Error_Fct(owner, Dump_Kind, "%s", rule.c_str());
    pos += 6;
  }
}

// Presets list[0], reads the input whole, walks the tail and post-processes every record; on
// failure the list is freed and null is returned. The globals are reset first because they outlive
// each call.
Image_Header_List Picker_IIF_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Picker_IIF_Read_Header()");
  IIF_Flip_Head_Feet = IIF_Flip_Ante_Post = 0;
  memset(IIF_Series_Images, 0, sizeof IIF_Series_Images);
  // The step depends on this file's name alone.
  IIF_Series_Step = 1;
  auto fail = [&]() -> Image_Header_List {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  };
  Image_Header* ima = list[0];
  ima->modality = MODALITY_MR;
  ima->g3.patient_position = 2;
  ima->g3.patient_entry = 0x10;
  ima->z = ima->t = 1;
  ima->x = ima->y = 0;
  ima->g2.pix_store = 8;
  ima->g2.pix_swap = 0;
  ima->ima_offset = 0;
  ima->g1.image_num = ima->g1.series_num = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Picker", "ima->g4.manufacturer", __LINE__, kSource))
    return fail();
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;

  // Only a file input takes a series number from its name. Example: a name "exam23b" loses the
  // "b", and its last digit run 23 becomes series 23 with step 50; a run of 0 or of 50 and above
  // leaves series 1 and step 1.
  if (ima->input_type == INPUT_FILE) {
    std::string name = Path_Split(ima->input).name;
    while (!name.empty() && !isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
    size_t b = name.size();
    while (b > 0 && isdigit(static_cast<unsigned char>(name[b - 1]))) --b;
    // The run's value, leading zeros and all; a run too long for an int is
    // out of range like any other large number.
    int n = 0;
    const char* first = name.data() + b;
    const char* last = name.data() + name.size();
    if (first == last || std::from_chars(first, last, n).ec != std::errc()) n = 0;
    if (n >= 1 && n < 50) {
      IIF_Series_Step = 50;
      ima->g1.series_num = static_cast<uint32_t>(n);
    }
  }
  // Set before the tail walk, since IIF_Tail_Parse numbers pilot and normal series from it.
  File_Series = ima->g1.series_num;
  std::vector<uint8_t> bytes;
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Read_All(&bytes, __LINE__)) return fail();
  }
  // Points into `bytes`, which outlives the whole walk.
  IIF_Buffer buf{static_cast<int>(bytes.size()), bytes.data()};
  // The 32-bit word at offset 4 gives the tail's offset; there a 16-bit line count precedes the
  // first line, whose code must be 0x008F.
  const int tail = buf.size >= 8 ? Swab_Get_Int(0, buf.data + 4) : -1;
  int first = -1, lines = 0;
  // The count and the code must lie inside the buffer; otherwise the tail is searched for.
  if (tail >= 0 && static_cast<int64_t>(tail) + 4 <= buf.size && Swab_Get_UShort(0, buf.data + tail + 2) == 0x008F) {
    first = tail + 2;
    lines = Swab_Get_UShort(0, buf.data + tail);
  } else {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " There is a problem with this file!");
    Error_Fct(owner, Warning_Kind, "We will attempt to read it, but it may not work...");
    static const uint8_t kHead[] = {0x8F, 0x00, 0x02, 0x00};
    static const uint8_t kTail[] = {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};
    // Scanning backward from the last place a full line can start, the match nearest the end wins:
    // a line starting with kHead whose bytes from the sixth on equal kTail. The scan stops at 2 so
    // the line count two bytes before a match exists.
    for (int i = buf.size - kLine; i >= 2; --i) {
      if (memcmp(buf.data + i, kHead, 4) == 0 && memcmp(buf.data + i + 5, kTail, 7) == 0) {
        first = i;
        break;
      }
    }
    if (first < 0) {
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Failed to locate IIF tail tables");
      return fail();
    }
    lines = Swab_Get_UShort(0, buf.data + first - 2);
    Error_Fct(owner, Dump_Kind, "Tail id moved from %08X to %08X  " MK_BLUE "%d" MK_BLACK " lines",
              static_cast<uint32_t>(tail), first - 2, lines);
  }
  // The walk's result is not checked: records decoded before a failure are returned.
  int frame = 0;
  IIF_Tail_Read(owner, buf, first, lines, &frame, &list);
  int count = 0;
  while (list[count]) ++count;
  // The list is null-terminated. When both flags are set, x is negated twice and keeps its sign
  // while y and z are negated, for the direction vectors and origin alike.
  for (int i = 0; i < count; ++i) {
    Image_Group_1& g1 = list[i]->g1;
    if (IIF_Flip_Head_Feet) {
      for (Vect* v : {&g1.orient_v, &g1.orient_h, &g1.org}) v->x = -v->x, v->z = -v->z;
      list[i]->g3.patient_entry = 0x20;
    }
    if (IIF_Flip_Ante_Post) {
      for (Vect* v : {&g1.orient_v, &g1.orient_h, &g1.org}) v->x = -v->x, v->y = -v->y;
      list[i]->g3.patient_position = 2;
    }
  }
  // Later records get the first record's file_data.
  for (int i = 1; i < count; ++i)
    if (!Record_Text_Replace(owner, &list[i]->file_data, list[0]->file_data, "ima_list[i]->file_data", __LINE__,
                             kSource))
      return fail();
  return list;
}
