// Value texts of the DICOM elements that rules read and write.
//
// The DICOM library does not give element value texts (display form) nor
// set values from text yet: until it does, a rule that reads an element's
// value gets no text and a rule that writes one is refused, each with a
// warning naming the element.
#include <string>

#include "convert/rules/rules_internal.h"
#include "dicom/dicom.h"
#include "util/message.h"

namespace {

void warn_unavailable(HWND owner, const DICOM_Attribute* element) {
  Error_Fct(owner, Warning_Kind, RULES_WARNING "Value of tag (%04X,%04X) not available to the rules",
            element->group, element->element);
}

}  // namespace

bool rules_element_text(HWND owner, DICOM_Attribute* element, std::string* text) {
  text->clear();
  warn_unavailable(owner, element);
  return false;
}

int rules_element_set(DICOM_Attribute* element, const char* /*text*/) {
  warn_unavailable(Error_Window, element);
  return 0;
}
