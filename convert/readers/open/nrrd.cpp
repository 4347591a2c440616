// NRRD files with their data attached: field lines ("name: value") up to an
// empty line, then raw samples. Only the raw encoding, millimetre units and
// data in the same file are read. The header reader leaves the position
// behind the empty line as the pixel data offset.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/text_header.h"
#include "util/text_markup.h"

int NRRD_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);

namespace {

constexpr const char* kSource = "local_NRRD";
constexpr int kLineBuffer = 272;  // 271 characters a line

// One header line up to its line feed or the end of the input, with a final
// carriage return removed (empty at the end of the input). False for a line
// too long or a read failure (reported).
bool Read_Line(HWND owner, Reader_Input& in, std::string* line) {
  line->clear();
  for (;;) {
    const int c = in.Get_Byte(__LINE__);
    if (c < 0) {
      if (in.Failed()) return false;
      break;
    }
    if (c == '\n') break;
    if (static_cast<int>(line->size()) >= kLineBuffer - 1) {
      Error_Fct(owner, KIND_WARNING, MK_ERROR_BARE " line too long in header");
      Error_Fct(owner, KIND_WARNING, "[max= %d char] -> \"%s\"", kLineBuffer, line->c_str());
      return false;
    }
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// The numbers of a value split at `separators`.
std::vector<std::string> Numbers(const std::string& value, const char* separators) {
  std::vector<std::string> out;
  for (std::string& n : Text_Header_Tokens(value, separators, false)) {
    Str_Trim(n.data());
    n.resize(strlen(n.c_str()));
    if (!n.empty()) out.push_back(n);
  }
  return out;
}

struct NRRD_Type {
  const char* names;  // '|'-separated, compared without regard to case
  int bits, sign, config;
};

// Sample types; bits 0 for the ones refused, -1 for those that set nothing.
const NRRD_Type kTypes[] = {
    {"|signed char|int8|int8_t|", 8, 1, 0},
    {"|unsigned char|uchar|uint8|uint8_t|", 8, 0, 0},
    {"|short|short int|signed short|signed short int|int16|int16_t|", 16, 1, 0},
    {"|ushort|unsigned short|unsigned short int|uint16|uint16_t|", 16, 0, 0},
    {"|int|signed int|int32|int32_t|", 32, 1, 0},
    {"|uint|unsigned int|uint32|uint32_t|", 32, 0, 0},
    {"|float|", 32, 0, 1},
};

bool Type_Named(const char* names, const std::string& value) {
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return value.find('|') == std::string::npos && strstr(names, ("|" + lower + "|").c_str()) != nullptr;
}

struct NRRD_Parse {
  HWND owner;
  Image_Header* ima;
  int dimension = 0;  // given by "dimension", else counted on "sizes"
  bool typed = false;    // "type" named a sample type: their sign
  bool ordered = false;  // "endian" named their byte order

  bool Fail(const char* text) {
    Error_Fct(owner, Error_Kind, MK_ERROR "%s", text);
    return false;
  }
  bool Dimension_Fails(int64_t d) {
    if (d >= 2 && d <= 4) return false;
    Error_Fct(owner, Error_Kind, MK_ERROR "Dimension (=%d) must be between 2 and 4  in NRRD header",
              static_cast<int>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX)));
    return true;
  }
  // The x, y, z and t components that the dimension gives (x and y while it
  // is unknown), from the numbers there are.
  template <class F>
  void Components(const std::vector<std::string>& numbers, F set) {
    const size_t wanted = dimension > 2 ? static_cast<size_t>(dimension) : 2;
    for (size_t i = 0; i < wanted && i < numbers.size(); ++i) set(i, numbers[i].c_str());
  }
  static void Set_Vect(Vect& v, size_t i, float r) {
    float* parts[] = {&v.x, &v.y, &v.z, &v.t};
    *parts[i] = r;
  }
  bool Field(const std::string& name, const std::string& value);
};

bool NRRD_Parse::Field(const std::string& name, const std::string& value) {
  Image_Group_2& g2 = ima->g2;
  if (name == "type") {
    if (strcasecmp(value.c_str(), "double") == 0) return Fail("unsupported pixel size (Double) in NRRD header");
    if (strcasecmp(value.c_str(), "block") == 0) return Fail("unsupported pixel size (block) in NRRD header");
    for (const NRRD_Type& t : kTypes) {
      if (!Type_Named(t.names, value)) continue;
      g2.pix_store = g2.pix_size = static_cast<uint16_t>(t.bits);
      g2.pix_sign = static_cast<uint8_t>(t.sign);
      if (t.config) g2.pix_config = static_cast<uint8_t>(t.config);
      g2.pix_high_bit = static_cast<uint8_t>(t.bits - 1);
      typed = true;
    }
  } else if (name == "dimension") {
    const int64_t d = Text_Header_Int(value.c_str());
    if (Dimension_Fails(d)) return false;
    dimension = static_cast<int>(d);
  } else if (name == "encoding") {
    if (value != "raw") return Fail("We only support \"raw\" encoding in NRRD header");
  } else if (name == "space units") {
    if (value.compare(0, 4, "\"mm\"") != 0) return Fail("We only support \"mm\" as spacing units in NRRD header");
  } else if (name == "sizes") {
    const std::vector<std::string> numbers = Numbers(value, " \t");
    if (dimension == 0) {
      if (Dimension_Fails(static_cast<int64_t>(numbers.size()))) return false;
      dimension = static_cast<int>(numbers.size());
    }
    uint16_t* sizes[] = {&ima->x, &ima->y, &ima->z, &ima->t};
    Components(numbers, [&](size_t i, const char* n) { *sizes[i] = static_cast<uint16_t>(Text_Header_Int(n)); });
  } else if (name == "spacings") {
    Components(Numbers(value, " \t"),
               [&](size_t i, const char* n) { Set_Vect(ima->g1.spacing, i, Text_Header_Real(n)); });
  } else if (name == "space origin") {
    std::string inner = value;
    Str_Strip_Brackets(inner.data());
    inner.resize(strlen(inner.c_str()));
    Components(Numbers(inner, ","), [&](size_t i, const char* n) { Set_Vect(ima->g1.org, i, Text_Header_Real(n)); });
  } else if (name == "min") {
    g2.smallest_value = static_cast<int32_t>(Text_Header_Real(value.c_str()));
  } else if (name == "max") {
    g2.largest_value = static_cast<int32_t>(Text_Header_Real(value.c_str()));
  } else if (name == "centers") {
  } else if (name == "endian") {
    if (value != "little") g2.pix_swap = 1;
    ordered = value == "little" || value == "big";
  } else {
    Error_Fct(owner, Warning_Kind, MK_WARNING "unknown key word (" MK_BLUE "%s" MK_BLACK ") in  NRRD header",
              name.c_str());
  }
  return true;
}

}  // namespace

int NRRD_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NRRD_Read_Header_2()");
  ima->g2.pix_plane = 1;
  Error_Fct(owner, Dump_Kind, "------ ------ NRRD Header ------ ------");
  NRRD_Parse parse{owner, ima};
  std::string line;
  for (int number = 1;; ++number) {
    if (!Read_Line(owner, in, &line)) return 0;
    if (line.empty()) break;  // the empty line, or the end of the input
    if (line[0] == '#' || line.compare(0, 4, "NRRD") == 0) continue;
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value = value.substr(0, value.find(':'));
    Str_Trim(name.data());
    name.resize(strlen(name.c_str()));
    Str_Trim(value.data());
    value.resize(strlen(value.c_str()));
    if (value.empty()) {
      Error_Fct(owner, KIND_WARNING, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Problem with line[%d] \"%s\"", number,
                name.c_str());
      continue;
    }
    Text_Header_Dump(owner, name.c_str(), value.c_str());
    if (!parse.Field(name, value)) return 0;
  }
  if (ima->x == 0 || ima->y == 0 || ima->g2.pix_size == 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "missing X, Y or TYPE in NRRD header");
    return 0;
  }
  // The header states the samples: the image read takes them as they are.
  if (parse.typed && (parse.ordered || ima->g2.pix_store <= 8)) ima->flags |= IMA_BYTE_ORDER_KNOWN | IMA_SAMPLES_STATED;
  return ima->t * ima->z;
}

int NRRD_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in NRRD_Read_Header()");
  return Text_Header_Read_Volume(owner, ima, kSource, MODALITY_OT, NRRD_Read_Header_2);
}
