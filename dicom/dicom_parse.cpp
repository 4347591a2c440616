// Parser registries: by group, by private-creator text and for the SPI
// groups; the walk hands every element of a level to its parser.
#include "dicom/dicom_parse.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "dicom/dicom_local.h"
#include "util/text.h"

// Per-thread counter that Creator_Index copies when it builds its map; when the counter no longer
// equals that copy, the map is built again before the next look-up.
thread_local uint64_t dicom_local::Element_Changes = 0;

namespace {

// The registries are realloc-grown arrays in registration order. Two registrations for the same
// group are both stored; neither is rejected.
Parse_Group_Entry* List_Group = nullptr;
int32_t Nb_Group = 0;
Parse_Group_Entry* List_SPI = nullptr;
int32_t Nb_SPI = 0;
Parse_Private_Entry* List_Private = nullptr;
int32_t Nb_Private = 0;

// Appends one zeroed-out slot to `list` and returns it for the caller to fill. On a failed realloc
// the old array and `count` stay as they were, and null is returned. The returned pointer is valid
// only until the next Grow on the same list, because realloc may move the array.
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

// Returns 1 when the entry was stored and 0 when the array could not grow; in that case the
// registry is unchanged.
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

// The creator text is copied into the entry's own fixed field, so the caller's string is not kept.
int DICOM_Attribute_Parse_Add_Private(const char* creator, DICOM_Parse_Fct parser) {
  Parse_Private_Entry* e = Grow(List_Private, Nb_Private, "List_Private");
  if (!e) return 0;
  Str_Copy_Bounded(e->creator, sizeof e->creator, creator);
  e->parser = parser;
  return 1;
}

// Empties all three registries and zeroes their counts, so later registrations start fresh. The
// parser functions themselves are not owned here.
void DICOM_Attribute_Parse_Free() {
  free(List_Group);
  free(List_SPI);
  free(List_Private);
  List_Group = List_SPI = nullptr;
  List_Private = nullptr;
  Nb_Group = Nb_SPI = Nb_Private = 0;
}

namespace {

// The private creators of the level a walk goes over, so that each private
// element finds its creator without a search of the level: the first
// (gggg,00xx) element of every odd group, as DICOM_Attribute_Get finds it.
// Made when a private element first asks, made again when an element was
// made or freed since, and not used while the look-ups are traced.
class Creator_Index {
 public:
  // Returns the creator element (group, 00bb) for block `bb` of the level that starts at `first`,
  // or null when there is none.
  DICOM_Attribute* Find(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, uint16_t group,
                        uint16_t block) {
    // Group FFFF asks for any group's element.
    if (group == 0xFFFF || Error_Kind_Shown(KIND_TRACE5)) return DICOM_Attribute_Get(owner, root, first, group, block, 0);
    // The level head that Search_Level returns is what the cache is keyed on: a walk over a
    // different level rebuilds the map.
    DICOM_Attribute* level = dicom_local::Search_Level(owner, root, first, [] {});
    // The map is rebuilt on the first call, when the level changed, or when any element was made
    // or freed on this thread since the last build.
    if (!made_ || level != level_ || changes_ != dicom_local::Element_Changes) Make(level);
    auto it = creators_.find(Key(group, block));
    return it == creators_.end() ? nullptr : it->second;
  }

 private:
  // Packs the group into the high half and the block into the low half; for example, (0029, 0x10)
  // gives 0x00290010.
  static uint32_t Key(uint16_t group, uint16_t block) { return (uint32_t)group << 16 | block; }
  void Make(DICOM_Attribute* level) {
    creators_.clear();
    uint64_t walked = 0;
    for (DICOM_Attribute* pt = level; pt; pt = pt->next, ++walked)
      if ((pt->group & 1) && pt->element < 0x100) creators_.emplace(Key(pt->group, pt->element), pt);
    // Adds this build's element count to the shared walk statistic.
    dicom_local::Elements_Walked += walked;
    level_ = level;
    changes_ = dicom_local::Element_Changes;
    made_ = true;
  }
  bool made_ = false;
  DICOM_Attribute* level_ = nullptr;
  uint64_t changes_ = 0;
  std::unordered_map<uint32_t, DICOM_Attribute*> creators_;
};

Image_Header_List Parse_Private(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* element,
                                Image_Header_List list, DICOM_Attribute* creator) {
  // Without a creator, or with an empty one, the element is left to no parser and the list comes
  // back unchanged.
  if (!creator || !creator->data || creator->length <= 0) return list;
  char text[65];
  // At most 64 bytes of the value are kept and then NUL-terminated. For example, a 70-byte creator
  // is cut to its first 64 bytes before trimming.
  int n = creator->length < 64 ? creator->length : 64;
  std::memcpy(text, creator->data, (size_t)n);
  text[n] = 0;
  Str_Trim(text);
  for (int32_t k = 0; k < Nb_Private; ++k) {
    const char* name = List_Private[k].creator;
    // Most names differ from the creator text in their first letter.
    if (name[0] && name[0] != text[0]) continue;
    size_t len = std::strlen(name);
    // Prefix match: a registered name matches any creator text that begins with it, for example
    // "ABC" matches "ABC 1.0". The first matching entry in registration order takes the element.
    if (std::strncmp(name, text, len) == 0) {
      return List_Private[k].parser(owner, root, element, list);
    }
  }
  return list;
}

Image_Header_List Parse_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, DICOM_Attribute* element,
                            Image_Header_List list, Creator_Index* creators) {
  // Elements flagged private try the SPI registry first. If no SPI parser is registered for their
  // group, they fall through to the odd-group handling below.
  if (element->flags & TAG_PRIVATE) {
    if (DICOM_Parse_Fct parser = Find_Group(List_SPI, Nb_SPI, element->group)) {
      return parser(owner, root, element, list);
    }
  }
  if (element->group & 1) {
    // Elements 0x0000 to 0x0FFF of an odd group, which include the creator slots themselves, are
    // not handed to any parser.
    if (element->element < 0x1000) return list;
    // The block is the element's high byte. For example, (0029,1010) has block 0x10, so its
    // creator sits at (0029,0010).
    const uint16_t block = (uint16_t)(element->element >> 8);
    // With no index, each private element searches the level directly.
    DICOM_Attribute* creator = creators ? creators->Find(owner, root, first, element->group, block)
                                        : DICOM_Attribute_Get(owner, root, first, element->group, block, 0);
    return Parse_Private(owner, root, element, list, creator);
  }
  // Even groups go only to the group registry; a group with no parser leaves the list unchanged.
  if (DICOM_Parse_Fct parser = Find_Group(List_Group, Nb_Group, element->group)) {
    return parser(owner, root, element, list);
  }
  return list;
}

}  // namespace

Image_Header_List DICOM_Attribute_Parse(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                        Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE4, "in DICOM_Attribute_Parse()");
  // One index serves the whole walk, so the creators of a level are gathered at most once unless
  // elements change.
  Creator_Index creators;
  DICOM_Attribute* pt = first;
  while (pt) {
    DICOM_Attribute* next = pt->next;  // a parser may delete the element it is given
    Error_Fct(owner, KIND_TRACE4, "DICOM_Attribute_Parse (%04x,%04x)", pt->group, pt->element);
    list = Parse_Tag(owner, root, first, pt, list, &creators);
    // A parser that returns null ends the walk at once; the elements after it are not visited.
    if (!list) return nullptr;
    pt = next;
  }
  return list;
}

// Dispatches one element the way the walk would, but without a creator index.
Image_Header_List DICOM_Attribute_Parse_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                            DICOM_Attribute* element, Image_Header_List list) {
  return Parse_Tag(owner, root, first, element, list, nullptr);
}

// Goes straight to the private-creator registry, skipping the SPI and group registries; elements
// below 0x1000 are returned untouched.
Image_Header_List DICOM_Attribute_Parse_Private(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                                DICOM_Attribute* element, Image_Header_List list) {
  if (element->element < 0x1000) return list;
  DICOM_Attribute* creator =
      DICOM_Attribute_Get(owner, root, first, element->group, (uint16_t)(element->element >> 8), 0);
  return Parse_Private(owner, root, element, list, creator);
}
