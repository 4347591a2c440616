// Small builders for tag trees in tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/dicom_attribute.h"

// A new element with a copy of `value` (none when empty).
inline DICOM_Attribute* Make_Element(uint16_t group, uint16_t element, uint16_t vr = 0, const std::string& value = "",
                                     uint16_t flags = TAG_FROM_DICOM) {
  DICOM_Attribute* a = (DICOM_Attribute*)calloc(1, sizeof(DICOM_Attribute));
  a->group = group;
  a->element = element;
  a->VR = vr;
  a->flags = flags;
  a->length = (int32_t)value.size();
  if (!value.empty()) {
    a->data = (uint8_t*)malloc(value.size());
    std::memcpy(a->data, value.data(), value.size());
  }
  return a;
}

// Links elements into one level (sets `next` and the first's `last`).
inline DICOM_Attribute* Make_Level(const std::vector<DICOM_Attribute*>& elements, int depth = 0) {
  for (size_t k = 0; k < elements.size(); ++k) {
    elements[k]->depth = (uint8_t)depth;
    elements[k]->next = k + 1 < elements.size() ? elements[k + 1] : nullptr;
  }
  if (elements.empty()) return nullptr;
  elements[0]->last = elements.back();
  return elements[0];
}

// Gives a sequence element its items (each the first element of a level).
inline void Set_Items(DICOM_Attribute* seq, const std::vector<DICOM_Attribute*>& items) {
  seq->VR = VR_SQ;
  seq->length = -1;
  seq->nb_item = (int32_t)items.size();
  seq->item = (DICOM_Attribute**)calloc(items.size(), sizeof(DICOM_Attribute*));
  for (size_t k = 0; k < items.size(); ++k) seq->item[k] = items[k];
}

inline void Free_Level(DICOM_Attribute* first) {
  while (first) {
    DICOM_Attribute* next = first->next;
    DICOM_Attribute_Free(nullptr, first);
    first = next;
  }
}

inline std::vector<std::pair<uint16_t, uint16_t>> Tags_Of(const DICOM_Attribute* first) {
  std::vector<std::pair<uint16_t, uint16_t>> tags;
  for (; first; first = first->next) tags.emplace_back(first->group, first->element);
  return tags;
}

inline std::string Value_Of(const DICOM_Attribute* a) {
  return a && a->data && a->length > 0 ? std::string((const char*)a->data, (size_t)a->length) : std::string();
}

using Tag_List = std::vector<std::pair<uint16_t, uint16_t>>;
