/*
 * Formats each field of a header block as one dump line through Error_Fct at Dump_Kind. Dump walks
 * a caller's Field table in order. Value reads the big-endian number or text at the field's offset
 * and turns it into text by its Kind, using the field's format, a name table or a GE_SIGNA_5 name
 * look-up. Dump then chooses the layout: a padded label with its value, a label and value on
 * separate lines for text blocks, or an invalid line for a code that has no name.
 */
#include "convert/readers/ge/ge_dump.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "convert/readers/ge/ge_signa.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace ge_dump {

namespace {

// These arrays are indexed directly by the stored code, so the position of each entry is its code.
constexpr const char* kDetectors[] = {"?", "Xenon Det", "Hilight Det"};
// The empty entries print as empty text and still count as valid; only a null entry would print
// its number.
constexpr const char* kTubeTypes[] = {"MX100",       "MX125",        "TT9800", "TT9100",   "HPRI",
                                      "HPRII",       "ADV",          "ADV681", "STC2000CT 6", "STC2000CT 10",
                                      "",            "",             "MX 135CT", "MX 165CT", "MX 165CT I"};
constexpr const char* kDasTypes[] = {"?", "CDAS", "EDAS"};
constexpr const char* kAgeUnits[] = {"Years", "Months", "Days", "Weeks"};
constexpr const char* kSexes[] = {"?", "Male", "Female"};
constexpr const char* kOffOns[] = {"Off", "On"};
constexpr const char* kNoYeses[] = {"No", "Yes"};
constexpr const char* kExamFormats[] = {
    "Foreign", "Genesis Image", "Technicare HPS1440", "Technicare Delta Scan 2010", "Technicare Delta Scan 2020",
    "Technicare Delta Scan 2060", "Signa", "CT9800", "CT9800 Q", "CT9800 QHL", "EMI_9800", "CT_8800_9800",
    "CT9600", "Jupiter", "Zeus", "CT HiSpeed", "RESONA", "VECTRA", "MRMAX", "CTMAX", "CTPACE", "CTSYTEC 2000",
    "CTSYTEC 3000", "CTSYTEC 4000", "CTSYTEC 6000", "CTSYTEC 8000"};
constexpr const char* kPatientStatuses[] = {"In Patient", "Out Patient", "Emergency", "Referral"};
constexpr const char* kSerieTypes[] = {"",         "Prospective", "Retrospective", "Scout Series", "Reformatted",
                                       "Scrnsave", "Xenon",       "Three",         "Service",      "Projected"};
constexpr const char* kScanTypes[] = {"", "Scout", "Axial", "Screen Save"};
// Positions use codes 1, 2, 4 and 8, and the gaps hold empty strings, so codes 3 and 5 to 7 show
// empty text instead of being rejected as invalid.
constexpr const char* kPositions[] = {"?", "Supine", "Prone", "", "Decubitus Left", "", "", "", "Decubitus Right"};
constexpr const char* kEntries[] = {"?", "Head First", "Feet First"};
constexpr const char* kContrastModes[] = {"No Contrast", "oral", "intravenous", "oral and intravenous"};
constexpr const char* kScoutTypes[] = {"Not a Scout", "Vertical", "Horizontal"};

std::string Date_Text(int32_t seconds) {
  // Zero gives empty text instead of the 1970 epoch; a failed local-time conversion also gives
  // empty text.
  if (seconds == 0) return "";
  std::time_t t = seconds;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "";
  char text[64];
  strftime(text, sizeof text, "%d %b %Y  %H:%M:%S", &tm);
  return text;
}

// The value text of a field; false for a code beyond its table.
bool Value(const uint8_t* b, const Field& f, std::string* out, int* code) {
  // Any result longer than 159 characters is truncated by snprintf.
  char text[160] = "";
  const uint8_t* p = b + f.at;
  // The code is stored before it is checked, so Dump can still print a rejected value.
  auto named = [&](int c) {
    *code = c;
    if (c < 0 || c >= f.names.count) return false;
    const char* name = f.names.texts[c];
    if (name) snprintf(text, sizeof text, "%s", name);
    else snprintf(text, sizeof text, "%d", c);
    return true;
  };
  switch (f.kind) {
    case TEXT:
    // The block pointer goes straight to the format, so the field's format decides how many
    // characters are read.
    case TEXT_BLOCK: snprintf(text, sizeof text, f.format, reinterpret_cast<const char*>(p)); break;
    case INT8: snprintf(text, sizeof text, f.format, static_cast<int8_t>(p[0])); break;
    case INT16: snprintf(text, sizeof text, f.format, Swab_Get_Short(1, p)); break;
    case INT32: snprintf(text, sizeof text, f.format, Swab_Get_Int(1, p)); break;
    case FLOAT: snprintf(text, sizeof text, f.format, static_cast<double>(Swab_Get_Float(1, p))); break;
    case FLOAT_HEX:
      // The same four bytes are read twice, as a float and as an integer, so the format needs a
      // floating conversion followed by an integer one.
      snprintf(text, sizeof text, f.format, static_cast<double>(Swab_Get_Float(1, p)), Swab_Get_Int(1, p));
      break;
    case TENTH16: snprintf(text, sizeof text, f.format, 0.1 * Swab_Get_Short(1, p)); break;
    case TENTH32: snprintf(text, sizeof text, f.format, 0.1 * Swab_Get_Int(1, p)); break;
    // For example, a stored 35 is shown as 350.
    case TIMES10: snprintf(text, sizeof text, f.format, 10 * Swab_Get_Int(1, p)); break;
    // For example, 15000 is shown as "1.50 Tesla".
    case MAGNET: snprintf(text, sizeof text, "%.2f Tesla", Swab_Get_Int(1, p) / 10000.0); break;
    case DATE: snprintf(text, sizeof text, "%s", Date_Text(Swab_Get_Int(1, p)).c_str()); break;
    case CODE16:
      if (!named(Swab_Get_UShort(1, p))) return false;
      break;
    case CODE32_LOW:
      // Bytes 2 and 3 of a big-endian 32-bit value are its low half, so 0x00010002 gives code 2.
      if (!named(Swab_Get_UShort(1, p + 2))) return false;
      break;
    case AGE: {
      // The unit sits 2 bytes after the age. It is read unsigned, so only the upper bound needs
      // checking.
      const int unit = Swab_Get_UShort(1, p + 2);
      *code = unit;
      if (unit >= f.names.count) return false;
      snprintf(text, sizeof text, "%-d %s", Swab_Get_Short(1, p), f.names.texts[unit]);
      break;
    }
    // These four kinds never fail, because an unknown code becomes the fallback text from the
    // look-up.
    case PLANE: snprintf(text, sizeof text, "%s", GE_SIGNA_5_Plane_Name(Swab_Get_Short(1, p))); break;
    case SCAN_MODE: snprintf(text, sizeof text, "%s", GE_SIGNA_5_Scan_Mode_Name(Swab_Get_Int(1, p))); break;
    case SFOV: snprintf(text, sizeof text, "%s", GE_SIGNA_5_SFOV_Type_Name(Swab_Get_Short(1, p))); break;
    case RECON: snprintf(text, sizeof text, "%s", GE_SIGNA_5_Recon_Algo_Name(Swab_Get_Short(1, p))); break;
  }
  *out = text;
  return true;
}

}  // namespace

// Each count comes from its array's length, so adding an entry widens the valid range with no
// other change.
const Names kDetector = Table(kDetectors), kTubeType = Table(kTubeTypes), kDasType = Table(kDasTypes),
            kAgeUnit = Table(kAgeUnits), kSex = Table(kSexes), kOffOn = Table(kOffOns), kNoYes = Table(kNoYeses),
            kExamFormat = Table(kExamFormats), kPatientStatus = Table(kPatientStatuses),
            kSerieType = Table(kSerieTypes), kScanType = Table(kScanTypes), kPosition = Table(kPositions),
            kEntry = Table(kEntries), kContrastMode = Table(kContrastModes), kScoutType = Table(kScoutTypes);

void Dump(HWND owner, const uint8_t* block, const char* banner, const Field* fields, size_t count, int label_width) {
  // Returning early when the low byte of Dump_Kind is zero skips all formatting work.
  if ((Dump_Kind & 0xFF) == 0) return;  // nothing would be shown
  if (banner) Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "%s", banner);
  for (size_t i = 0; i < count; ++i) {
    const Field& f = fields[i];
    std::string value;
    int code = 0;
    const std::string label = std::string(f.label) + ":";
    // A failed AGE field shows the age and the rejected unit. Any other kind shows the rejected
    // code after an unpadded label.
    if (!Value(block, f, &value, &code)) {
      if (f.kind == AGE)
        Error_Fct(owner, Dump_Kind, MK_BLACK "%-*s" MK_BLUE " %-d (invalid!) %d", label_width, label.c_str(),
                  Swab_Get_Short(1, block + f.at), code);
      else
        Error_Fct(owner, Dump_Kind, MK_BLACK "%s (invalid!)" MK_BLUE " %d", label.c_str(), code);
      continue;
    }
    // A text block puts the value on its own line under the label, with no padding.
    if (f.kind == TEXT_BLOCK) {
      Error_Fct(owner, Dump_Kind, MK_BLACK "%s", label.c_str());
      Error_Fct(owner, Dump_Kind, MK_BLUE "%s", value.c_str());
      continue;
    }
    Error_Fct(owner, Dump_Kind, MK_BLACK "%-*s" MK_BLUE " %s", label_width, label.c_str(), value.c_str());
  }
}

}  // namespace ge_dump
