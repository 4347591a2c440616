// Varian FDF images: a text header of typed declarations ("float rank = 2;")
// ended by a form feed and a NUL, then the pixels of one image (2-D) or of a
// stack of slices (3-D). The parameter files of the acquisition and the rules
// bindings are read first (varian_procpar.cpp). 2-D pixels are read by the
// generic reader; 3-D slices by Varian_Read_Image, which reorders them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/open/text_header.h"
#include "convert/readers/open/varian.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/path.h"
#include "util/person_name.h"
#include "util/program.h"
#include "util/text.h"
#include "util/text_markup.h"
#include "util/vect.h"

// Varian_Parse_FDF and Varian_Clean_Value are declared ahead because Parse_Line and Cleaned, in
// the unnamed namespace below, call them before their definitions.
int Varian_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);
int Varian_Parse_FDF(HWND owner, Image_Header* ima, char* line);
void Varian_Clean_Value(char* text);

namespace {

constexpr const char* kSource = "local_Varian";
// Header lines are read with this limit, and the dump text in Varian_Parse_FDF is sized from it
// with 64 bytes to spare for the format.
constexpr int kLineBuffer = 2048;  // 2047 characters a line

// The header being read: a 3-D file (rank 3), and the geometry declarations
// met so far (millimetres per unit, origin, image centre). Set anew for every
// header, so that a file never takes another file's geometry.
int varian_3d = 0;
// File-level state shared across the lines of one header: Varian_Read_Header resets it before each
// header, and the parse methods read it, so declarations act in file order. The scale starts at 0,
// so a span, roi, origin or location met before an abscissa with a known unit comes out as 0
// millimetres. Two headers read at the same time would share it.
Vect fdf_scale, fdf_origin, fdf_location;

// A copy of the value in which every character other than letters, digits, '-' and '.' becomes a
// blank: "{256,128};" becomes " 256 128  ", ready to split into words.
std::string Cleaned(const std::string& value) {
  std::string s = value;
  Varian_Clean_Value(s.data());
  return s;
}

std::vector<std::string> Words(const std::string& cleaned) { return Text_Header_Tokens(cleaned, " ", false); }

// Each word of the cleaned value is read with atof; a word that is not a number (a unit such as
// "cm") gives 0, so callers check the count of numbers, not their content.
std::vector<double> Numbers(const std::string& value) {
  std::vector<double> n;
  for (const std::string& w : Words(Cleaned(value))) n.push_back(atof(w.c_str()));
  return n;
}

// Clamps to the uint16_t range before the cast, which would otherwise be undefined for
// out-of-range doubles: -3 gives 0, 70000 gives 65535, and NaN and both infinities give 0.
uint16_t U16(double v) { return static_cast<uint16_t>(v < 0 || !std::isfinite(v) ? 0 : v > 65535 ? 65535 : v); }

// The value less a final ';', trimmed and unquoted.
std::string Plain_Value(const std::string& value) {
  // Str_Trim and Str_Strip_Quotes edit the characters in place, so each is followed by a resize to
  // the new NUL; without it the string would keep its old length. Example: ` "head" ;` is trimmed,
  // loses the ';', is trimmed again and is unquoted to `head`.
  std::string s = value;
  Str_Trim(s.data());
  s.resize(strlen(s.c_str()));
  if (!s.empty() && s.back() == ';') s.pop_back();
  Str_Trim(s.data());
  Str_Strip_Quotes(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// Millimetres per unit of a unit word, or the factor it leaves.
float Unit(const std::string& word, float factor) {
  // Only the first two letters are compared, so "inch" and "in" both give 25.3998 and "cm" gives
  // 10; any other word, "s" for instance, keeps the scale the axis already had.
  if (word.compare(0, 2, "in") == 0) return 25.3998f;
  if (word.compare(0, 2, "cm") == 0) return 10;
  if (word.compare(0, 2, "mm") == 0) return 1;
  return factor;
}

// Both helpers set the fourth component to 0, whatever the inputs hold.
Vect Scaled(const Vect& v, float f) { return {v.x * f, v.y * f, v.z * f, 0}; }
Vect Sum(const Vect& a, const Vect& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0}; }

// Built afresh for each declaration by Varian_Parse_FDF; it keeps no state of its own, because all
// cross-line state lives in varian_3d and the fdf_ vectors.
struct FDF_Parse {
  HWND owner;
  Image_Header* ima;

  // The x and y extents of a span or roi declaration.
  void Extents(double a, double b) {
    // 3-D files give their axes the other way round. A span {12.8, 25.6} with x and y scales of 10
    // gives dim.x 128 and dim.y 256 in 2-D, and the reverse in 3-D, matching the swap in Matrix
    // and the transposition in Varian_Read_Image.
    Vect& dim = ima->g1.dim;
    if (varian_3d) {
      dim.x = static_cast<float>(b * fdf_scale.y);
      dim.y = static_cast<float>(a * fdf_scale.x);
    } else {
      dim.x = static_cast<float>(a * fdf_scale.x);
      dim.y = static_cast<float>(b * fdf_scale.y);
    }
  }
  void Matrix(const std::string& value);
  void Storage(const std::string& value);
  void Abscissa(const std::string& value);
  void Orientation(const std::vector<double>& o);
  // Acts on a declaration; false after an allocation failure. `acted` tells
  // whether the name was acted on, `dump` whether the line is dumped.
  bool Apply(const std::string& name, const std::string& value, bool* acted, bool* dump);
};

void FDF_Parse::Matrix(const std::string& value) {
  // Matrix {128, 64, 32} in a rank-3 file gives x 64, y 128, z 32; in a rank-2 file it gives x
  // 128, y 64. The rank declaration must therefore come before the matrix. With fewer than two
  // numbers the error is reported and x, y, z and t keep their values.
  const std::string cleaned = Cleaned(value);
  std::vector<std::string> w = Words(cleaned);
  if (w.size() > 4) w.resize(4);  // up to four numbers: the first four
  if (w.size() < 2) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Problem with matrix dimentions: %s", cleaned.c_str());
    return;
  }
  const uint16_t a = U16(atof(w[0].c_str())), b = U16(atof(w[1].c_str()));
  ima->x = varian_3d ? b : a;
  ima->y = varian_3d ? a : b;
  // A third number is z and a fourth is t; those that are absent keep the defaults of 1 set by
  // Varian_Read_Header.
  if (w.size() >= 3) ima->z = U16(atof(w[2].c_str()));
  if (w.size() == 4) ima->t = U16(atof(w[3].c_str()));
}

void FDF_Parse::Storage(const std::string& value) {
  struct Kind {
    const char* word;
    uint16_t bits;
    uint8_t type, unsigned_type, config;
  };
  // Table order decides ties: the first table word found in the value wins. "unsigned" changes the
  // type only below 32 bits, so "unsigned int" stays PIX_INT32, signed. pix_swap is set to 1 here,
  // so a bigendian declaration takes effect only when it comes after storage.
  static const Kind kKinds[] = {{"float", 32, PIX_FLOAT_IEEE, PIX_FLOAT_IEEE, 1},
                                {"int", 32, PIX_INT32, PIX_INT32, 0},
                                {"short", 16, PIX_INT16, PIX_UINT16, 0},
                                {"char", 8, PIX_INT8, PIX_UINT8, 0}};
  Image_Group_2& g2 = ima->g2;
  const bool is_unsigned = value.find("unsigned") != std::string::npos;
  for (const Kind& k : kKinds) {
    if (value.find(k.word) == std::string::npos) continue;
    const bool u = is_unsigned && k.bits < 32;
    g2.pix_store = g2.pix_size = k.bits;
    g2.pix_type = u ? k.unsigned_type : k.type;
    g2.pix_sign = u ? 0 : 1;
    g2.pix_config = k.config;
    g2.pix_high_bit = static_cast<uint8_t>(k.bits - 1);
    g2.pix_swap = 1;
    ima->flags |= IMA_BYTE_ORDER_KNOWN;
    return;
  }
  // An unknown storage word leaves every pixel field as it was.
  Error_Fct(owner, Error_Kind, MK_ERROR "unsupported pixel size (%s) in Varian header",
            value.c_str());
}

void FDF_Parse::Abscissa(const std::string& value) {
  // The unit words apply to x, then y, then z. A leading cm sets z to 10 even when it is the only
  // word; with fewer than two words nothing else changes. Example: "{cm,cm}" gives 10 mm per unit
  // for x, y and z.
  std::vector<std::string> u = Words(Cleaned(value));
  if (u.size() > 4) u.resize(4);  // up to four words: the first four
  if (!u.empty() && u[0].compare(0, 2, "cm") == 0) fdf_scale.z = 10;
  if (u.size() < 2) return;
  if (u.size() >= 3) fdf_scale.z = Unit(u[2], fdf_scale.z);
  fdf_scale.y = Unit(u[1], fdf_scale.y);
  fdf_scale.x = Unit(u[0], fdf_scale.x);
}

void FDF_Parse::Orientation(const std::vector<double>& o) {
  // Only the first six direction cosines are used. In 3-D the row vector is the second triple with
  // x and y exchanged, and the column vector is the first triple with x and y exchanged and
  // negated; in 2-D each triple has its y and z negated.
  auto f = [&](size_t i) { return static_cast<float>(o[i]); };
  Vect h, v;
  if (varian_3d) {
    h = {f(4), f(3), f(5), 0};
    v = {-f(1), -f(0), -f(2), 0};
  } else {
    h = {f(0), -f(1), -f(2), 0};
    v = {f(3), -f(4), -f(5), 0};
  }
  const Image_Group_3& g3 = ima->g3;
  // The patient codes come from position1 and position2, set by the parameter files or by this
  // header; only the values in place when the orientation line is parsed count. Feet first (32)
  // mirrors x and z, and prone (2) mirrors x and y.
  for (Vect* d : {&h, &v}) {
    if (g3.patient_entry == 32) d->x = -d->x, d->z = -d->z;
    if (g3.patient_position == 2) d->x = -d->x, d->y = -d->y;
    // Decubitus: the directions turn a quarter within the row/column plane.
    if (g3.patient_position == 3) *d = {d->y, -d->x, d->z, 0};
    if (g3.patient_position == 4) *d = {-d->y, d->x, d->z, 0};
  }
  Image_Group_1& g1 = ima->g1;
  g1.orient_h = h;
  g1.orient_v = v;
  // orient_n is the cross product h × v, the slice normal.
  g1.orient_n = {h.y * v.z - v.y * h.z, h.z * v.x - v.z * h.x, v.y * h.x - h.y * v.x, 0};
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  Vect org{0, 0, 0, 0};
  // With no location (all zero), the origin is placed from origin minus the full extent; otherwise
  // it is placed from location minus half the extent. Example in 2-D: location {1, 2, 0} cm, scale
  // 10, dim 256 × 128 × 0 gives org = h·(10 − 128) + v·(20 − 64). Both cases use the origin,
  // location and dim as they stand at this line, so declarations after orientation do not move the
  // origin.
  if (fdf_location.x == 0 && fdf_location.y == 0 && fdf_location.z == 0) {
    org = Sum(org, Scaled(h, fdf_origin.x - g1.dim.x));
    org = Sum(org, Scaled(v, fdf_origin.y - g1.dim.y));
    org = Sum(org, Scaled(g1.orient_n, fdf_origin.z));
  } else {
    org = Sum(org, Scaled(h, fdf_location.x - 0.5f * g1.dim.x));
    org = Sum(org, Scaled(v, fdf_location.y - 0.5f * g1.dim.y));
    org = Sum(org, Scaled(g1.orient_n, fdf_location.z - 0.5f * g1.dim.z));
  }
  g1.org = org;
}

bool FDF_Parse::Apply(const std::string& name, const std::string& value, bool* acted, bool* dump) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  Image_MR& mr = ima->g4.mr;
  const char* v = value.c_str();
  const std::vector<double> n = Numbers(value);
  *acted = true;
  *dump = true;
  // Names are compared exactly, case included. When a branch condition carries a guard, such as a
  // field already being filled, a failing guard falls through to the last branch and the line is
  // dumped unmarked; a failing count check inside a branch still counts as acted.
  if (name == "rank") {
    if (atoi(v) == 3) varian_3d = 1;
  } else if (name == "matrix") {
    Matrix(value);
  } else if (name == "bits") {
    // bits is applied without a dump line; whichever of bits and storage comes later decides the
    // sizes.
    const int bits = atoi(v);
    g2.pix_store = g2.pix_size = static_cast<uint16_t>(bits);
    g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
    *dump = false;
  } else if (name == "storage") {
    Storage(value);
  } else if (name == "abscissa") {
    Abscissa(value);
  } else if (name == "bigendian") {
    g2.pix_swap = atoi(v) != 0 ? 1 : 0;
  } else if (name == "span") {
    // The third number of a span is scaled by the z unit; the fourth, t, is taken unscaled.
    const size_t count = std::min<size_t>(n.size(), 4);  // up to four numbers: the first four
    if (count >= 3) g1.dim.z = static_cast<float>(n[2] * fdf_scale.z);
    if (count == 4) g1.dim.t = static_cast<float>(n[3]);
    if (count >= 2) Extents(n[0], n[1]);
  } else if (name == "roi") {
    // roi needs exactly three numbers, and its third goes to size.z, not dim.z.
    if (n.size() == 3) {
      Extents(n[0], n[1]);
      g1.size.z = static_cast<float>(n[2] * fdf_scale.z);
    }
  } else if (name == "origin") {
    if (n.size() == 2 || n.size() == 3) {
      // In 3-D the two in-plane numbers are exchanged and negated, matching the axis swap of
      // Matrix and Extents; origin z is set only when a third number is given.
      fdf_origin.x = static_cast<float>(varian_3d ? -(n[1] * fdf_scale.y) : n[0] * fdf_scale.x);
      fdf_origin.y = static_cast<float>(varian_3d ? -(n[0] * fdf_scale.x) : n[1] * fdf_scale.y);
      if (n.size() == 3) fdf_origin.z = static_cast<float>(n[2] * fdf_scale.z);
    }
  } else if (name == "location") {
    // location is kept only when it has exactly three numbers. Only Orientation reads it, and
    // Orientation prefers it to origin when any component is non-zero.
    if (n.size() == 3) {
      const float z = static_cast<float>(n[2] * fdf_scale.z);
      if (varian_3d)
        fdf_location = {static_cast<float>(-(n[1] * fdf_scale.x)), static_cast<float>(-(n[0] * fdf_scale.y)), z, 0};
      else
        fdf_location = {static_cast<float>(n[0] * fdf_scale.x), static_cast<float>(n[1] * fdf_scale.y), z, 0};
    }
  } else if (name == "orientation") {
    if (n.size() >= 6) Orientation(n);
  } else if (name == "slice_no") {
    // slice_no is taken as it is, while display_order counts from 0 and gets 1 added; whichever of
    // the two comes later sets image_num.
    g1.image_num = static_cast<uint32_t>(atoi(v));
  } else if (name == "display_order") {
    g1.image_num = static_cast<uint32_t>(atoi(v) + 1);
  } else if (name == "slices") {
    g1.nb_images_acq = static_cast<uint16_t>(atoi(v));
  } else if (name == "echoes") {
    mr.echo_train = static_cast<uint16_t>(atoi(v));
  } else if (name == "echo_no") {
    mr.echo_number = static_cast<uint16_t>(atoi(v));
  } else if (name == "nucleus" && Record_Text_Empty(mr.imaging_nucleus)) {
    const std::vector<std::string> w = Words(Cleaned(value));
    if (!w.empty())
      return Record_Text_Replace(owner, &mr.imaging_nucleus, w[0].c_str(), "ima->g4.mr.imaging_nucleus", __LINE__,
                                 kSource);
  } else if (name == "nucfreq") {
    if (!n.empty()) mr.frequency = static_cast<float>(n[0]);
  } else if (name == "TE") {
    mr.te = static_cast<float>(atof(v));
  } else if (name == "TR") {
    mr.tr = static_cast<float>(atof(v));
  } else if (name == "TI") {
    mr.ti = static_cast<float>(atof(v));
  } else if (name == "sequence" && Record_Text_Empty(mr.pulse_seq)) {
    const std::vector<std::string> w = Words(Cleaned(value));
    if (!w.empty())
      return Record_Text_Replace(owner, &mr.pulse_seq, w[0].c_str(), "ima->g4.mr.pulse_seq", __LINE__, kSource);
  } else if (name == "studyid" && Record_Text_Empty(g1.study_ID) && !Plain_Value(value).empty()) {
    // A false result from Record_Text_Replace comes straight back through Varian_Parse_FDF and
    // stops the header read; the line is then not dumped.
    return Record_Text_Replace(owner, &g1.study_ID, Plain_Value(value).c_str(), "ima->g1.study_ID", __LINE__,
                               kSource);
  } else if (name == "file" && ima->g3.patient_name.nb_part == 0) {
    // When no patient name is set yet, one is built from the base name of the file value, without
    // its folder and extension.
    const std::string base = Path_Split(Plain_Value(value).c_str()).name;
    return Make_Vald_Name_From_Str(&ima->g3.patient_name, base.c_str(), 0) != 0;
  } else if (name == "position1") {
    // FDF writers quote the value: it is compared without its quotes.
    const std::string p = Plain_Value(value);
    // These are the same codes that Procpar_Parse::Apply sets from the parameter files; the FDF
    // header is read after those files, so its values replace theirs.
    if (p.compare(0, 4, "head") == 0) ima->g3.patient_entry = 16;
    if (p.compare(0, 4, "feet") == 0) ima->g3.patient_entry = 32;
  } else if (name == "position2") {
    const std::string p = Plain_Value(value);
    if (p.compare(0, 4, "supi") == 0) ima->g3.patient_position = 1;
    if (p.compare(0, 4, "pron") == 0) ima->g3.patient_position = 2;
    if (p.compare(0, 4, "left") == 0) ima->g3.patient_position = 3;
    if (p.compare(0, 4, "righ") == 0) ima->g3.patient_position = 4;
  } else {
    *acted = false;
  }
  return true;
}

// Cuts a header line at its first '#', dumping the comment, and parses it.
int Parse_Line(HWND owner, Image_Header* ima, std::string line) {
  // Text after a NUL in the buffer is dropped first, so a '#' behind the NUL is not seen. A
  // comment is dumped, '#' included, only when something follows the '#'.
  line.resize(strlen(line.c_str()));  // a NUL ends the line's text
  const size_t hash = line.find('#');
  if (hash != std::string::npos) {
    if (hash + 1 < line.size()) Error_Fct(owner, Dump_Kind, "%s", line.c_str() + hash);
    line.resize(hash);
  }
  return Varian_Parse_FDF(owner, ima, line.data());
}

}  // namespace

// Works in place on the NUL-terminated text; each byte is cast to unsigned char so that isalnum
// gets a valid argument for high-bit characters.
void Varian_Clean_Value(char* text) {
  for (char* p = text; *p; ++p)
    if (!isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '.') *p = ' ';
}

int Varian_Parse_FDF(HWND owner, Image_Header* ima, char* line) {
  // A line without '=' (blank, or a comment that was cut away) is ignored and counts as a success.
  const char* equals = strchr(line, '=');
  if (!equals) return 1;
  const std::string declaration(line, static_cast<size_t>(equals - line));
  const std::string value = equals + 1;
  // The second word of the declaration is the name: "float  rank " gives rank, "char  *file" gives
  // file, and "float matrix[]" gives matrix once its last two characters are dropped. A one-word
  // declaration gives an empty name, which matches no branch.
  const std::vector<std::string> words = Text_Header_Tokens(declaration, " \t", false);
  std::string name = words.size() > 1 ? words[1] : "";
  if (!name.empty() && name.back() == ']') name.resize(name.size() >= 2 ? name.size() - 2 : 0);
  if (!name.empty() && name[0] == '*') name.erase(0, 1);

  // Bindings see the raw value before Apply does, and an empty value skips them; their failure, an
  // allocation failure, ends the header read with 0.
  if (!value.empty() && !Varian_Apply_Bindings(owner, name, name, value.c_str(), value.c_str(), true)) return 0;
  bool acted = false, dump = true;
  FDF_Parse parse{owner, ima};
  if (!parse.Apply(name, value, &acted, &dump)) return 0;
  // Lines marked '*' were acted on. The declaration is right-aligned in 25 columns, and the text
  // is cut to the buffer if it is longer.
  if (dump) {
    char text[kLineBuffer + 64];
    snprintf(text, sizeof text, "%25s = %s", declaration.c_str(), value.c_str());
    Error_Fct(owner, Dump_Kind, acted ? "*    %s" : "     %s", text);
  }
  return 1;
}

int Varian_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Varian_Read_Header_2()");
  ima->g2.pix_plane = 1;
  Error_Fct(owner, Dump_Kind, "------ ------ Varian Header ------ ------");
  std::string line;
  for (;;) {
    // Each call yields one line and the way it ended; lines are parsed until the form feed that
    // ends the text part.
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, kLineBuffer, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) return 0;
    // If the input ends before the form feed, the pixels cannot be located, so this is reported as
    // a read failure.
    if (end == Reader_Input::LINE_INPUT_END) {
      Conv_Report_Read_Failure(owner, kSource, __LINE__, in.Name().c_str(), 0, 1, 0);
      return 0;
    }
    // The text of the line ended by the form feed is kept in line and parsed at the end, once the
    // NUL has been found.
    if (end == Reader_Input::LINE_FORM_FEED) break;
    if (!Parse_Line(owner, ima, line)) return 0;
  }
  // After the form feed: line feeds and blanks up to the NUL that ends the
  // header; the pixels begin behind it.
  for (;;) {
    // A negative byte means the end of input or a failed read; the end is reported here only when
    // the input has not failed.
    const int c = in.Get_Byte(__LINE__);
    if (c < 0) {
      if (!in.Failed()) Conv_Report_Read_Failure(owner, kSource, __LINE__, in.Name().c_str(), 0, 1, 0);
      return 0;
    }
    if (c == '\n' || c == ' ') continue;
    // Any other byte also ends the skip: it is reported as an error but consumed, and the pixels
    // are taken to start right after it.
    if (c != 0)
      Error_Fct(owner, Error_Kind, MK_ERROR "last header char is not NULL (%02x)", c);
    break;
  }
  // Parsing the form-feed line reads nothing more from the input, so the caller's Tell still
  // points at the first pixel byte.
  return Parse_Line(owner, ima, line);
}

int Varian_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Varian_Read_Header()");
  ima->modality = MODALITY_MR;
  ima->z = ima->t = 1;
  // Defaults before any parsing: one MR image, and pix_swap 1, the value that a nonzero bigendian
  // declaration also gives; storage and bigendian declarations may change them.
  ima->g2.pix_swap = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Varian", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  // The shared parse state is reset before the rules and parameter files are read, so nothing
  // carries over from the previous file.
  varian_3d = 0;
  fdf_scale = fdf_origin = fdf_location = Vect{0, 0, 0, 0};

  // The rules file of each folder is read when present. Varian_Read_Rules replaces a slot's
  // binding, so the second file wins for a variable that both name. The folder string is joined to
  // the file name with no separator added.
  for (const char* folder : {Inst_Path, Application_Path})
    if (folder && *folder) Varian_Read_Rules(owner, (std::string(folder) + "Varian_rules.txt").c_str());

  // The study's parameters in the folder above, the acquisition's beside.
  struct Companion {
    const char* file;
    const char* name;
  };
  // studypar is read before procpar. Text fields are filled only while empty, so studypar's texts
  // win, while fields set unconditionally (orient, time_run, position, birthday, age, gender) end
  // with procpar's value.
  for (const Companion& c : {Companion{"../studypar", "studypar"}, Companion{"procpar", "procpar"}}) {
    const std::string path = Reader_Companion(ima, c.file);
    // An empty companion path skips that file, but a companion that is found and will not open
    // fails the whole header, after the bindings are released.
    if (path.empty()) continue;
    const bool procpar = c.file[0] == 'p';
    if (procpar) Error_Fct(owner, KIND_TRACE3, "Readin procpar: \"%s\"...", path.c_str());
    Reader_Input companion(owner, kSource);
    if (!companion.Open_File(path.c_str(), __LINE__)) {
      Varian_Clear_Bindings();
      return 0;
    }
    Varian_Read_Procpar(owner, c.name, companion, ima);
    companion.Close();
    if (procpar) Error_Fct(owner, KIND_TRACE3, "Readin procpar: Done");
  }

  Reader_Input in(owner, kSource);
  // The parse runs only if the open succeeds. Tell is taken before Close in either case, and the
  // bindings are cleared on every path from here on.
  const bool ok = in.Open(ima, __LINE__) && Varian_Read_Header_2(owner, in, ima);
  const int64_t end = in.Tell();
  in.Close();
  Varian_Clear_Bindings();
  if (!ok) return 0;
  // A rank-3 file is marked with compression 1; 2-D records keep the value they had.
  if (varian_3d) ima->g2.compression = 1;
  ima->ima_offset = static_cast<int32_t>(end);
  // The header answers z, the count of images: 1 unless matrix gave a third number.
  return ima->z;
}

int Varian_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Varian_Read_Image()");
  // Pixels must be whole bytes, 1 to 8 of them: 16 bits gives 2, while 12 bits or a pix_store of 0
  // is refused.
  const int64_t bytes = ima->g2.pix_store / 8;
  if (ima->g2.pix_store % 8 || bytes < 1 || bytes > 8) {
    Error_Fct(owner, Error_Kind, MK_ERROR "unsupported pixel size (" MK_BLUE "%d bits" MK_BLACK ") in Varian header",
              ima->g2.pix_store);
    return 0;
  }
  // Sizes are computed in 64 bits: x 256, y 256, 2 bytes and z 64 give a slice of 131072 bytes and
  // a total of 8388608.
  const int64_t pixels = static_cast<int64_t>(ima->x) * ima->y;
  const int64_t slice = pixels * bytes;
  const int64_t total = slice * ima->z;
  Reader_Input in(owner, kSource);
  // File inputs are reopened through file_data rather than through the record.
  const bool opened = ima->input_type == INPUT_FILE ? in.Open_File(ima->file_data, __LINE__) : in.Open(ima, __LINE__);
  if (!opened) return 0;
  // The slices must lie in the input before anything is allocated.
  if (!in.Seek(ima->ima_offset, __LINE__)) return 0;
  // The remaining length is checked once, so a short input is refused before the buffer is
  // allocated.
  if (in.Remaining() < total) {
    Conv_Report_Read_Failure(owner, kSource, __LINE__, in.Name().c_str(), in.Remaining(), total, 0);
    return 0;
  }
  // The reformatting takes the record's whole raw size (frames of a 4-D
  // matrix beyond the slices read stay 0).
  const int64_t raw = Image_Raw_Size(ima);
  // The buffer holds whichever is larger, the record's raw size or the slices read, and at least
  // one byte; calloc leaves every byte that is not filled at 0.
  const int64_t size = raw > total ? raw : total;
  auto* buffer = static_cast<uint8_t*>(calloc(static_cast<size_t>(size ? size : 1), 1));
  if (!buffer) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->data", size, 1);
    return 0;
  }
  std::vector<uint8_t> source(static_cast<size_t>(slice));
  for (int64_t k = 0; k < ima->z; ++k) {
    // Each slice is sought to its own offset before it is read.
    if (!in.Seek(ima->ima_offset + k * slice, __LINE__) || !in.Read(source.data(), slice, __LINE__)) {
      free(buffer);
      return 0;
    }
    // The slice is transposed and both its axes reversed.
    uint8_t* out = buffer + k * slice;
    // Output pixel (r, c) takes source pixel pixels−1−(c·y + r), so the source is read column by
    // column from its end. With x 3 and y 2 (6 pixels), out (0,0) takes source 5, (0,1) takes
    // source 3, (0,2) takes source 1 and (1,0) takes source 4.
    for (int64_t r = 0; r < ima->y; ++r)
      for (int64_t c = 0; c < ima->x; ++c)
        memcpy(out + (r * ima->x + c) * bytes, source.data() + (pixels - 1 - r - c * ima->y) * bytes,
               static_cast<size_t>(bytes));
  }
  in.Close();
  // Image_Read_Process gets the filled buffer. If it fails, the buffer is freed here; if it
  // succeeds, its result becomes the record's data.
  uint8_t* data = Image_Read_Process(owner, ima, buffer);
  if (!data) {
    free(buffer);
    return 0;
  }
  ima->data = data;
  return 1;
}
