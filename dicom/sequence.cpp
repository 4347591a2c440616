// The sequence cursor: which sequence is open at each depth and which of its
// items is current, with the banners that show the nesting in the log.
#include <cstring>
#include <string>

#include "dicom/dicom_attribute.h"
#include "dicom/dicom_local.h"

namespace {

// Four spaces per nesting level, so banners line up with the depth.
std::string Indent(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "    ";
  return s;
}

// Formatting is skipped when messages of this kind are not shown.
void Banner(HWND owner, uint32_t kind, int levels, const char* rule) {
  if (!Error_Kind_Shown(kind)) return;
  Error_Fct(owner, kind, "%s%s", Indent(levels).c_str(), rule);
}

}  // namespace

void DICOM_Attribute_Sequence_Reset(HWND owner, DICOM_Sequence_Root* root) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Sequence_Reset()");
  // Zeroing the whole root leaves depth 0 and clears every item number and sequence record.
  std::memset(root, 0, sizeof *root);
  DICOM_TRACE(owner, KIND_TRACE5, "-> Item_Number[%d] = %d", 0, 0);
}

int32_t DICOM_Attribute_Sequence_Depth(HWND, DICOM_Sequence_Root* root) { return root->Sequence_Depth; }

void DICOM_Attribute_Sequence_Get(HWND, DICOM_Sequence_Root* root, int32_t depth, uint16_t* group,
                                  uint16_t* element, uint16_t* flags) {
  // An out-of-range depth is clamped rather than refused: -3 reads depth 0, and anything above
  // DICOM_MAX_DEPTH reads the deepest record.
  if (depth < 0 || depth > DICOM_MAX_DEPTH) depth = depth < 0 ? 0 : DICOM_MAX_DEPTH;
  if (group) *group = root->Sequence_Group[depth];
  if (element) *element = root->Sequence_Element[depth];
  if (flags) *flags = root->Sequence_Flags[depth];
}

void DICOM_Attribute_Sequence_Set(HWND, DICOM_Sequence_Root* root, int32_t depth, uint16_t group,
                                  uint16_t element, uint16_t flags) {
  // Unlike Get, an out-of-range depth is ignored and nothing is written.
  if (depth < 0 || depth > DICOM_MAX_DEPTH) return;
  root->Sequence_Group[depth] = group;
  root->Sequence_Element[depth] = element;
  root->Sequence_Flags[depth] = flags;
}

int32_t DICOM_Attribute_Sequence_Start(HWND owner, DICOM_Sequence_Root* root, uint16_t group, uint16_t element,
                                       uint16_t flags, uint32_t kind) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Sequence_Start(%04x,%04x)", group, element);
  int depth = root->Sequence_Depth;
  if (Error_Kind_Shown(kind)) {
    Error_Fct(owner, kind, "%s------------------------ ---- Sequence in ----(depth=%d)-----", Indent(depth).c_str(),
              depth);
  }
  // The sequence is recorded at the depth it was opened from, before stepping in, so for a
  // returned depth d the record sits at d - 1 unless the depth was clamped.
  DICOM_Attribute_Sequence_Set(owner, root, depth, group, element, flags);
  if (++depth > DICOM_MAX_DEPTH) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "To many \"sequences\" in DICOM stream");
    depth = DICOM_MAX_DEPTH;  // the record made above at depth 9 is the newest sequence
  }
  root->Sequence_Depth = depth;
  // The new level counts items from 0, so its first Item_Start yields item 1.
  root->Item_Number[depth] = 0;
  DICOM_TRACE(owner, KIND_TRACE5, "-> Item_Number[%d] = %d", depth, 0);
  return depth;
}

// Steps in without recording which sequence was opened; the warning names the record kept at the
// deepest level.
int32_t DICOM_Attribute_Sequence_Start(HWND owner, DICOM_Sequence_Root* root, uint32_t kind) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Sequence_Start()");
  int depth = root->Sequence_Depth;
  Banner(owner, kind, depth, "------------------------ ---- Sequence in ---------------");
  if (++depth > DICOM_MAX_DEPTH) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "To many \"sequences\" in DICOM stream (%04x,%04x)",
              root->Sequence_Group[DICOM_MAX_DEPTH], root->Sequence_Element[DICOM_MAX_DEPTH]);
    depth = DICOM_MAX_DEPTH;
  }
  root->Sequence_Depth = depth;
  root->Item_Number[depth] = 0;
  DICOM_TRACE(owner, KIND_TRACE5, "-> Item_Number[%d] = %d", depth, 0);
  return depth;
}

int32_t DICOM_Attribute_Sequence_Stop(HWND owner, DICOM_Sequence_Root* root, uint32_t kind) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Sequence_Stop()");
  int depth = root->Sequence_Depth;
  // The banner is drawn one level out, at the indent of the matching Sequence in banner.
  Banner(owner, kind, depth > 0 ? depth - 1 : 0, "------------------------ ---- Sequence out --------------");
  // At depth 0 nothing changes; the warning is logged and 0 returned.
  if (depth <= 0) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "To many \"out of sequences\" in DICOM stream (%04x,%04x)",
              root->Sequence_Group[0], root->Sequence_Element[0]);
    return 0;
  }
  // Clearing the count of the level left makes a later sequence there start again at item 1; the
  // parent's item number is kept.
  root->Item_Number[depth] = 0;
  depth--;
  root->Sequence_Depth = depth;
  DICOM_TRACE(owner, KIND_TRACE5, "-> Item_Number[%d] = %d", depth, root->Item_Number[depth]);
  return depth;
}

int32_t DICOM_Attribute_Sequence_End(HWND owner, DICOM_Sequence_Root* root, int32_t depth) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Sequence_End(depth:%d)", depth);
  if (depth < 0 || depth > DICOM_MAX_DEPTH) return -1;
  // Item numbers start at 1, so this is the index of the last item: 3 items give 2, none give -1,
  // as does a bad depth.
  return root->Item_Number[depth] - 1;
}

int32_t DICOM_Attribute_Sequence_End(HWND owner, DICOM_Sequence_Root* root) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Sequence_End()");
  int depth = root->Sequence_Depth;
  // Closes every open level at once; a nonzero depth means a Start had no matching Stop.
  if (depth != 0) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "%d sequence(s) left open, last (%04x,%04x)", depth,
              root->Sequence_Group[depth], root->Sequence_Element[depth]);
  }
  // Item numbers are left as they are; only the depth returns to 0.
  root->Sequence_Depth = 0;
  DICOM_TRACE(owner, KIND_TRACE5, "-> root->Sequence_Depth = %d", 0);
  return 0;
}

int32_t DICOM_Attribute_Item_Start(HWND owner, DICOM_Sequence_Root* root, uint32_t kind) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Item_Start()");
  int depth = root->Sequence_Depth;
  // Counting is 1-based: the first item of a sequence becomes item 1; the call always returns 1.
  int item = ++root->Item_Number[depth];
  DICOM_TRACE(owner, KIND_TRACE5, "-> root->Item_Number[%d] = %d", depth, item);
  if (Error_Kind_Shown(kind)) {
    Error_Fct(owner, kind, "%s------------------------ ---- Item[%d] in ---------------", Indent(depth).c_str(), item);
  }
  return 1;
}

int32_t DICOM_Attribute_Item_Stop(HWND owner, DICOM_Sequence_Root* root, uint32_t kind) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Item_Stop()");
  int depth = root->Sequence_Depth;
  // The item number is only read, so the next Item_Start at this depth continues from it.
  int item = root->Item_Number[depth];
  if (Error_Kind_Shown(kind)) {
    Error_Fct(owner, kind, "%s------------------------ ---- Item[%d] out --------------", Indent(depth).c_str(), item);
  }
  DICOM_TRACE(owner, KIND_TRACE5, "-> Item_Number[%d] = %d", depth, item);
  return 1;
}
