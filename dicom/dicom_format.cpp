// Formatting of flat element lists into tag trees and the VR checks.
#include "dicom/dicom_format.h"

#include <cmath>
#include <cstring>
#include <string>

#include "dicom/dicom_local.h"
#include "dicom/nema_db.h"
#include "dicom/nema_input.h"
#include "util/text.h"

namespace {

// Trace kind passed to every sequence and item start and stop call.
constexpr uint32_t kFrame = KIND_TRACE5;

// "    WARNING: (gggg,eeee) " with the numbers in blue.
#define DM_TAG_WARNING MK_WARNING MK_BLUE "(%04x,%04x)" MK_BLACK " "

bool Is_Item(const DICOM_Attribute* e) { return e && e->group == 0xFFFE && e->element == 0xE000; }

// Tag order by group, then element: (0008,0020) is below (0010,0010).
bool Below(uint16_t g1, uint16_t e1, uint16_t g2, uint16_t e2) { return g1 < g2 || (g1 == g2 && e1 < e2); }

// end_of_sequence[d] and end_of_item[d] hold the offset where a defined-length sequence or item at
// depth d ends, -1 when undefined or not open; sort_warned limits the top-level order warning to
// one; tree is the root of the tree built.
struct Format_State {
  DICOM_Sequence_Root root;
  int32_t end_of_sequence[10];
  int32_t end_of_item[10];
  bool sort_warned = false;
  DICOM_Attribute* tree = nullptr;
};

int Depth(const Format_State& s) { return s.root.Sequence_Depth; }

}  // namespace

// A zero byte never counts as in the set, though strchr would find the set's ending zero.
int DICOM_Char_In_Set(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr ? 1 : 0; }

int DICOM_Count_Not_In_Set(const char* text, int length, const char* set) {
  int count = 0;
  for (int k = 0; k < length; ++k) count += DICOM_Char_In_Set(text[k], set) ? 0 : 1;
  return count;
}

// Returns 1 when there is no dictionary entry, the entry's count is 0, or vr is among the first
// |count| (at most 3) dictionary VRs; otherwise reports the mismatch and returns 0. A negative
// count, as on retired entries, counts by its absolute value.
int DICOM_Attribute_Check_VR(DICOM_Attribute* e, uint16_t vr) {
  const NEMA_db_Entry* entry = e->entry;
  if (!entry) return 1;
  int n = entry->count < 0 ? -entry->count : entry->count;
  if (n == 0) return 1;
  for (int k = 0; k < n && k < 3; ++k) {
    if (entry->VR[k] == vr) return 1;
  }
  char head[64];
  std::snprintf(head, sizeof head, "    " MK_BLACK "(" MK_BLUE "%04x,%04x" MK_BLACK ")", e->group, e->element);
// Splits a two-character VR code into its high and low characters for "%c%c".
#define L(v) (char)((v) >> 8), (char)((v)&0xFF)
  if (n == 1) {
    Error_Fct(Error_Window, Report_Kind,
              "%s Explicit VR (=" MK_BLUE "%c%c" MK_BLACK ") does not match definition! (=" MK_BLUE "%c%c" MK_BLACK ")",
              head, L(vr), L(entry->VR[0]));
  } else if (n == 2) {
    Error_Fct(Error_Window, Report_Kind,
              "%s Explicit VR (=" MK_BLUE "%c%c" MK_BLACK ") does not match definition! (=" MK_BLUE "%c%c" MK_BLACK
              " or " MK_BLUE "%c%c" MK_BLACK ")",
              head, L(vr), L(entry->VR[0]), L(entry->VR[1]));
  } else {
    Error_Fct(Error_Window, Report_Kind,
              "%s Explicit VR (=" MK_BLUE "%c%c" MK_BLACK ") does not match definition! (=" MK_BLUE "%c%c" MK_BLACK
              ", " MK_BLUE "%c%c" MK_BLACK " or " MK_BLUE "%c%c" MK_BLACK ")",
              head, L(vr), L(entry->VR[0]), L(entry->VR[1]), L(entry->VR[2]));
  }
#undef L
  return 0;
}

// An unknown explicit VR is cleared (treated as implicit), and OX becomes OW with a syntax error
// flag. An explicit VR that mismatches the dictionary is kept and reported. A dictionary VR of RT
// resolves by length: 2 gives US, 4 gives UL, any other OB. Only when neither VR is known is one
// guessed from the data; 0 is returned only when no guess fits.
int DICOM_Attribute_Guess_VR(HWND owner, DICOM_Attribute* e) {
  switch (e->VR) {
    case 0: case VR_AE: case VR_AS: case VR_AT: case VR_CS: case VR_DA: case VR_DS: case VR_DT: case VR_FD:
    case VR_FL: case VR_IS: case VR_LO: case VR_LT: case VR_OB: case VR_OW: case VR_PN: case VR_SH: case VR_SL:
    case VR_SQ: case VR_SS: case VR_ST: case VR_TM: case VR_UH: case VR_UI: case VR_UL: case VR_UN: case VR_US:
      break;
    case VR_OX:
      e->VR = VR_OW;
      e->flags |= TAG_SYNTAX_ERROR;
      Error_Fct(owner, Warning_Kind, DM_TAG_WARNING "Explicit VR=OX is invalid!", e->group, e->element);
      break;
    default:
      e->VR = 0;  // treated as implicit
      break;
  }
  if (e->VR && e->entry && e->entry->count != 0) {
    if (!DICOM_Attribute_Check_VR(e, e->VR)) return 1;  // the explicit VR wins
  }
  if (e->VR_dict == VR_RT) e->VR_dict = e->length == 2 ? VR_US : e->length == 4 ? VR_UL : VR_OB;
  if (e->VR || e->VR_dict) return 1;

  e->flags |= TAG_NO_VR;
  if (!e->data) return 1;
  uint16_t guess = 0;
  // Order of guesses: values over 1024 bytes are OB, element 0000 is UL, a private creator (odd
  // group, element 0010 to 00FF) is LO, printable text is judged by its widths and characters, and
  // the rest by length as binary numbers.
  if (e->length > 1024) {
    guess = VR_OB;
  } else if (e->element == 0x0000) {
    guess = VR_UL;
  } else if ((e->group & 1) && e->element >= 0x0010 && e->element <= 0x00FF) {
    guess = VR_LO;
  } else {
    const int length = e->length > 0 ? e->length : 0;
    int printable = 0;
    while (printable < length && e->data[printable] >= 0x20 && e->data[printable] < 0x7F) ++printable;
    if (printable == length) {
      // Widths of the values between backslashes (a later value counts its
      // leading backslash).
      int width = 0, current = 0, backslashes = 0;
      for (int k = 0; k < length; ++k) {
        if (e->data[k] == '\\') {
          backslashes++;
          current = 1;
        } else {
          current++;
        }
        if (current > width) width = current;
      }
      char text[1025];
      // length is at most 1024 here, since longer values were guessed as OB, so text holds it with
      // its ending zero.
      std::memcpy(text, e->data, (size_t)length);
      text[length] = 0;
      // The UI test uses the untrimmed text and needs 17 to 64 characters of digits, dots and
      // slashes: "1.2.3.4.5.6.7.8.9" is UI. The later tests use the trimmed text but the untrimmed
      // width: "42 " is IS. A backslash is in no set, so "12\345" (width 4) falls to SH.
      if (width >= 17 && width <= 64 && DICOM_Count_Not_In_Set(text, length, "0123456789./") == 0) {
        guess = VR_UI;
      } else {
        Str_Trim(text);
        int n = (int)std::strlen(text);
        if (width <= 12 && DICOM_Count_Not_In_Set(text, n, "0123456789+-/") == 0) {
          guess = VR_IS;
        } else if (width <= 16 && DICOM_Count_Not_In_Set(text, n, "0123456789.+-eE/") == 0) {
          guess = VR_DS;
        } else if (width <= 16 && DICOM_Count_Not_In_Set(text, n, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ /") == 0) {
          guess = VR_CS;
        } else if (backslashes > 0 && width <= 16) {
          guess = VR_SH;
        } else {
          guess = VR_ST;
        }
      }
    } else if (length == 4 && std::abs((int64_t)NEMA_Get_Int(e->mode, e->data)) <= 999999) {
      guess = VR_SL;
    } else if (length == 4 && std::fabs(NEMA_Get_Float(e->mode, e->data)) < 100000.0f &&
               NEMA_Get_Float(e->mode, e->data) != 0.0f) {
      guess = VR_FL;  // a NaN fails both comparisons
    } else if (length == 2) {
      guess = VR_SS;
    } else {
      return 0;
    }
  }
  e->VR_dict = guess;
  return 1;
}

namespace {

// Closes every defined-length sequence whose end lies at or before pos, moving up one depth with
// each, then at most one item at the depth reached.
void Close_By_Size(HWND owner, Format_State& s, int32_t pos) {
  int d = Depth(s);
  while (s.end_of_sequence[d] != -1 && s.end_of_sequence[d] <= pos) {
    s.end_of_sequence[d] = -1;
    d = DICOM_Attribute_Sequence_Stop(owner, &s.root, kFrame);
    DICOM_TRACE(owner, KIND_TRACE4, "\"Stop of Sequence\" from size");
  }
  if (s.end_of_item[d] != -1 && s.end_of_item[d] <= pos) {
    s.end_of_item[d] = -1;
    DICOM_Attribute_Item_Stop(owner, &s.root, kFrame);
    DICOM_TRACE(owner, KIND_TRACE4, "\"Stop of Item\" from size");
  }
}

// Computed in 64 bits before narrowing; with an undefined length the result is only used when the
// length is defined.
int32_t Value_End(const DICOM_Attribute* e) { return (int32_t)((int64_t)e->offset + e->length); }

}  // namespace

namespace {

// With `consume`, each element of the list becomes the tree's (or, where a
// copy would differ from it, is freed once the tree holds the copy): a list
// of a million elements is never held twice, nor copied element by element.
DICOM_Attribute* Format_List(HWND owner, DICOM_Attribute* flat, bool take_values, bool consume) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Format()");
  Format_State s;
  DICOM_Attribute_Sequence_Reset(owner, &s.root);
  for (int k = 0; k < 10; ++k) s.end_of_sequence[k] = s.end_of_item[k] = -1;

  // done is the element of the previous pass: with consume it is freed at the start of the next
  // pass, or cleared when the tree took the element itself, so tree elements are never freed;
  // following is saved before e can move.
  DICOM_Attribute* done = nullptr;
  DICOM_Attribute* following = nullptr;
  for (DICOM_Attribute* e = flat; e; e = following) {
    // Nothing below looks back at an element handled before.
    if (consume) DICOM_Attribute_Free(owner, done);
    done = e;
    following = e->next;
    DICOM_TRACE(owner, KIND_TRACE5, "DICOM_Attribute_Format (%04x,%04x) (pos:%04X)", e->group, e->element,
              (unsigned)e->pos);
    // A count of zero or below marks a retired entry: the element is flagged and reported each
    // time.
    if (e->entry && e->entry->count <= 0) {
      e->flags |= TAG_RETIRED;
      Error_Fct(owner, Report_Kind,
                "    " MK_BLACK "(" MK_BLUE "%04x" MK_BLACK "," MK_BLUE "%04x" MK_BLACK ") Retired from DICOM (" MK_BLUE
                "%s" MK_BLACK ")",
                e->group, e->element, e->entry->name);
    }
    if (e->group & 1) e->flags |= TAG_PRIVATE;

    // Defined-length containers ending here close first, so the element is placed at the right
    // depth.
    Close_By_Size(owner, s, e->pos);
    int d = Depth(s);
    if (e->group == 0xFFFE && e->element == 0xE0DD) {
      d = DICOM_Attribute_Sequence_Stop(owner, &s.root, kFrame);
      DICOM_TRACE(owner, KIND_TRACE4, "\"Stop of Sequence\" tag (%04x,%04x) size=%d (End_Of_Item:%04X)", e->group,
                e->element, e->length, (unsigned)s.end_of_item[d]);
    } else if (Is_Item(e)) {
      DICOM_Attribute_Item_Start(owner, &s.root, kFrame);
      if (e->length != -1) s.end_of_item[d] = Value_End(e);
      DICOM_TRACE(owner, KIND_TRACE4, "\"Start of Item\" tag (%04x,%04x) size=%d (End_Of_Item[%d]:%04X)", e->group,
                e->element, e->length, d, (unsigned)s.end_of_item[d]);
    }

    // Order check against the element handled last at this depth.
    uint16_t last_group = 0, last_element = 0;
    DICOM_Attribute_Sequence_Get(owner, &s.root, d, &last_group, &last_element, nullptr);
    // Only elements read from the file are checked, and not against the FFFE or FFFF pseudo
    // groups. At depth 0 one warning is given in all; deeper, an out-of-order element in a
    // sequence with no recorded end is taken to mean its delimiter is missing, and the sequence is
    // closed there.
    if ((e->flags & TAG_ORIGIN_MASK) == TAG_FROM_DICOM && e->group != 0xFFFE && e->group != 0xFFFF &&
        last_group != 0xFFFE && last_group != 0xFFFF && Below(e->group, e->element, last_group, last_element)) {
      if (d == 0) {
        if (!s.sort_warned) {
          Error_Fct(owner, Warning_Kind, DM_TAG_WARNING "tags should be sorted!", e->group, e->element);
          s.sort_warned = true;
        }
      } else if (s.end_of_sequence[d] == 0 || s.end_of_sequence[d] == -1) {
        Error_Fct(owner, Warning_Kind, DM_TAG_WARNING "missing end of sequence tag!", e->group, e->element);
        s.end_of_sequence[d] = -1;
        d = DICOM_Attribute_Sequence_Stop(owner, &s.root, kFrame);
      }
    }

    // The guess comes first so v below uses the resolved VR.
    DICOM_Attribute_Guess_VR(owner, e);
    // What follows reads the element as it was read: a consumed element
    // becomes the tree's own and may change on the way.
    const uint16_t v = e->VR ? e->VR : e->VR_dict;
    const int32_t value_end = Value_End(e);
    DICOM_Attribute* t;
    // take_values picks DICOM_Attribute_Insert_Taking over DICOM_Attribute_Insert; with consume,
    // an element that Insert_Moving placed itself must not be freed with done.
    if (consume) {
      t = DICOM_Attribute_Insert_Moving(owner, &s.root, &s.tree, e, 0);
      if (t == e) done = nullptr;
    } else {
      t = take_values ? DICOM_Attribute_Insert_Taking(owner, &s.root, &s.tree, e, 0)
                      : DICOM_Attribute_Insert(owner, &s.root, &s.tree, e, 0);
    }
    const DICOM_Attribute* next = following;
    // An undefined-length SQ must be followed by an FFFE element, otherwise its sequence is closed
    // at once and the tree element marked deleted; a defined length records where the sequence
    // ends.
    if (v == VR_SQ) {
      int d2 = DICOM_Attribute_Sequence_Start(owner, &s.root, e->group, e->element, e->flags, kFrame);
      s.end_of_sequence[d2] = -1;
      if (e->length == -1 && (!next || next->group != 0xFFFE)) {
        Error_Fct(owner, Warning_Kind, DM_TAG_WARNING "Syntax Error! VR=SQ should be followed by an \"item\" tag",
                  e->group, e->element);
        DICOM_Attribute_Sequence_Stop(owner, &s.root, kFrame);
        if (t) t->flags |= TAG_DELETED;
      } else if (e->length != -1) {
        s.end_of_sequence[d2] = value_end;
      }
      DICOM_TRACE(owner, KIND_TRACE4, "\"Start of Sequence\" tag (%04x,%04x) size=%d (End_Of_Sequence[%d]:%04X)",
                e->group, e->element, e->length, d2, (unsigned)s.end_of_sequence[d2]);
    } else if (e->length == -1 && v == VR_UT) {
      Error_Fct(owner, Warning_Kind, DM_TAG_WARNING "Syntax Error! Variable length tag is not allowed for VR=%c%c",
                e->group, e->element, 'U', 'T');
      if (t) t->flags |= TAG_DELETED;
    } else if (e->length == -1 && (v == VR_OB || v == VR_OW || v == VR_UN)) {
      int d2 = DICOM_Attribute_Sequence_Start(owner, &s.root, e->group, e->element, e->flags, kFrame);
      s.end_of_sequence[d2] = -1;
      if (!Is_Item(next)) {
        Error_Fct(owner, Warning_Kind,
                  DM_TAG_WARNING "Syntax Error! VR=%c%c Variable length tag should be followed by an \"item\" tag",
                  e->group, e->element, (char)(v >> 8), (char)(v & 0xFF));
        DICOM_Attribute_Sequence_Stop(owner, &s.root, kFrame);
        if (t) t->flags |= TAG_DELETED;
      }
      DICOM_TRACE(owner, KIND_TRACE4, "\"Start of Sequence\" tag (%04x,%04x) size=%d (End_Of_Sequence:%04X)", e->group,
                e->element, e->length, (unsigned)s.end_of_sequence[d2]);
    } else if (v == 0 && Is_Item(next) && next->pos != s.end_of_item[d]) {
      // An implicit element followed by an item that belongs to no open
      // sequence is itself a sequence.
      int d2 = DICOM_Attribute_Sequence_Start(owner, &s.root, e->group, e->element, e->flags, kFrame);
      s.end_of_sequence[d2] = -1;
      if (e->length != -1) {
        s.end_of_sequence[d2] = value_end;
        // The tree element takes an undefined length because its end is now tracked in
        // end_of_sequence; continue skips the item-stop checks for this element.
        if (t) t->length = -1;
      }
      continue;
    }
    // An explicit item delimiter closes the open item.
    if (e->group == 0xFFFE && e->element == 0xE00D) {
      DICOM_Attribute_Item_Stop(owner, &s.root, kFrame);
      DICOM_TRACE(owner, KIND_TRACE4, "\"Stop of Item\" tag (%04x,%04x) size=%d (End_Of_Item:%04X)", e->group,
                e->element, e->length, (unsigned)s.end_of_item[Depth(s)]);
    }
    int d3 = Depth(s);
    if (s.end_of_item[d3] != -1 && s.end_of_item[d3] <= e->pos) {
      s.end_of_item[d3] = -1;
      DICOM_Attribute_Item_Stop(owner, &s.root, kFrame);
      DICOM_TRACE(owner, KIND_TRACE4, "\"Stop of Item\" from size");
    }
  }
  // The loop frees only the previous element, so the last one is freed here unless the tree took
  // it.
  if (consume) DICOM_Attribute_Free(owner, done);
  return s.tree;
}

}  // namespace

// The flat list stays the caller's and is not changed in structure.
DICOM_Attribute* DICOM_Attribute_Format(HWND owner, DICOM_Attribute* flat, bool take_values) {
  return Format_List(owner, flat, take_values, false);
}

DICOM_Attribute* DICOM_Attribute_Format_Consuming(HWND owner, DICOM_Attribute** flat) {
  // The caller's pointer is nulled first, since each element becomes the tree's or is freed while
  // formatting.
  DICOM_Attribute* list = *flat;
  *flat = nullptr;
  return Format_List(owner, list, true, true);
}
