// Look-up and deletion of elements by wildcard patterns over their numbers.
#include <cstdio>

#include "dicom/dicom_attribute.h"
#include "dicom/dicom_local.h"
#include "util/text.h"

// Formats each number as four uppercase hex digits (group 0x0010 becomes "0010") and returns 1
// only when both strings match their patterns, else 0.
int DICOM_Attribute_Match(const char* group_pattern, const char* element_pattern, uint16_t group,
                          uint16_t element) {
  // Eight bytes hold the four digits a uint16_t can need plus the terminator.
  char g[8], e[8];
  std::snprintf(g, sizeof g, "%04X", group);
  std::snprintf(e, sizeof e, "%04X", element);
  return Str_Match_Pattern(g, group_pattern) && Str_Match_Pattern(e, element_pattern) ? 1 : 0;
}

// Returns the first element that Get_Matching finds matching both patterns, or null; the trailing
// int is ignored.
DICOM_Attribute* DICOM_Attribute_Get(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                     const char* group_pattern, const char* element_pattern, int) {
  return dicom_local::Get_Matching(
      owner, root, first,
      [=](const DICOM_Attribute* pt) {
        return DICOM_Attribute_Match(group_pattern, element_pattern, pt->group, pt->element) != 0;
      },
      [=] { Error_Fct(owner, KIND_TRACE5, "in DICOM_Attribute_Get(%s,%s)", group_pattern, element_pattern); });
}

// Hands the same two-pattern filter and a trace callback to Delete_Matching and returns its
// result.
int DICOM_Attribute_Delete(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, const char* group_pattern,
                           const char* element_pattern) {
  return dicom_local::Delete_Matching(
      owner, root, slot,
      [=](const DICOM_Attribute* pt) {
        return DICOM_Attribute_Match(group_pattern, element_pattern, pt->group, pt->element) != 0;
      },
      [=] { Error_Fct(owner, KIND_TRACE5, "in DICOM_Attribute_Delete(%s,%s)", group_pattern, element_pattern); });
}
