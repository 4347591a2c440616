// Parser registries: by group, by private-creator text and for the SPI
// groups; the walk hands every element of a level to its parser.
#include "dicom/dicom_parse.h"

#include <cstdlib>
#include <cstring>

#include "dicom/dicom_local.h"
#include "util/text.h"

namespace {

Parse_Group_Entry* List_Group = nullptr;
int32_t Nb_Group = 0;
Parse_Group_Entry* List_SPI = nullptr;
int32_t Nb_SPI = 0;
Parse_Private_Entry* List_Private = nullptr;
int32_t Nb_Private = 0;

template <typename Entry>
Entry* Grow(Entry*& list, int32_t& count, const char* name) {
  Entry* grown = (Entry*)realloc(list, (size_t)(count + 1) * sizeof(Entry));
  if (!grown) {
    DICOM_ALLOC_ERROR("realloc", name, count + 1, sizeof(Entry));
    return nullptr;
  }
  list = grown;
  return &list[count++];
}

DICOM_Parse_Fct Find_Group(const Parse_Group_Entry* list, int32_t count, uint16_t group) {
  return dicom_local::Find_By_Group(list, count, group, &Parse_Group_Entry::parser);
}

}  // namespace

int DICOM_Attribute_Parse_Add_Group(uint16_t group, DICOM_Parse_Fct parser) {
  Parse_Group_Entry* e = Grow(List_Group, Nb_Group, "List_Group");
  if (!e) return 0;
  *e = {group, parser};
  return 1;
}

int DICOM_Attribute_Parse_Add_SPI(uint16_t group, DICOM_Parse_Fct parser) {
  Parse_Group_Entry* e = Grow(List_SPI, Nb_SPI, "List_SPI");
  if (!e) return 0;
  *e = {group, parser};
  return 1;
}

int DICOM_Attribute_Parse_Add_Private(const char* creator, DICOM_Parse_Fct parser) {
  Parse_Private_Entry* e = Grow(List_Private, Nb_Private, "List_Private");
  if (!e) return 0;
  Str_Copy_Bounded(e->creator, sizeof e->creator, creator);
  e->parser = parser;
  return 1;
}

void DICOM_Attribute_Parse_Free() {
  free(List_Group);
  free(List_SPI);
  free(List_Private);
  List_Group = List_SPI = nullptr;
  List_Private = nullptr;
  Nb_Group = Nb_SPI = Nb_Private = 0;
}

Image_Header_List DICOM_Attribute_Parse(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                        Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE4, "in DICOM_Attribute_Parse()");
  DICOM_Attribute* pt = first;
  while (pt) {
    DICOM_Attribute* next = pt->next;  // a parser may delete the element it is given
    Error_Fct(owner, KIND_TRACE4, "DICOM_Attribute_Parse (%04x,%04x)", pt->group, pt->element);
    list = DICOM_Attribute_Parse_Tag(owner, root, first, pt, list);
    if (!list) return nullptr;
    pt = next;
  }
  return list;
}

Image_Header_List DICOM_Attribute_Parse_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                            DICOM_Attribute* element, Image_Header_List list) {
  if (element->flags & TAG_PRIVATE) {
    if (DICOM_Parse_Fct parser = Find_Group(List_SPI, Nb_SPI, element->group)) {
      return parser(owner, root, element, list);
    }
  }
  if (element->group & 1) return DICOM_Attribute_Parse_Private(owner, root, first, element, list);
  if (DICOM_Parse_Fct parser = Find_Group(List_Group, Nb_Group, element->group)) {
    return parser(owner, root, element, list);
  }
  return list;
}

Image_Header_List DICOM_Attribute_Parse_Private(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                                DICOM_Attribute* element, Image_Header_List list) {
  if (element->element < 0x1000) return list;
  DICOM_Attribute* creator =
      DICOM_Attribute_Get(owner, root, first, element->group, (uint16_t)(element->element >> 8), 0);
  if (!creator || !creator->data || creator->length <= 0) return list;
  char text[65];
  int n = creator->length < 64 ? creator->length : 64;
  std::memcpy(text, creator->data, (size_t)n);
  text[n] = 0;
  Str_Trim(text);
  for (int32_t k = 0; k < Nb_Private; ++k) {
    const char* name = List_Private[k].creator;
    // Most names differ from the creator text in their first letter.
    if (name[0] && name[0] != text[0]) continue;
    size_t len = std::strlen(name);
    if (std::strncmp(name, text, len) == 0) {
      return List_Private[k].parser(owner, root, element, list);
    }
  }
  return list;
}
