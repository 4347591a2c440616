// Value texts of the DICOM elements that rules read and write.
#include <string>

#include "convert/rules/rules_internal.h"
#include "dicom/dicom.h"
#include "dicom/dicom_module.h"
#include "dicom/dicom_stool.h"

bool rules_element_text(HWND owner, DICOM_Attribute* element, std::string* text) {
  char buffer[kDICOM_Value_Str_Size];
  const char* value = DICOM_Attribute_Value_Str(owner, element, buffer);
  *text = value ? value : "";
  return value != nullptr;
}

int rules_element_set(DICOM_Attribute* element, const char* text) {
  return DICOM_Attribute_Set_Value(element, text);
}
