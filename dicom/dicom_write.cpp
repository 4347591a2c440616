// Writer registries and the module-element writer.
#include "util/alloc_report.h"
#include "dicom/dicom_write.h"

#include <cstdlib>

#include "dicom/dicom_add.h"
#include "dicom/dicom_local.h"

namespace {

struct Write_Entry {
  uint16_t group;
  DICOM_Write_Fct writer;
};

Write_Entry* List_Group = nullptr;
int32_t Nb_Group = 0;
Write_Entry* List_Private = nullptr;
int32_t Nb_Private = 0;

// Grows the array by one and appends the entry. On failure the old array and count are untouched
// and 0 is returned.
int Add(Write_Entry*& list, int32_t& count, const char* name, uint16_t group, DICOM_Write_Fct writer) {
  Write_Entry* grown = (Write_Entry*)realloc(list, (size_t)(count + 1) * sizeof(Write_Entry));
  if (!grown) {
    Report_Alloc_Failure(Error_Window, __LINE__, "NEMA_Write_Module", ALLOC_REALLOC, name, count + 1, (int)sizeof(Write_Entry));
    return 0;
  }
  list = grown;
  list[count++] = {group, writer};
  return 1;
}

DICOM_Write_Fct Find(const Write_Entry* list, int32_t count, uint16_t group) {
  return dicom_local::Find_By_Group(list, count, group, &Write_Entry::writer);
}

}  // namespace

int DICOM_Write_Module_Add_Group(uint16_t group, DICOM_Write_Fct writer) {
  return Add(List_Group, Nb_Group, "List_Group", group, writer);
}

int DICOM_Write_Module_Add_Private(uint16_t group, DICOM_Write_Fct writer) {
  return Add(List_Private, Nb_Private, "List_Private", group, writer);
}

void DICOM_Write_Module_Free() {
  free(List_Group);
  free(List_Private);
  List_Group = List_Private = nullptr;
  Nb_Group = Nb_Private = 0;
}

int DICOM_Write_Module_Attribute(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** output,
                                 DICOM_Attribute* e, void* pass) {
  int written = 0;
  // Both registries are consulted. The private writer, when there is one, runs after the group
  // writer, and its result replaces the group writer's, so only the last writer run decides
  // whether the element counts as written.
  if (DICOM_Write_Fct w = Find(List_Group, Nb_Group, e->group)) written = w(owner, root, output, e, pass);
  if (DICOM_Write_Fct w = Find(List_Private, Nb_Private, e->group)) written = w(owner, root, output, e, pass);
  // A written element returns 0, which the caller sees the same as a missing type.
  if (written) return 0;
  switch (e->type) {
    // Type 0 means the element has no type, so nothing is added.
    case 0:
      Error_Fct(owner, KIND_TRACE1,
                MK_BOLD MK_RED "ERROR:" MK_BLACK " Unknown tag type (" MK_BLUE "%04x" MK_BLACK "," MK_BLUE
                "%04x" MK_BLACK ")",
                e->group, e->element);
      return 0;
    case ('2' << 8) | ' ':
    case ('2' << 8) | 'C':
      // Type 2 and 2C elements are added with no value, using the dictionary VR.
      DICOM_Attribute_Add(owner, root, output, e->group, e->element, e->VR_dict, 0);
      return 1;
    default:
      // Every other type, type 1 and 3 among them, needs nothing here and returns 1.
      return 1;
  }
}
