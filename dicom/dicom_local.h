// Helpers shared by the DICOM library's own sources (not a public header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "dicom/dicom_attribute.h"
#include "util/message.h"

#include "util/text_markup.h"

namespace dicom_local {

// Goes up whenever an element is made or freed (on the calling thread), so
// that an index of a level's elements knows when it is old.
extern thread_local uint64_t Element_Changes;

// The count DICOM_Attribute_Walked gives.
extern thread_local uint64_t Elements_Walked;

// The kept text equal to `text`, shared for the whole run and never freed;
// none when the kept texts' bound is reached or on an allocation failure.
char* Keep_Text(const char* text);

// The conventional allocation failure message at kind 1:
// "line %-4d of %s \nmemory error in <what> (var=%s, dim=%dx%d)".
void Alloc_Error(int line, const char* file, const char* what, const char* var, long count, long size);

// The first element with given numbers in the levels of a tree, for a walk
// that looks up element after element in them: a level is indexed on its
// first look-up, and elements appended to it since are taken in on the
// next. Only for levels that change at their tails alone while the index
// lives (no element freed, none inserted before the tail).
class Level_Index {
 public:
  // The first element of the level that starts at `first` with these
  // numbers; as DICOM_Attribute_Get, 0xFFFF matches any.
  DICOM_Attribute* Find(DICOM_Attribute* first, uint16_t group, uint16_t element);
  // The same with 0xFFFF a number like any other (as an item slot looks
  // for its sequence element).
  DICOM_Attribute* Find_Tag(DICOM_Attribute* first, uint16_t group, uint16_t element);

 private:
  struct Level {
    // Keyed by both numbers, and by the group alone and the element alone
    // once a look-up asked for any of the other.
    std::unordered_map<uint64_t, DICOM_Attribute*> first_of;
    DICOM_Attribute* end = nullptr;  // the last element taken in
    bool any_number = false;
  };
  // The level's entry with the elements appended since taken in.
  Level& Catch_Up(DICOM_Attribute* first, bool any_number);
  std::unordered_map<const DICOM_Attribute*, Level> levels_;
};

// The item slot one level below `first` at the cursor's current item (see
// DICOM_Attribute_Item_Get). `no_item` tells a cursor that has entered no
// item of that sequence apart from other failures. With `index`, the
// sequence element is found through it instead of a walk of the level.
DICOM_Attribute** Item_Slot(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, bool* no_item,
                            Level_Index* index = nullptr);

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
// item of a sequence on the way. `trace` runs at each level. `index`, when
// given, finds the sequence elements on the way (see Item_Slot).
template <typename Trace>
DICOM_Attribute* Search_Level(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, const Trace& trace,
                              Level_Index* index = nullptr) {
  while (true) {
    trace();
    if (!first) return nullptr;
    if (first->depth >= root->Sequence_Depth) return first;
    bool no_item = false;
    DICOM_Attribute** below = Item_Slot(owner, root, first, &no_item, index);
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
