// Value texts of the DICOM elements that rules read and write.
//
// Setting an element's value from a text needs the DICOM library's value
// setter by VR, which it does not offer yet: until it does, a rule that
// writes an element is refused with a warning naming the element.
#include <string>

#include "convert/rules/rules_internal.h"
#include "dicom/dicom.h"
#include "dicom/dicom_stool.h"
#include "util/message.h"

bool rules_element_text(HWND owner, DICOM_Attribute* element, std::string* text) {
  char buffer[1024];
  const char* value = DICOM_Attribute_Value_Str(owner, element, buffer);
  *text = value ? value : "";
  return value != nullptr;
}

int rules_element_set(DICOM_Attribute* element, const char* /*text*/) {
  Error_Fct(Error_Window, Warning_Kind, RULES_WARNING "Value of tag (%04X,%04X) not available to the rules",
            element->group, element->element);
  return 0;
}
