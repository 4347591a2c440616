// Tag-tree listings and value texts.
#include "dicom/dicom_stool.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dicom/dicom_local.h"
#include "dicom/dicom_uid.h"
#include "dicom/nema_db.h"
#include "dicom/nema_input.h"

namespace {

// Upper bound, in bytes, on how much of a value any text looks at.
constexpr int kShown = 250;

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each formatted piece is cut to 63 characters by the 64-byte buffer before it is appended.
void Append(std::string& out, const char* format, ...) {
  char piece[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  out += piece;
}

// Numbers of `unit` bytes from the first min(n, cap) bytes, then " ..."
// when not all n bytes were shown.
template <typename Print>
void Numbers(std::string& out, const DICOM_Attribute* e, int n, int cap, int unit, const char* separator, Print print) {
  // Example: n=10, cap=64, unit=4 gives shown=10. Numbers are printed for k=0 and k=4; at k=8 a
  // whole unit no longer fits, so the loop stops. Since 8 < 10, " ..." marks the two bytes left
  // out.
  int shown = n < cap ? n : cap;
  int k = 0;
  for (; k + unit <= shown; k += unit) {
    if (k) out += separator;
    print(out, e->data + k);
  }
  if (k < n) out += " ...";
}

// The flags are tested in a fixed order, so the first match decides; for example, a forced,
// private element shows as Forced. Every label is padded to the same width so the columns line up.
const char* Origin(uint16_t flags) {
  if (flags & TAG_APPEND) return MK_YELLOW "(Append) ";
  if (flags & TAG_FORCED) return MK_YELLOW "(Forced) ";
  if (flags & TAG_DEFAULT) return MK_YELLOW "(Default)";
  if (flags & TAG_INVALID) return MK_RED "(Invalid)";
  if (flags & TAG_DELETED) return MK_RED "(Deleted)";
  if (flags & TAG_PRIVATE) return MK_YELLOW "(Private)";
  if (flags & TAG_RETIRED) return MK_YELLOW "(Retired)";
  switch (flags & TAG_ORIGIN_MASK) {
    case TAG_FROM_DICOM: return MK_BLUE "(DICOM)  ";
    case TAG_FROM_VALD: return MK_BLUE "(Vald)   ";
    case TAG_FROM_MODULE: return MK_BLUE "(Module) ";
    default: return "         ";
  }
}

// A single marker character. Default takes precedence over forced, forced over used, and used over
// append.
char Prefix(uint16_t flags) {
  if (flags & TAG_DEFAULT) return '=';
  if (flags & TAG_FORCED) return '!';
  if (flags & TAG_USED) return 'o';
  if (flags & TAG_APPEND) return '+';
  return ' ';
}

// The type is two characters packed high/low; for example, type 1C is ('1'<<8)|'C'.
const char* Type_Colour(uint16_t type) {
  switch (type) {
    case ('1' << 8) | ' ': case ('1' << 8) | 'C': return MK_RED;
    case ('2' << 8) | ' ': case ('2' << 8) | 'C': return MK_YELLOW;
    case ('3' << 8) | ' ': return MK_GREEN;
    default: return MK_BLACK;
  }
}

}  // namespace

char* DICOM_Attribute_Value_Str(HWND, DICOM_Attribute* e, char* buffer) {
  static char own[kDICOM_Value_Str_Size];
  char* out_buffer = buffer ? buffer : own;
  if (!e) return nullptr;
  // An element with no VR of its own is shown by its dictionary VR.
  const uint16_t vr = e->VR ? e->VR : e->VR_dict;
  std::string out;
  if (!e->data) {
    if (e->length <= 0) {
      // With no data and no length, only a sequence gives a text; anything else returns null.
      if (vr != VR_SQ) return nullptr;
      out = "(sequence)";
    } else {
      // A positive length with no data in memory means the value was left in the file, so its
      // offset is shown instead.
      Append(out, "(data from file at offset=%d)", e->offset);
    }
  } else {
    // n is the length clamped to the range 0 to kShown. For example, a length of 1000 gives 250
    // and a negative length gives 0.
    const int n = e->length < kShown ? (e->length > 0 ? e->length : 0) : kShown;
    const uint8_t mode = e->mode;
    switch (vr) {
      case VR_AE: case VR_AS: case VR_CS: case VR_DA: case VR_DS: case VR_DT: case VR_IS: case VR_LO: case VR_LT:
      case VR_PN: case VR_SH: case VR_ST: case VR_TM: case VR_UT:
        out.assign((const char*)e->data, (size_t)n);
        if (e->length > kShown) out += "...";
        break;
      case VR_UI: {
        out.assign((const char*)e->data, (size_t)n);
        // Cuts the text at the first NUL byte, so padding does not stay in the text and the name
        // look-up compares the UID alone.
        out.resize(std::strlen(out.c_str()));
        // A UID that reaches kShown bytes is marked as cut and is not looked up. Otherwise, a UID
        // with a known name is shown as "= name".
        if (e->length >= kShown) {
          out += "...";
        } else if (const char* name = DICOM_UID_Name(out.c_str())) {
          out = std::string("= ") + name;
        }
        break;
      }
      case VR_AT:
        // Each tag takes four bytes, so the cap of 64 allows at most 16 tags before " ...".
        Numbers(out, e, n, 64, 4, " / ", [mode](std::string& o, const uint8_t* p) {
          Append(o, "(%04x,%04x)", NEMA_Get_UShort(mode, p), NEMA_Get_UShort(mode, p + 2));
        });
        break;
      case VR_FD:
        // Eight bytes per double; the cap of 128 bytes shows at most 16 values.
        Numbers(out, e, n, 128, 8, " / ",
                [mode](std::string& o, const uint8_t* p) { Append(o, "%.3lf", NEMA_Get_Double(mode, p)); });
        break;
      case VR_FL:
        Numbers(out, e, n, 64, 4, " / ",
                [mode](std::string& o, const uint8_t* p) { Append(o, "%.3f", NEMA_Get_Float(mode, p)); });
        break;
      case VR_SL: case VR_UL:
        Numbers(out, e, n, 64, 4, " / ",
                [mode](std::string& o, const uint8_t* p) { Append(o, "%d", NEMA_Get_Int(mode, p)); });
        break;
      case VR_SS:
        Numbers(out, e, n, 32, 2, " / ",
                [mode](std::string& o, const uint8_t* p) { Append(o, "%d", NEMA_Get_Short(mode, p)); });
        break;
      case VR_US:
        Numbers(out, e, n, 32, 2, " / ",
                [mode](std::string& o, const uint8_t* p) { Append(o, "%d", NEMA_Get_UShort(mode, p)); });
        break;
      case VR_OB:
        Numbers(out, e, n, 32, 1, " ", [](std::string& o, const uint8_t* p) { Append(o, "%02x", *p); });
        break;
      case VR_OW:
        Numbers(out, e, n, 64, 2, " ",
                [mode](std::string& o, const uint8_t* p) { Append(o, "%04x", NEMA_Get_UShort(mode, p)); });
        break;
      case VR_UN: {
        out = "(VR=UN Unknown) ";
        bool alnum = true;
        // The value is shown as text only when every one of its first n bytes is alphanumeric, and
        // then at most 32 characters. A non-text value of up to 4 bytes is shown in hex, and a
        // longer one only as " ...".
        for (int k = 0; k < n; ++k) alnum = alnum && std::isalnum(e->data[k]);
        if (alnum) {
          out.append((const char*)e->data, (size_t)(n < 32 ? n : 32));
          if (n > 32) out += " ...";
        } else if (n <= 4) {
          for (int k = 0; k < n; ++k) Append(out, k ? " %02x" : "%02x", e->data[k]);
        } else {
          out += " ...";
        }
        break;
      }
      case VR_SQ:
        out = "---- Sequence in ----------------";
        break;
      default:
        // Any other VR shows its first 16 bytes in hex.
        Numbers(out, e, n, 16, 1, " ", [](std::string& o, const uint8_t* p) { Append(o, "%02x", *p); });
        break;
    }
  }
  // The text is cut to fit kDICOM_Value_Str_Size, that is at most 1023 characters.
  std::snprintf(out_buffer, kDICOM_Value_Str_Size, "%s", out.c_str());
  return out_buffer;
}

void DICOM_Attribute_Stool_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* e, uint32_t kind) {
  // Four spaces of indent per sequence level.
  std::string line(4 * (size_t)root->Sequence_Depth, ' ');
  const char* number = (e->flags & TAG_SYNTAX_ERROR) ? MK_RED : MK_BLUE;
  Append(line, " (%s%04x" MK_BLACK ",%s%04x" MK_BLACK ") ", number, e->group, number, e->element);
  line += MK_BOLD;
  line += Origin(e->flags);
  line += MK_NORMAL;

  // An element's own description takes precedence over its dictionary name, and that over the
  // fixed "Unknown tag".
  const char* description = e->description ? e->description : e->entry ? e->entry->name : "Unknown tag";
  char column[48];
  std::snprintf(column, sizeof column, "%-40.40s", description);
  int codes = 0;
  // Each byte below 10 or from 240 up among the first 40 adds one space after the 40-wide column,
  // padding such descriptions further.
  for (int k = 0; k < 40 && description[k]; ++k) {
    unsigned char ch = (unsigned char)description[k];
    if (ch < 10 || ch >= 240) codes++;
  }
  line += " ";
  line += Type_Colour(e->type);
  line += Prefix(e->flags);
  line += " ";
  line += column;
  line.append((size_t)codes, ' ');
  line += MK_BLACK MK_NORMAL;

  const uint16_t vr = e->VR ? e->VR : e->VR_dict;
  // Red marks an element flagged with no VR, blue one with its own VR, and green one shown by its
  // dictionary VR.
  const char* vr_colour = (e->flags & TAG_NO_VR) ? MK_BOLD MK_RED : e->VR ? MK_BLUE : MK_BOLD MK_GREEN;
  line += " (";
  line += vr_colour;
  // The VR and the type are each printed as their two packed characters, or "--" when zero.
  line += vr ? (char)(vr >> 8) : '-';
  line += vr ? (char)(vr & 0xFF) : '-';
  line += MK_BLACK "," MK_NORMAL MK_BLUE;
  line += e->type ? (char)(e->type >> 8) : '-';
  line += e->type ? (char)(e->type & 0xFF) : '-';
  line += MK_BLACK "," MK_BLUE;
  Append(line, "%-4d", e->length);
  line += MK_BLACK ") ";

  if (vr == VR_SQ) {
    line += "---- Sequence in ---------------";
  } else {
    char value[kDICOM_Value_Str_Size];
    // A null value text becomes "(no data)" rather than an empty column.
    const char* text = DICOM_Attribute_Value_Str(owner, e, value);
    line += text ? text : "(no data)";
  }
  Error_Fct(owner, kind, "%s", line.c_str());
}

void DICOM_Attribute_Stool(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, uint32_t kind) {
  // The legend is printed only when the listing starts at the top level, so recursive calls for
  // items do not repeat it.
  if (root->Sequence_Depth == 0) {
    Error_Fct(owner, kind,
              "Stool syntax: group & element color:" MK_BOLD MK_RED " red" MK_NORMAL MK_BLACK " =syntax error," MK_BOLD
              MK_BLUE " blue" MK_NORMAL MK_BLACK " =normal");
    Error_Fct(owner, kind,
              "Stool syntax: possible origin: " MK_BLUE "DICOM, Vald, Module, " MK_YELLOW "Private, Retired, " MK_RED
              "Deleted, " MK_YELLOW "Default, Forced");
    Error_Fct(owner, kind,
              "Stool syntax: description prefix:" MK_BOLD MK_BLUE " !" MK_NORMAL MK_BLACK " forced, " MK_BOLD MK_BLUE
              "=" MK_NORMAL MK_BLACK " default, " MK_BOLD MK_BLUE "+" MK_NORMAL MK_BLACK " append, " MK_BOLD MK_BLUE
              "o" MK_NORMAL MK_BLACK " used by converter");
    Error_Fct(owner, kind,
              "Stool syntax: description color:" MK_BOLD MK_RED " red" MK_NORMAL MK_BLACK " type=1,1C," MK_BOLD MK_YELLOW
              " yellow" MK_NORMAL MK_BLACK " type=2,2C," MK_BOLD MK_GREEN " green" MK_NORMAL MK_BLACK " type=3," MK_BOLD
              MK_BLACK " black" MK_NORMAL MK_BLACK " type unknown");
    Error_Fct(owner, kind,
              "Stool syntax: VR color:" MK_BOLD MK_RED " red" MK_NORMAL MK_BLACK " VR=UN," MK_BLUE " blue" MK_NORMAL
              MK_BLACK " Explicit VR," MK_GREEN " green" MK_NORMAL MK_BLACK " Implicit VR");
    Error_Fct(owner, kind, MK_BOLD "(grp, elem) Origin            description                        (VR,Tp,size) data");
  }
  for (DICOM_Attribute* e = first; e; e = e->next) {
    DICOM_Attribute_Stool_Tag(owner, root, e, kind);
    // Elements without items get a single line; sequences also get their items listed between
    // Start/Stop calls.
    if (!e->item || e->nb_item <= 0) continue;
    DICOM_Attribute_Sequence_Start(owner, root, e->group, e->element, e->flags, kind);
    // Listing of a sequence stops at the first null item, even when nb_item counts more.
    for (int j = 0; j < e->nb_item && e->item[j]; ++j) {
      DICOM_Attribute_Item_Start(owner, root, kind);
      // Each item is listed by recursion with the same root and message kind.
      DICOM_Attribute_Stool(owner, root, e->item[j], kind);
      DICOM_Attribute_Item_Stop(owner, root, kind);
    }
    DICOM_Attribute_Sequence_Stop(owner, root, kind);
  }
}
