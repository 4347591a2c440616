// IGB files: a text header ("GLI Header") of key:value pairs and labelled
// comments, ended by a form feed, a line budget or the end of the input,
// optionally followed by a table of slice positions, then plain pixels. The
// header reader leaves the end of the header as the pixel data offset.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/text_header.h"
#include "util/person_name.h"
#include "util/text_markup.h"

// Declared with external linkage, ahead of the anonymous namespace, because IGB_Read_Header hands
// it to Text_Header_Read_Volume as the line parser.
int IGB_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);

namespace {

constexpr const char* kSource = "local_IGB";
constexpr int kLineBuffer = 260;  // 259 characters a line
constexpr int kComments = 10;
// Comment takes text.substr(18), so a labelled comment of 18 characters or fewer, marker included,
// has an empty value.
constexpr size_t kValueColumn = 18;  // a labelled comment's value, from the marker

// Parser state that lasts across the lines of one header: the count of comment slots used, whether
// a slice position table follows, and the line budget that applies once a "sup" key is seen.
struct IGB_Parse {
  HWND owner;
  Image_Header* ima;
  int comments = 0;
  bool vect_z = false;
  // Each "sup" value is added to this, so "sup:4" gives 12 lines; the sum is kept in 16 bits and
  // wraps.
  uint16_t budget = 8;  // lines of the header once a "sup" key was seen
  bool sup = false;

  bool Store(char** field, const std::string& text, size_t width, int line, const char* var) {
    return Text_Header_Store(owner, field, text, width, kSource, line, var);
  }
  bool Comment(const std::string& marker_and_text);
  bool Pair(const std::string& key, const std::string& value);
};

// `text` is the comment with its marker in front.
bool IGB_Parse::Comment(const std::string& text) {
  Error_Fct(owner, Dump_Kind, "%s", text.c_str());
  // The label skips the marker and the one character after it, so "* Hospital" yields "Hospital".
  const std::string label = text.size() > 2 ? text.substr(2) : "";
  const std::string value = text.size() > kValueColumn ? text.substr(kValueColumn) : "";
  // Case-insensitive match of the first n characters only; "Patient Name" is tested with 10, so
  // any label starting "Patient Na" matches.
  auto is = [&](const char* name, size_t n) { return strncasecmp(label.c_str(), name, n) == 0; };
  Image_Group_3& g3 = ima->g3;
  if (is("Hospital", 5)) return Store(&g3.hospital_name, value, 40, __LINE__, "ima->g3.hospital_name");
  if (is("Patient Name", 10)) return Make_Vald_Name_From_Fmt(&g3.patient_name, "%40.40s", value.c_str(), 0) != 0;
  if (is("Patient ID", 10)) return Store(&g3.patient_ID, value, 40, __LINE__, "ima->g3.patient_ID");
  if (is("Series number", 10)) {
    ima->g1.series_num = static_cast<uint32_t>(Text_Header_Int(value.c_str()));
    return true;
  }
  if (is("Image number", 10)) {
    ima->g1.image_num = static_cast<uint32_t>(Text_Header_Int(value.c_str()));
    return true;
  }
  if (is("Patient sex", 10)) {
    // Only the value 1 gives 'M'; any other value, a missing one included, gives 'F'.
    g3.patient_sex = Text_Header_Int(value.c_str()) == 1 ? 'M' : 'F';
    return true;
  }
  if (is("Serie descript", 10)) {
    ++comments;  // the slot it passes over stays empty
    return Store(&ima->g1.series_comment, value, 62, __LINE__, "ima->g1.series_comment");
  }
  if (is("anatomical ref", 10))
    return Store(&ima->g4.anatomical_reference, value, 62, __LINE__, "ima->g4.anatomical_reference");
  if (is("scan protocol", 10)) return Store(&ima->g4.scan_protocol, value, 62, __LINE__, "ima->g4.scan_protocol");
  // Past the tenth slot, further unlabelled comments are dropped without error.
  if (comments >= kComments) return true;
  // Only the marker is removed here, so the stored comment keeps its label text; the
  // post-increment moves to the next slot.
  return Store(&g3.comments[comments++], text.substr(1), 80, __LINE__, "ima->g3.comments[num_comment]");
}

// Returns false only for an unsupported pixel type, which ends the header read; unknown keys are
// warned about and reading goes on. The integer and real forms of the value are parsed once,
// whatever the key.
bool IGB_Parse::Pair(const std::string& key, const std::string& value) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  const char* v = value.c_str();
  const int64_t n = Text_Header_Int(v);
  const float r = Text_Header_Real(v);
  // key_<axis>: the component of the vector named by the axis letter.
  auto component = [&](Vect& vect, char c) {
    if (c == 'x') vect.x = r;
    if (c == 'y') vect.y = r;
    if (c == 'z') vect.z = r;
    if (c == 't') vect.t = r;
  };
  // True only when the key is exactly the prefix plus one letter from `axes`: "inc_x" matches,
  // "inc_xy" and "org_t" do not.
  auto axis_key = [&](const char* prefix, const char* axes) {
    const size_t p = strlen(prefix);
    return key.size() == p + 1 && key.compare(0, p, prefix) == 0 && strchr(axes, key[p]);
  };
  auto pixels = [&](int bits, int sign) {
    // Stored and significant bits are equal and the high bit is the top one, so 16 bits gives
    // pix_high_bit 15.
    g2.pix_store = g2.pix_size = static_cast<uint16_t>(bits);
    g2.pix_sign = static_cast<uint8_t>(sign);
    g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
  };
  auto unsupported = [&](const char* kind) {
    Error_Fct(owner, Error_Kind, MK_ERROR "unsupported pixel size (%s) in GLI header", kind);
    return false;
  };
  // Keys accepted without any effect or warning.
  static const char* const kIgnored[] = {"system", "bin",     "num",    "comp",     "lut",      "facteur",  "date",
                                         "id",     "aut",     "systeme", "unites", "unites_x", "unites_y", "unites_z"};

  if (key == "x") {
    ima->x = static_cast<uint16_t>(n);
  } else if (key == "y") {
    ima->y = static_cast<uint16_t>(n);
  } else if (key == "z") {
    ima->z = static_cast<uint16_t>(n);
  } else if (key == "t") {
    ima->t = static_cast<uint16_t>(n);
  } else if (key == "sup") {
    budget = static_cast<uint16_t>(budget + static_cast<uint16_t>(n));
    sup = true;
  } else if (key == "vect_z") {
    vect_z = true;
  } else if (key == "type") {
    // Only the first three letters of the value are compared, so "byte" and "byt" give the same
    // type.
    const std::string w = value.substr(0, 3);
    if (w == "byt" || w == "cha") pixels(8, 0);
    if (w == "sho") pixels(16, 1);
    if (w == "lon") pixels(32, 0);
    if (w == "flo") {
      pixels(32, 0);
      g2.pix_config = 1;  // IEEE floating point
    }
    if (w == "rgb") {
      pixels(8, 0);
      g2.pix_plane = 4;
      g2.pix_config = 0;
      g2.pix_swap = 1;  // the pipeline's RGBA re-ordering
    }
    // The false return goes back through the line loop, and IGB_Read_Header_2 returns 0.
    if (w == "dou") return unsupported("Double");
    if (w == "com") return unsupported("Complex");
    if (w == "d_c") return unsupported("D_Complex");
  } else if (key == "uid") {
    ima->image_id = static_cast<int32_t>(Text_Header_Hex(v));
  } else if (key == "chksum") {
    ima->checksum = static_cast<int32_t>(Text_Header_Hex(v));
  } else if (axis_key("inc_", "xyzt")) {
    // key[4] is the axis letter after "inc_"; the "dir_h_" and "dir_v_" keys below read it at
    // key[6].
    component(g1.spacing, key[4]);
  } else if (axis_key("dim_", "xyzt")) {
    component(g1.dim, key[4]);
  } else if (axis_key("org_", "xyz")) {
    component(g1.org, key[4]);
  } else if (axis_key("dir_h_", "xyz")) {
    component(g1.orient_h, key[6]);
  } else if (axis_key("dir_v_", "xyz")) {
    component(g1.orient_v, key[6]);
  } else if (key == "epais") {
    g1.size.z = r;
  } else if (key == "tilt") {
    ima->g4.gantry_tilt = r;
    // A tilt key is the only one that sets the modality; without it the modality stays 0 and
    // becomes MODALITY_OT at the end of the header read.
    ima->modality = MODALITY_CT;
  } else if (key == "fill") {
    g2.pix_fill = static_cast<int32_t>(n);
  } else if (key == "axis") {
    g1.orient_mode = static_cast<uint16_t>(Text_Header_Hex(v));
  } else {
    for (const char* ignored : kIgnored)
      if (key == ignored) return true;
    Error_Fct(owner, Warning_Kind, MK_WARNING "unknown key word (" MK_BLUE "%s" MK_BLACK ") in  GLI header",
              key.c_str());
  }
  return true;
}

}  // namespace

// Reads header lines until a line does not end in a line feed or the "sup" budget is used up, then
// checks the required keys and reads the optional slice position table. It returns the image count
// t * z, or 0 on failure.
int IGB_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in IGB_Read_Header_2()");
  // One plane unless a "rgb" type sets four.
  ima->g2.pix_plane = 1;
  Error_Fct(owner, Dump_Kind, "------ ------ GLI Header ------ ------");
  IGB_Parse parse{owner, ima};
  std::string line;
  // Lines are counted from 1 so that the count can be compared directly with the budget.
  for (int lines = 1;; ++lines) {
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, kLineBuffer, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) return 0;
    // An embedded NUL ends the text, and anything after it is dropped.
    line.resize(strlen(line.c_str()));  // a NUL ends the line's text
    // Only the part before the first '*' or '#' is lowercased, so keys match the lowercase names
    // while comments keep their case.
    const size_t at = line.find_first_of("*#");
    for (size_t i = 0; i < std::min(at, line.size()); ++i)
      line[i] = static_cast<char>(tolower(static_cast<unsigned char>(line[i])));
    if (at != std::string::npos) {
      const std::string comment = line.substr(at);
      line.resize(at);
      // A bare marker with nothing after it is not treated as a comment.
      if (comment.size() > 1 && !parse.Comment(comment)) return 0;
    }
    for (const std::string& token : Text_Header_Tokens(line, " ,;\t", false)) {
      const size_t colon = token.find(':');
      // The first token without a colon ends the pairs of this line, and the rest of the line is
      // ignored.
      if (colon == std::string::npos) break;
      const std::string key = token.substr(0, colon), value = token.substr(colon + 1);
      Text_Header_Dump(owner, key.c_str(), value.c_str());
      if (!parse.Pair(key, value)) return 0;
    }
    // A form feed or the end of the input ends the header; the budget counts only after a "sup"
    // key has been seen.
    if (end != Reader_Input::LINE_FEED || (parse.sup && lines == parse.budget)) break;
  }

  // Size and "type" are required; pix_size stays 0 unless a supported type was read.
  if (ima->x == 0 || ima->y == 0 || ima->g2.pix_size == 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "missing X, Y or TYPE in GLI header");
    return 0;
  }
  if (parse.vect_z && ima->z > 0) {
    // One slice position per slice; every frame of the record gets the
    // positions of its slices.
    std::vector<uint8_t> table(static_cast<size_t>(ima->z) * 4);
    if (!in.Read(table.data(), static_cast<int64_t>(table.size()), __LINE__)) return 0;
    std::vector<float> positions(ima->z);
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = Swab_Get_Float(0, &table[i * 4]);
    const size_t images = static_cast<size_t>(ima->z) * ima->t;
    auto* vects = static_cast<Vect*>(calloc(images, sizeof(Vect)));
    if (!vects) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g1.org_vect", static_cast<int64_t>(images),
                           sizeof(Vect));
      return 0;
    }
    // Frames repeat the slice positions: with z = 3 and t = 2, images 0 to 5 get positions 0, 1,
    // 2, 0, 1, 2, and all take x and y from the header origin.
    for (size_t i = 0; i < images; ++i) vects[i] = {ima->g1.org.x, ima->g1.org.y, positions[i % ima->z], 0};
    free(ima->g1.org_vect);
    ima->g1.org_vect = vects;
  }
  if (ima->modality == 0) ima->modality = MODALITY_OT;
  return ima->t * ima->z;
}

// Delegates to the shared volume reader with this reader's source name, MODALITY_MR and the line
// parser above.
int IGB_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in IGB_Read_Header()");
  return Text_Header_Read_Volume(owner, ima, kSource, MODALITY_MR, IGB_Read_Header_2);
}
