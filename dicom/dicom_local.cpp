/*
 * Reports allocation failures for the library and indexes the levels of an element tree so that
 * repeated look-ups need not walk them again. Level_Index keeps a hash map for each level, keyed
 * by the level's first element. On each look-up, Catch_Up takes in only the elements appended
 * after the last one it saw, and adds each step to the thread-local Elements_Walked that
 * DICOM_Attribute_Walked returns. Group-only and element-only keys are built lazily, on the first
 * look-up that leaves one of the numbers open.
 */
#include "dicom/dicom_local.h"

#include <cstring>

#include "util/alloc_report.h"

namespace dicom_local {

thread_local uint64_t Elements_Walked = 0;

// Keeps only the part of the path after the last '/'. Any allocator name other than "calloc" or
// "realloc" is reported as malloc.
void Alloc_Error(int line, const char* file, const char* what, const char* var, long count, long size) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  const Alloc_Function function = std::strcmp(what, "calloc") == 0    ? ALLOC_CALLOC
                                  : std::strcmp(what, "realloc") == 0 ? ALLOC_REALLOC
                                                                      : ALLOC_MALLOC;
  Report_Alloc_Failure(Error_Window, line, base, function, var, count, size);
}

namespace {

// The three key kinds differ in bits 32 and 33, so they never collide in one map:
// Tag_Key(0x0008,0x0016) is 0x00080016, while Group_Key(0x0008) is 0x100000008.
constexpr uint64_t Tag_Key(uint16_t group, uint16_t element) { return (uint64_t)group << 16 | element; }
constexpr uint64_t Group_Key(uint16_t group) { return uint64_t{1} << 32 | group; }
constexpr uint64_t Element_Key(uint16_t element) { return uint64_t{2} << 32 | element; }

}  // namespace

DICOM_Attribute* Level_Index::Find_Tag(DICOM_Attribute* first, uint16_t group, uint16_t element) {
  if (!first) return nullptr;
  Level& level = Catch_Up(first, false);
  auto it = level.first_of.find(Tag_Key(group, element));
  return it == level.first_of.end() ? nullptr : it->second;
}

DICOM_Attribute* Level_Index::Find(DICOM_Attribute* first, uint16_t group, uint16_t element) {
  // When both numbers are given, the exact-tag map answers the look-up; when both are 0xFFFF, the
  // level's first element matches at once.
  if (group != 0xFFFF && element != 0xFFFF) return Find_Tag(first, group, element);
  if (!first || (group == 0xFFFF && element == 0xFFFF)) return first;
  Level& level = Catch_Up(first, true);
  auto it = level.first_of.find(group == 0xFFFF ? Element_Key(element) : Group_Key(group));
  return it == level.first_of.end() ? nullptr : it->second;
}

Level_Index::Level& Level_Index::Catch_Up(DICOM_Attribute* first, bool any_number) {
  Level& level = levels_[first];
  uint64_t walked = 0;
  if (any_number && !level.any_number) {
    // The numbers alone are taken in for the elements already indexed, in
    // their order, once asked for.
    level.any_number = true;
    // This walk runs only when something has been indexed (level.end set), and it stops at end so
    // that the tail loop below adds the rest. Because emplace keeps an existing key, each key maps
    // to its first element in list order.
    for (DICOM_Attribute* e = first; e && level.end; e = e->next) {
      ++walked;
      level.first_of.emplace(Group_Key(e->group), e);
      level.first_of.emplace(Element_Key(e->element), e);
      if (e == level.end) break;
    }
  }
  // Resumes after the last element taken in, which must therefore still be in the level.
  for (DICOM_Attribute* e = level.end ? level.end->next : first; e; e = e->next) {
    ++walked;
    level.first_of.emplace(Tag_Key(e->group, e->element), e);
    if (level.any_number) {
      level.first_of.emplace(Group_Key(e->group), e);
      level.first_of.emplace(Element_Key(e->element), e);
    }
    level.end = e;
  }
  Elements_Walked += walked;
  return level;
}

}  // namespace dicom_local

uint64_t DICOM_Attribute_Walked() { return dicom_local::Elements_Walked; }
