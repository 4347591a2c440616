// Tag trees: item slots, look-up, sorted find-or-insert and appending copies
// at the cursor's position.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "dicom/dicom_attribute.h"
#include "dicom/dicom_local.h"
#include "dicom/value_source.h"

namespace {

bool Below(uint16_t g1, uint16_t e1, uint16_t g2, uint16_t e2) { return g1 < g2 || (g1 == g2 && e1 < e2); }

// Appends `added` at the end of the level whose first element is `first`
// and makes it the level's tail.
void Append_To_Level(DICOM_Attribute* first, DICOM_Attribute* added) {
  DICOM_Attribute* tail = first->last;
  if (!tail) {
    tail = first;
    while (tail->next) tail = tail->next;
  }
  tail->next = added;
  first->last = added;
}

// Turns `seq` into the cursor's sequence at `depth`, with one empty item:
// the stand-in for a sequence element that a level lacks.
bool Make_Pseudo_Sequence(DICOM_Sequence_Root* root, int depth, DICOM_Attribute* seq) {
  seq->item = (DICOM_Attribute**)calloc(1, sizeof(DICOM_Attribute*));
  if (!seq->item) {
    DICOM_ALLOC_ERROR("calloc", "insert->item", 1, sizeof(DICOM_Attribute*));
    return false;
  }
  seq->nb_item = seq->item_room = 1;
  seq->depth = (uint8_t)depth;
  seq->flags = root->Sequence_Flags[depth];
  seq->group = root->Sequence_Group[depth];
  seq->element = root->Sequence_Element[depth];
  seq->VR = seq->VR_dict = VR_SQ;
  return true;
}

DICOM_Attribute* New_Pseudo_Sequence(DICOM_Sequence_Root* root, int depth) {
  DICOM_Attribute* seq = (DICOM_Attribute*)calloc(1, sizeof(DICOM_Attribute));
  ++dicom_local::Element_Changes;
  if (!seq) {
    DICOM_ALLOC_ERROR("calloc", "insert", 1, sizeof(DICOM_Attribute));
    return nullptr;
  }
  if (!Make_Pseudo_Sequence(root, depth, seq)) {
    free(seq);
    return nullptr;
  }
  return seq;
}

}  // namespace

namespace dicom_local {

DICOM_Attribute** Item_Slot(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, bool* no_item,
                            Level_Index* index) {
  if (no_item) *no_item = false;
  if (!first) return nullptr;
  int d = first->depth;
  if (d >= root->Sequence_Depth || d >= DICOM_MAX_DEPTH) return nullptr;
  uint16_t g = root->Sequence_Group[d], e = root->Sequence_Element[d];
  int i = root->Item_Number[d + 1] - 1;
  // Before the first item of the sequence is entered there is no current
  // item (a malformed file may put elements straight into a sequence).
  if (i < 0) {
    if (no_item) *no_item = true;
    return nullptr;
  }
  // The sequence being read is most often the level's last element; other
  // levels are walked, or looked up in the index when there is one.
  DICOM_Attribute* pt = first->last;
  if (index && (!pt || pt->group != g || pt->element != e)) {
    pt = index->Find_Tag(first, g, e);
  } else if (!pt || pt->group != g || pt->element != e) {
    uint64_t walked = 0;
    for (pt = first; pt; pt = pt->next) {
      ++walked;
      if (pt->group == g && pt->element == e) break;
    }
    Elements_Walked += walked;
  }
  if (pt) {
    if (pt->nb_item <= i) {
      // The slots grow by doubling: a sequence of n items costs n slot
      // copies in all, not n squared.
      const int32_t room = pt->item ? std::max(pt->item_room, pt->nb_item) : 0;
      if (room <= i) {
        const int64_t want = std::max<int64_t>({int64_t{i} + 1, 2 * int64_t{room}, 4});
        const int32_t grown_room = (int32_t)std::min<int64_t>(want, INT32_MAX);
        DICOM_Attribute** grown = (DICOM_Attribute**)realloc(pt->item, (size_t)grown_room * sizeof(DICOM_Attribute*));
        if (!grown) {
          DICOM_ALLOC_ERROR("realloc", "pt->item", grown_room, sizeof(DICOM_Attribute*));
          return nullptr;
        }
        pt->item = grown;
        pt->item_room = grown_room;
      }
      for (int k = pt->nb_item; k <= i; ++k) pt->item[k] = nullptr;
      pt->nb_item = i + 1;
    }
    return &pt->item[i];
  }
  DICOM_Attribute* seq = New_Pseudo_Sequence(root, d);
  if (!seq) return nullptr;
  Append_To_Level(first, seq);
  (void)owner;
  return &seq->item[0];
}

DICOM_Attribute** Descend(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, bool* no_item) {
  if (no_item) *no_item = false;
  while (*slot && (*slot)->depth < root->Sequence_Depth) {
    DICOM_Attribute** below = Item_Slot(owner, root, *slot, no_item);
    if (!below) return nullptr;
    slot = below;
  }
  return slot;
}

}  // namespace dicom_local

DICOM_Attribute** DICOM_Attribute_Item_Get(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, int) {
  return dicom_local::Item_Slot(owner, root, first, nullptr);
}

namespace dicom_local {

DICOM_Attribute* Get_Matching(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                              const Element_Filter& matches, const std::function<void()>& trace) {
  for (DICOM_Attribute* pt = Search_Level(owner, root, first, trace); pt; pt = pt->next) {
    if (matches(pt)) return pt;
  }
  return nullptr;
}

}  // namespace dicom_local

DICOM_Attribute* DICOM_Attribute_Get(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, uint16_t group,
                                     uint16_t element, int) {
  // Called for nearly every element a parser meets: a plain walk, without a
  // filter called through a function object per element.
  DICOM_Attribute* pt = dicom_local::Search_Level(
      owner, root, first, [=] { DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Get(%04x,%04x)", group, element); });
  uint64_t walked = 0;
  for (; pt; pt = pt->next) {
    ++walked;
    if ((group == 0xFFFF || pt->group == group) && (element == 0xFFFF || pt->element == element)) break;
  }
  dicom_local::Elements_Walked += walked;
  return pt;
}

DICOM_Attribute* DICOM_Attribute_Find_Or_Insert(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                                uint16_t group, uint16_t element) {
  slot = dicom_local::Descend(owner, root, slot, nullptr);
  if (!slot) return nullptr;
  int depth = root->Sequence_Depth;
  DICOM_Attribute_Sequence_Set(owner, root, depth, group, element, 0);
  return dicom_local::Find_Or_Insert_In_Level(slot, nullptr, group, element, depth);
}

namespace dicom_local {

DICOM_Attribute* Find_Or_Insert_In_Level(DICOM_Attribute** slot, DICOM_Attribute* from, uint16_t group,
                                         uint16_t element, int depth) {
  DICOM_Attribute* first = *slot;
  DICOM_Attribute* p = first;
  if (p) {
    // A tree read in file order grows at its tail: a tag that sorts at or
    // after the level's last element goes there without a walk; one that
    // sorts at or after `from` is looked for from there on.
    DICOM_Attribute* tail = first->last;
    if (tail && !Below(group, element, tail->group, tail->element)) {
      p = tail;
    } else {
      if (from && !Below(group, element, from->group, from->element)) p = from;
      while (p->next && !Below(group, element, p->next->group, p->next->element)) p = p->next;
    }
    if (p->group == group && p->element == element) return p;
  }
  DICOM_Attribute* insert = (DICOM_Attribute*)calloc(1, sizeof(DICOM_Attribute));
  ++dicom_local::Element_Changes;
  if (!insert) {
    DICOM_ALLOC_ERROR("calloc", "insert", 1, sizeof(DICOM_Attribute));
    return nullptr;
  }
  insert->group = group;
  insert->element = element;
  insert->depth = (uint8_t)depth;
  if (!first) {
    insert->last = insert;
    *slot = insert;
  } else if (p == first && Below(group, element, p->group, p->element)) {
    insert->next = first;
    insert->last = first->last;
    first->last = nullptr;
    *slot = insert;
  } else {
    insert->next = p->next;
    p->next = insert;
    if (!insert->next) first->last = insert;
  }
  return insert;
}

}  // namespace dicom_local

namespace {

// `source` made what a zeroed element becomes when DICOM_Attribute_Copy_Tag
// copies a flat element into it: it is placed itself instead of a copy.
DICOM_Attribute* Moved_Into_Place(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* s) {
  DICOM_TRACE(owner, KIND_TRACE4, "in DICOM_Attribute_Copy_Tag(%04x,%04x)", s->group, s->element);
  DICOM_Attribute_Sequence_Set(owner, root, root->Sequence_Depth, s->group, s->element, 0);
  ++dicom_local::Element_Changes;
  if (s->flags & TAG_NO_VR) s->VR_dict = VR_UN;
  s->vm = 0;
  // A copy holds value bytes of a positive length alone, and an input
  // binding only when the value is not empty.
  if (s->length <= 0 && s->data) {
    free(s->data);
    s->data = nullptr;
  }
  if (s->length == 0) {
    NEMA_Value_Source_Forget(s);
    s->sourced = 0;
  }
  if (s->description && !*s->description) DICOM_Attribute_Release_Description(s);
  s->next = nullptr;
  s->last = nullptr;
  return s;
}

DICOM_Attribute* Insert(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, DICOM_Attribute* source,
                        int32_t start_depth, bool move) {
  char v0 = (char)(source->VR >> 8), v1 = (char)(source->VR & 0xFF);
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Insert(%04x,%04x) %c%c %d bytes", source->group,
            source->element, v0 ? v0 : '-', v1 ? v1 : '-', source->length);
  DICOM_Attribute** tree = slot;
  int level = start_depth;
  while (*slot && (*slot)->depth < root->Sequence_Depth) {
    DICOM_Attribute** below = dicom_local::Item_Slot(owner, root, *slot, nullptr);
    if (!below) {
      Error_Fct(owner, Warning_Kind,
                MK_BOLD MK_YELLOW "    " MK_BLACK "Failed to insert tag(" MK_BLUE "%04X,%04X" MK_BLACK ")",
                source->group, source->element);
      return nullptr;
    }
    slot = below;
    level++;
  }
  DICOM_Attribute* insert;
  bool moved = false;
  while (true) {
    if (move && (*slot || level >= root->Sequence_Depth || level >= DICOM_MAX_DEPTH)) {
      insert = Moved_Into_Place(owner, root, source);
      moved = true;
    } else {
      insert = (DICOM_Attribute*)calloc(1, sizeof(DICOM_Attribute));
      ++dicom_local::Element_Changes;
      if (!insert) {
        DICOM_ALLOC_ERROR("calloc", "insert", 1, sizeof(DICOM_Attribute));
        return nullptr;
      }
    }
    if (*slot) {
      Append_To_Level(*slot, insert);
      break;
    }
    *slot = insert;
    insert->last = insert;
    if (level >= root->Sequence_Depth || level >= DICOM_MAX_DEPTH) break;
    // The level lies above the cursor's and lacks its sequence element:
    // this element becomes that sequence and the insertion goes into it.
    if (!Make_Pseudo_Sequence(root, level, insert)) return nullptr;
    slot = &insert->item[0];
    level++;
  }
  if (!moved && !DICOM_Attribute_Copy_Tag(owner, root, tree, insert, source)) {
    Error_Fct(owner, Warning_Kind,
              "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Failed in DICOM_Attribute_Copy(%04x,%04x)",
              source->group, source->element);
    return nullptr;
  }
  insert->depth = (uint8_t)root->Sequence_Depth;
  insert->next = nullptr;
  return insert;
}

}  // namespace

DICOM_Attribute* DICOM_Attribute_Insert(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                        DICOM_Attribute* source, int32_t start_depth) {
  return Insert(owner, root, slot, source, start_depth, false);
}

DICOM_Attribute* DICOM_Attribute_Insert_Moving(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                               DICOM_Attribute* source, int32_t start_depth) {
  // What a copy would hold differs from the element itself for a sequence,
  // or in the frame-record mode (kept descriptions).
  if (source->item || source->nb_item > 0 || DICOM_Frame_Record_Copies_Active())
    return DICOM_Attribute_Insert_Taking(owner, root, slot, source, start_depth);
  return Insert(owner, root, slot, source, start_depth, true);
}

DICOM_Attribute* DICOM_Attribute_Insert_Taking(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                               DICOM_Attribute* source, int32_t start_depth) {
  // A copy keeps the bytes of a positive length and a description that is
  // not empty; those go over, the rest is copied as usual.
  uint8_t* const data = source->length > 0 ? source->data : nullptr;
  char* const description =
      source->description && *source->description && !source->description_kept ? source->description : nullptr;
  if (data) source->data = nullptr;
  if (description) source->description = nullptr;
  DICOM_Attribute* insert = DICOM_Attribute_Insert(owner, root, slot, source, start_depth);
  if (!insert) {
    if (data) source->data = data;
    if (description) source->description = description;
    return nullptr;
  }
  if (data) insert->data = data;
  if (description) insert->description = description;
  return insert;
}
