// Completion of a data set's tree (dictionary entries, VRs, descriptions,
// module types) and removal of what should not stay; library clean-up.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "dicom/dicom_attribute.h"

// While not 0, the private filter of DICOM_Attribute_Remove keeps private elements.
extern int Keep_Private_Tags;

// Removal filter bits.
enum DICOM_Remove_Filter : int {
  REMOVE_GROUP_LENGTH = 0x01,
  REMOVE_DELETED = 0x02,
  REMOVE_RETIRED = 0x04,
  REMOVE_ITEMS = 0x08,
  REMOVE_PRIVATE = 0x10,
};

// The creator elements (gggg,00xx) of the private blocks of an element list
// (a level, or a flat list as it is read): the first of each tag noted.
class DICOM_Private_Creators {
 public:
  // Notes `e` if it is a creator whose tag was not noted before.
  void Note(DICOM_Attribute* e) {
    if ((e->group & 1) && e->element >= 0x0010 && e->element <= 0x00FF)
      first_.emplace((uint32_t)e->group << 16 | e->element, e);
  }
  // The creator of the block of private element `e` (gggg,xxyy), none when
  // not noted.
  DICOM_Attribute* Of(const DICOM_Attribute* e) const {
    if (e->element < 0x1000) return nullptr;
    auto it = first_.find((uint32_t)e->group << 16 | (uint32_t)(e->element >> 8));
    return it == first_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<uint32_t, DICOM_Attribute*> first_;
};

int DICOM_Attribute_Complement(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first);
int DICOM_Attribute_Complement_Private(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                       DICOM_Attribute* element);
// The same with the creator element of the element's private block already
// found (none when the block has none).
int DICOM_Attribute_Complement_Private_From(HWND owner, const DICOM_Attribute* creator, DICOM_Attribute* element);
int DICOM_Attribute_Set_Description(HWND owner, DICOM_Attribute* element, uint16_t VR, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int SPI_Complement_1000(HWND owner, DICOM_Attribute* element);
int SPI_Complement_7Fxx(HWND owner, DICOM_Attribute* element);
void DICOM_Attribute_Complement_Module(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* module,
                                       DICOM_Attribute* first);
int DICOM_Attribute_Remove(HWND owner, DICOM_Attribute** slot, int filter);
int DICOM_Attribute_Remove_Test(HWND owner, DICOM_Attribute* element, int filter);

// Frees every cache of the library (they are built again on next use).
void DICOM_Library_Cleanup();
// "Brantholme_DICOM (Static) 21.7 (rev-b)" for none or "21.7", else none.
const char* DICOM_Library_Version(const char* version);
void DICOM_Buffer_Free(void** buffer);
int DICOM_Buffer_Resize(void** buffer, int32_t size);
