// Helpers shared by the DICOM library's own sources (not a public header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "dicom/dicom_attribute.h"
#include "util/message.h"

#include "util/text_markup.h"

namespace dicom_local {

// Goes up whenever an element is made or freed (on the calling thread), so
// that an index of a level's elements knows when it is old.
extern thread_local uint64_t Element_Changes;

// The kept text equal to `text`, shared for the whole run and never freed;
// none when the kept texts' bound is reached or on an allocation failure.
char* Keep_Text(const char* text);

// The conventional allocation failure message at kind 1:
// "line %-4d of %s \nmemory error in <what> (var=%s, dim=%dx%d)".
void Alloc_Error(int line, const char* file, const char* what, const char* var, long count, long size);

// The item slot one level below `first` at the cursor's current item (see
// DICOM_Attribute_Item_Get). `no_item` tells a cursor that has entered no
// item of that sequence apart from other failures.
DICOM_Attribute** Item_Slot(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, bool* no_item);

// Follows the cursor from a level slot down to the slot of the cursor's
// level; none when an item slot cannot be had.
DICOM_Attribute** Descend(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, bool* no_item);

// Finds (group, element) in a sorted level, or inserts it in (group,
// element) order at `depth`. `from`, when given, is an element of the level
// the walk may start at (the one found or inserted last); none starts at the
// level's first.
DICOM_Attribute* Find_Or_Insert_In_Level(DICOM_Attribute** slot, DICOM_Attribute* from, uint16_t group,
                                         uint16_t element, int depth);

using Element_Filter = std::function<bool(const DICOM_Attribute*)>;

// Removes the elements that `matches` selects at the cursor's level and in
// every item below it; `trace` runs on entry and at each level descended.
int Delete_Matching(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, const Element_Filter& matches,
                    const std::function<void()>& trace);

// The level of the cursor's depth that a search from `first` looks in
// (followed down through the cursor's current items; where an item slot
// cannot be had, the level reached); none when the cursor has entered no
// item of a sequence on the way. `trace` runs at each level.
template <typename Trace>
DICOM_Attribute* Search_Level(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, const Trace& trace) {
  while (true) {
    trace();
    if (!first) return nullptr;
    if (first->depth >= root->Sequence_Depth) return first;
    bool no_item = false;
    DICOM_Attribute** below = Item_Slot(owner, root, first, &no_item);
    if (no_item) return nullptr;
    if (!below) return first;  // the search is made on the level reached
    first = *below;
  }
}

// The first element that `matches` selects at the cursor's level.
DICOM_Attribute* Get_Matching(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                              const Element_Filter& matches, const std::function<void()>& trace);

// The function of the first registry entry whose group is `group`, or none.
template <typename Entry, typename Fn>
Fn Find_By_Group(const Entry* list, int32_t count, uint16_t group, Fn Entry::*field) {
  for (int32_t k = 0; k < count; ++k) {
    if (list[k].group == group) return list[k].*field;
  }
  return nullptr;
}

// Empties the include cache of the definition files.
void Include_Free();

}  // namespace dicom_local

// A trace line of the hot paths: its arguments are evaluated, and Error_Fct
// called, only when a message of that kind is shown (the same test Error_Fct
// makes first).
#define DICOM_TRACE(owner, kind, ...)                                   \
  do {                                                                  \
    if (Error_Kind_Shown(kind)) Error_Fct(owner, kind, __VA_ARGS__);    \
  } while (0)

#define DICOM_ALLOC_ERROR(what, var, count, size) \
  dicom_local::Alloc_Error(__LINE__, __FILE__, what, var, (long)(count), (long)(size))
