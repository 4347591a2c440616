// Steps on one element just read that the header read and the memory-block
// read share: length cut, dictionary completion, and whether its value is read.
#include <cstdlib>
#include <cstring>

#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_complete.h"
#include "util/message.h"

void NEMA_Element_Cut(HWND owner, DICOM_Attribute* el, int64_t size) {
  if (el->length <= 0 || (int64_t)el->offset + el->length <= size) return;
  Error_Fct(owner, Warning_Kind, MK_WARNING MK_TAG " Invalid tag length (size=" MK_BLUE "%d" MK_BLACK ")!", el->group,
            el->element, el->length);
  el->flags |= TAG_SYNTAX_ERROR;
  el->length = (int32_t)(size - el->offset);
}

void NEMA_Element_Complete(HWND owner, DICOM_Attribute* el, const DICOM_Private_Creators& creators,
                           bool report_pixel_group) {
  if (!el->entry) el->entry = NEMA_db_Get(el->group, el->element);
  if (el->entry) {
    el->VR_dict = el->entry->VR[0];
  } else if (el->group & 1) {
    // The creator of a private block comes before its elements.
    DICOM_Attribute_Complement_Private_From(owner, creators.Of(el), el);
  } else if (el->group == 0x7FE0 && el->element == 0x0010) {
    el->VR_dict = VR_OB;
    DICOM_Attribute_Release_Description(el);
    el->description = strdup("Pixel Data");
  } else if (el->element != 0x0000 && (report_pixel_group || el->group != 0x7FE0)) {
    Error_Fct(owner, Report_Kind, MK_BLACK "    " MK_TAG " Unknown tag", el->group, el->element);
    el->flags |= TAG_DELETED;
  }
}

bool NEMA_Element_Has_Value(const DICOM_Attribute* el, bool* fragments) {
  const uint16_t vr = el->VR ? el->VR : el->VR_dict;
  const bool read = el->length > 0 && vr != VR_SQ;
  if (el->group == 0xFFFE && el->element == 0xE000) return read && *fragments;
  *fragments = el->length == -1 && (vr == VR_OB || vr == VR_OW);
  return read;
}
