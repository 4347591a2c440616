// Copy and merge of tag trees under the forced, default and append marks;
// deletion, release and sorting of elements.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dicom/dicom_attribute.h"
#include "dicom/dicom_local.h"
#include "dicom/value_source.h"

namespace {

// Descriptions kept for the whole run, each text once. Bounded, as the texts
// of files met one after another could otherwise grow without end: past the
// bound, copies own their descriptions again.
struct Kept_Texts {
  // The lock guards both texts and bytes. Each view in texts points into a strdup copy that is
  // never freed.
  std::mutex lock;
  std::unordered_set<std::string_view> texts;
  // Characters held, counting one NUL per text.
  size_t bytes = 0;
};
// 1 MiB: a new text is refused once it would take the total past 1048576 bytes.
constexpr size_t kKeptTextBytes = 1 << 20;

Kept_Texts& The_Kept_Texts() {
  static Kept_Texts* kept = new Kept_Texts;  // kept until exit: elements may be freed by static destructors
  return *kept;
}

}  // namespace

// Equal texts get the same pointer. Returns null when a new text would pass the bound or cannot be
// copied, and the caller then keeps its own copy. A returned pointer must not be freed, which is
// what description_kept marks on elements. For example, with 1048570 bytes held, a new
// 10-character text needs 11 more, 1048581 in all, and is refused.
char* dicom_local::Keep_Text(const char* text) {
  Kept_Texts& k = The_Kept_Texts();
  const std::string_view wanted(text);
  std::lock_guard<std::mutex> hold(k.lock);
  auto it = k.texts.find(wanted);
  // A text already kept is returned even when the bound has been reached.
  if (it != k.texts.end()) return const_cast<char*>(it->data());
  if (k.bytes + wanted.size() + 1 > kKeptTextBytes) return nullptr;
  char* copy = strdup(text);
  if (!copy) return nullptr;
  try {
    // The view points into the copy, not into text, so the caller may free text afterwards.
    k.texts.insert(std::string_view(copy, wanted.size()));
  } catch (...) {
    free(copy);
    return nullptr;
  }
  k.bytes += wanted.size() + 1;
  return copy;
}

namespace {

constexpr uint32_t kWalkKind = KIND_TRACE5;

enum class Join { Backslash, Line, Binary, Refused, Kept };

// Chooses how an appended value is joined: a backslash for these string VRs, a line feed for the
// text VRs, plain byte concatenation for binary VRs. Refused VRs get a warning, and Kept VRs leave
// the target unchanged without a message.
Join Join_Kind(uint16_t vr) {
  switch (vr) {
    case VR_AE: case VR_AS: case VR_CS: case VR_DS: case VR_IS: case VR_LO: case VR_PN: case VR_SH:
      return Join::Backslash;
    case VR_LT: case VR_ST: case VR_UT:
      return Join::Line;
    case VR_AT: case VR_FD: case VR_FL: case VR_OB: case VR_OF: case VR_OW: case VR_OX: case VR_SL: case VR_SS:
    case VR_UL: case VR_UN: case VR_US:
      return Join::Binary;
    case VR_DA: case VR_DT: case VR_SQ: case VR_TM: case VR_UI:
      return Join::Refused;
    default:
      return Join::Kept;
  }
}

void Unable_To_Append(HWND owner, const DICOM_Attribute* t) {
  Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Unable to append to tag (%04x,%04x)",
            t->group, t->element);
}

// Joins the appended value of `s` to the value of `t`. 0 on allocation failure.
int Append_Value(HWND owner, DICOM_Attribute* t, const DICOM_Attribute* s) {
  // s's explicit VR is used, falling back to its dictionary VR.
  Join join = Join_Kind(s->VR ? s->VR : s->VR_dict);
  if (join == Join::Kept) return 1;
  if (join == Join::Refused) {
    Unable_To_Append(owner, t);
    return 1;
  }
  // Both values must be in memory to be joined; a value still in the file
  // cannot be joined without leaving a length that the bytes held do not cover.
  if (!t->data || !s->data || t->length < 0 || s->length < 0) {
    Unable_To_Append(owner, t);
    return 1;
  }
  // The two extra bytes are the separator and a trailing blank.
  int64_t extra = join == Join::Binary ? 0 : 2;
  // For "AB" and "CD" joined with a backslash, total is 2 + 2 + 2 = 6 and the value becomes "AB\CD
  // " with a trailing blank; a binary join gives the 4 bytes "ABCD". The sum is taken in 64 bits
  // so the INT32_MAX test cannot overflow, and a value that would pass the limit leaves t
  // unchanged.
  int64_t total = (int64_t)t->length + s->length + extra;
  if (total > INT32_MAX) {
    Unable_To_Append(owner, t);
    return 1;
  }
  uint8_t* grown = (uint8_t*)realloc(t->data, (size_t)total);
  if (!grown) {
    DICOM_ALLOC_ERROR("realloc", "target->data", total, 1);
    // A failed realloc leaves t->data and t->length as they were.
    return 0;
  }
  uint8_t* p = grown + t->length;
  if (join != Join::Binary) *p++ = join == Join::Backslash ? '\\' : '\n';
  std::memcpy(p, s->data, (size_t)s->length);
  if (join != Join::Binary) p[s->length] = ' ';
  t->data = grown;
  t->length = (int32_t)total;
  return 1;
}

// Gives `t` a copy of the value of `s`, or none when `s` holds no bytes (its
// value is then where `s`'s offset says).
int Replace_Value(DICOM_Attribute* t, const DICOM_Attribute* s) {
  // The copy is made before t's old value is freed, so a failed allocation leaves t unchanged.
  uint8_t* copy = nullptr;
  if (s->data && s->length > 0) {
    copy = (uint8_t*)malloc((size_t)s->length);
    if (!copy) {
      DICOM_ALLOC_ERROR("malloc", "target->data", s->length, 1);
      return 0;
    }
    std::memcpy(copy, s->data, (size_t)s->length);
  }
  free(t->data);
  t->data = copy;
  t->length = s->length;
  if (!copy) NEMA_Value_Source_Share(s, t);
  return 1;
}

// Only grows: a count no larger than nb_item returns 1 with nothing changed. New slots are null,
// and nb_item and item_room both become count; growing 2 items to 5 leaves slots 2 to 4 null.
int Grow_Items(DICOM_Attribute* t, int32_t count) {
  if (count <= t->nb_item) return 1;
  DICOM_Attribute** grown = (DICOM_Attribute**)realloc(t->item, (size_t)count * sizeof(DICOM_Attribute*));
  if (!grown) {
    DICOM_ALLOC_ERROR("realloc", "target->item", count, sizeof(DICOM_Attribute*));
    return 0;
  }
  for (int k = t->nb_item; k < count; ++k) grown[k] = nullptr;
  t->item = grown;
  t->nb_item = t->item_room = count;
  return 1;
}

// Set only inside a DICOM_Frame_Record_Copies scope on this thread. It makes copies skip item and
// delimiter elements and move descriptions into the kept set.
thread_local bool Making_Frame_Record_Copies = false;

// Gives `t` the description of `s` (a non-empty one is shared when kept, or
// copied). 0 on allocation failure.
int Copy_Description(DICOM_Attribute* t, DICOM_Attribute* s) {
  // The caller has checked that s->description is not null. An empty description in s releases t's
  // description.
  if (!*s->description) {
    DICOM_Attribute_Release_Description(t);
    return 1;
  }
  // In frame-record mode, s's own description is swapped for the kept copy, so s and later copies
  // share it. When Keep_Text refuses, s keeps its own description and t gets a copy below.
  if (!s->description_kept && Making_Frame_Record_Copies) {
    if (char* kept = dicom_local::Keep_Text(s->description)) {
      free(s->description);
      s->description = kept;
      s->description_kept = 1;
    }
  }
  // t's old description is released first, and the mark keeps t from ever freeing the shared text.
  if (s->description_kept) {
    DICOM_Attribute_Release_Description(t);
    t->description = s->description;
    t->description_kept = 1;
    return 1;
  }
  // The copy is made before t's old description is released, so a failed strdup leaves t as it
  // was.
  char* copy = strdup(s->description);
  if (!copy) {
    DICOM_ALLOC_ERROR("strdup", "target->description", 1, 1);
    return 0;
  }
  DICOM_Attribute_Release_Description(t);
  t->description = copy;
  return 1;
}

// 0xFFFF in group or element matches any value, and group 0xFFF1 matches any odd group. Group
// 0xFFF1 with element 0x0010 matches (0009,0010) and (0029,0010) but not (0008,0010).
bool Matches(uint16_t group, uint16_t element, const DICOM_Attribute* pt) {
  bool g = group == 0xFFFF || group == pt->group || (group == 0xFFF1 && (pt->group & 1));
  return g && (element == 0xFFFF || element == pt->element);
}

}  // namespace

// Saves the flag and sets it; the destructor restores the saved value, so nested scopes unwind in
// order.
DICOM_Frame_Record_Copies::DICOM_Frame_Record_Copies() : previous_(Making_Frame_Record_Copies) {
  Making_Frame_Record_Copies = true;
}

DICOM_Frame_Record_Copies::~DICOM_Frame_Record_Copies() { Making_Frame_Record_Copies = previous_; }

bool DICOM_Frame_Record_Copies_Active() { return Making_Frame_Record_Copies; }

namespace {

// Where a signature goes: appended to `out`, or compared with `against`
// from `at` on.
struct Signature_Sink {
  // Exactly one of out and against is set: out collects a signature, and against is read while at
  // counts how much of it has matched.
  std::string* out = nullptr;
  const std::string* against = nullptr;
  size_t at = 0;
  bool differs = false;

  void append(const char* p, size_t n) {
    if (out) {
      out->append(p, n);
      return;
    }
    // differs stays set once a mismatch is found. The size test comes before memcmp, so the
    // comparison never reads past the end of against, and at only grows after a match.
    if (differs || against->size() - at < n || std::memcmp(against->data() + at, p, n) != 0) {
      differs = true;
      return;
    }
    at += n;
  }
  void push_back(char c) { append(&c, 1); }
};

// What DICOM_Attribute_Copy reads of one element, besides the bytes behind
// its description and data: compared as one block.
struct Element_Signature {
  // This and the other pointers are part of the block, so two signatures agree only for the same
  // elements at the same addresses with the same fields.
  const DICOM_Attribute* element;
  const void* source;
  const uint8_t* data;
  const char* description;
  const NEMA_db_Entry* entry;
  DICOM_Attribute* const* item;
  int32_t line_pos, pos, offset, length, nb_item;
  uint16_t flags, group, element_number, VR, VR_dict, type;
  uint8_t mode, description_kept;
};

// The level as DICOM_Attribute_Copy walks it in the frame-record mode.
void Signature_Level(const DICOM_Attribute* source, Signature_Sink* out) {
  // Walks with the same rules as DICOM_Attribute_Copy: it stops at group 0x5200, skips item and
  // delimiter elements, does not enter the items of a forced element, and stops at the first null
  // item. Each item level starts with '[' and every level ends with ']', so nesting changes the
  // signature. The walk ends early once a mismatch is known.
  for (const DICOM_Attribute* s = source; s && !out->differs; s = s->next) {
    if (s->group == 0x5200) break;
    if (s->VR_dict == VR_ITEM || s->VR_dict == VR_DELIMITER) continue;
    Element_Signature e;
    std::memset(&e, 0, sizeof e);  // the padding too: the block is compared whole
    e.element = s;
    e.source = NEMA_Value_Source_Of(s).get();
    e.data = s->data;
    e.description = s->description;
    e.entry = s->entry;
    e.item = s->item;
    e.line_pos = s->line_pos;
    e.pos = s->pos;
    e.offset = s->offset;
    e.length = s->length;
    e.nb_item = s->nb_item;
    e.flags = s->flags;
    e.group = s->group;
    e.element_number = s->element;
    e.VR = s->VR;
    e.VR_dict = s->VR_dict;
    e.type = s->type;
    e.mode = s->mode;
    e.description_kept = s->description_kept;
    out->append(reinterpret_cast<const char*>(&e), sizeof e);
    // The NUL is included, so the border between description and data bytes is part of the
    // signature. A kept description is compared by its pointer only.
    if (s->description && !s->description_kept) out->append(s->description, strlen(s->description) + 1);
    if (s->data && s->length > 0) out->append(reinterpret_cast<const char*>(s->data), (size_t)s->length);
    if (s->item && s->nb_item > 0) {
      for (int j = 0; j < s->nb_item && s->item[j] && !(s->flags & TAG_FORCED); ++j) {
        out->push_back('[');
        Signature_Level(s->item[j], out);
      }
    }
  }
  out->push_back(']');
}

DICOM_Attribute* Clone_Level(HWND owner, const DICOM_Attribute* first);

// One element and what is below it; its `next` and `last` are the caller's.
DICOM_Attribute* Clone_One(HWND owner, const DICOM_Attribute* s) {
  // The struct copy brings every plain field. The owned fields are then reset, so no failure path
  // frees buffers that belong to s, and next and last stay null for the caller to set.
  auto* t = (DICOM_Attribute*)calloc(1, sizeof(DICOM_Attribute));
  if (!t) {
    DICOM_ALLOC_ERROR("calloc", "clone", 1, sizeof(DICOM_Attribute));
    return nullptr;
  }
  ++dicom_local::Element_Changes;
  *t = *s;
  t->data = nullptr;
  t->description = nullptr;
  t->description_kept = 0;
  t->sourced = 0;
  t->nb_item = 0;
  t->item = nullptr;
  t->item_room = 0;
  t->next = nullptr;
  t->last = nullptr;
  if (s->data) {
    const size_t n = s->length > 0 ? (size_t)s->length : 0;
    // At least one byte is allocated, so a non-null source buffer of length 0 stays non-null in
    // the copy.
    t->data = (uint8_t*)calloc(n ? n : 1, 1);
    if (!t->data) {
      DICOM_ALLOC_ERROR("calloc", "clone->data", n, 1);
      free(t);
      return nullptr;
    }
    if (n) std::memcpy(t->data, s->data, n);
  }
  if (s->description) {
    if (s->description_kept) {
      t->description = s->description;
      t->description_kept = 1;
    } else if (!(t->description = strdup(s->description))) {
      DICOM_ALLOC_ERROR("strdup", "clone->description", 1, 1);
      DICOM_Attribute_Free(owner, t);
      return nullptr;
    }
  }
  // The copy shares s's value source, so a value held only in the file can still be read through
  // it.
  NEMA_Value_Source_Share(s, t);
  if (s->item) {
    const int32_t n = s->nb_item > 0 ? s->nb_item : 0;
    t->item = (DICOM_Attribute**)calloc(n ? (size_t)n : 1, sizeof(DICOM_Attribute*));
    if (!t->item) {
      DICOM_ALLOC_ERROR("calloc", "clone->item", n, sizeof(DICOM_Attribute*));
      DICOM_Attribute_Free(owner, t);
      return nullptr;
    }
    t->item_room = n;
    for (int32_t j = 0; j < n; ++j) {
      // nb_item grows slot by slot, so a failure frees only the items already cloned.
      t->nb_item = j + 1;
      if (s->item[j] && !(t->item[j] = Clone_Level(owner, s->item[j]))) {
        DICOM_Attribute_Free(owner, t);
        return nullptr;
      }
    }
    // The final count is s->nb_item even where n was clamped to 0.
    t->nb_item = s->nb_item;
  }
  return t;
}

// Every element of the level from `first`; a `last` that points into the
// level points at the same place of the copy.
DICOM_Attribute* Clone_Level(HWND owner, const DICOM_Attribute* first) {
  // Pairs each source element with its copy, in order, so last can be remapped afterwards.
  std::vector<std::pair<const DICOM_Attribute*, DICOM_Attribute*>> made;
  DICOM_Attribute* head = nullptr;
  DICOM_Attribute** slot = &head;
  // slot points at the link the next copy goes into, which keeps the copies in source order.
  for (const DICOM_Attribute* s = first; s; s = s->next) {
    DICOM_Attribute* t = Clone_One(owner, s);
    if (!t) {
      // A failure frees every copy made so far and returns null.
      for (DICOM_Attribute* e = head; e;) {
        DICOM_Attribute* next = e->next;
        DICOM_Attribute_Free(owner, e);
        e = next;
      }
      return nullptr;
    }
    *slot = t;
    slot = &t->next;
    made.emplace_back(s, t);
  }
  for (auto& [s, t] : made) {
    if (!s->last) continue;
    // When last points at the level's final element, it is matched without a search. Otherwise the
    // pairs are searched, and a last that points outside the level stays null.
    if (s->last == made.back().first) {
      t->last = made.back().second;
      continue;
    }
    for (auto& [s2, t2] : made)
      if (s2 == s->last) t->last = t2;
  }
  return head;
}

}  // namespace

void DICOM_Frame_Copy_Signature(const DICOM_Attribute* source, std::string* out) {
  Signature_Sink sink;
  sink.out = out;
  Signature_Level(source, &sink);
}

// Equal only when nothing differed and the whole signature was used. A source with fewer elements
// matches a prefix but leaves at short of the size.
bool DICOM_Frame_Copy_Signature_Equal(const DICOM_Attribute* source, const std::string& signature) {
  Signature_Sink sink;
  sink.against = &signature;
  Signature_Level(source, &sink);
  return !sink.differs && sink.at == signature.size();
}

// A null element gives null. One element is cloned with its items, but the elements after it are
// not.
DICOM_Attribute* DICOM_Attribute_Clone(HWND owner, const DICOM_Attribute* element) {
  return element ? Clone_One(owner, element) : nullptr;
}

// Copies each element of the source level into the target at the root's current sequence depth,
// merging through DICOM_Attribute_Copy_Tag. Reaching group 0x5200 stops the copy with 1. The first
// failure returns 0, and the elements copied before it stay in the target.
int DICOM_Attribute_Copy(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** target_slot,
                         DICOM_Attribute* source) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Copy()");
  // A copy into an empty level keeps that level sorted as it fills it: each
  // element is looked for from the one placed before it, so that a source in
  // file order, or nearly so, is copied in one walk. The level's slot stays
  // where it is while its elements and their items are copied.
  DICOM_Attribute** level = nullptr;
  DICOM_Attribute* placed = nullptr;
  if (source) {
    DICOM_Attribute** slot = dicom_local::Descend(owner, root, target_slot, nullptr);
    // Only an empty level found by Descend takes the insert-with-hint path.
    if (slot && !*slot) level = slot;
  }
  for (DICOM_Attribute* s = source; s; s = s->next) {
    DICOM_TRACE(owner, KIND_TRACE4, "DICOM_Attribute_Copy (%04x,%04x)", s->group, s->element);
    // The per-frame functional groups and everything after them are not copied.
    if (s->group == 0x5200) return 1;
    if (Making_Frame_Record_Copies && (s->VR_dict == VR_ITEM || s->VR_dict == VR_DELIMITER)) continue;
    DICOM_Attribute* t;
    if (level) {
      const int depth = root->Sequence_Depth;
      DICOM_Attribute_Sequence_Set(owner, root, depth, s->group, s->element, 0);
      // placed is the hint for the next search, and it is replaced by the element just found or
      // inserted.
      t = placed = dicom_local::Find_Or_Insert_In_Level(level, placed, s->group, s->element, depth);
    } else {
      t = DICOM_Attribute_Find_Or_Insert(owner, root, target_slot, s->group, s->element);
    }
    if (!t || !DICOM_Attribute_Copy_Tag(owner, root, target_slot, t, s)) {
      Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "Warning:" MK_BLACK
                " Failed in DICOM_Attribute_Copy(%04x,%04x)", s->group, s->element);
      return 0;
    }
  }
  return 1;
}

// Merges s into t. Header fields and the value change only when t is not forced and is unflagged,
// empty or being appended to; a non-zero field of s then overwrites t's, and a zero one leaves it.
// Items are walked in every case, but a forced s copies none of its items.
int DICOM_Attribute_Copy_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** target_slot,
                             DICOM_Attribute* target, DICOM_Attribute* source) {
  DICOM_Attribute* t = target;
  DICOM_Attribute* s = source;
  DICOM_TRACE(owner, KIND_TRACE4, "in DICOM_Attribute_Copy_Tag(%04x,%04x)", s->group, s->element);
  DICOM_Attribute_Sequence_Set(owner, root, root->Sequence_Depth, s->group, s->element, 0);
  const bool appends = (s->flags & TAG_APPEND) != 0;
  const bool forced = (s->flags & TAG_FORCED) != 0;

  // A t holding TAG_DEFAULT and 4 bytes is left as it is by a plain s, while a t with flags 0
  // takes s's fields.
  if (!(t->flags & TAG_FORCED) && (t->flags == 0 || t->length == 0 || appends)) {
    t->depth = (uint8_t)root->Sequence_Depth;
    t->group = s->group;
    t->element = s->element;
    t->flags |= s->flags;
    if (s->mode) t->mode = s->mode;
    if (s->type) t->type = s->type;
    if (s->VR) t->VR = s->VR;
    if (s->line_pos) t->line_pos = s->line_pos;
    if (s->pos) t->pos = s->pos;
    if (s->offset) t->offset = s->offset;
    // TAG_NO_VR overrides any dictionary VR that s has.
    if (s->flags & TAG_NO_VR) {
      t->VR_dict = VR_UN;
    } else if (s->VR_dict) {
      t->VR_dict = s->VR_dict;
    }
    // A zero-length s keeps t's value.
    if (s->length != 0) {
      // t's value is replaced when t is empty or s does not append; otherwise s's value is joined
      // on.
      int ok = (t->length == 0 || !appends) ? Replace_Value(t, s) : Append_Value(owner, t, s);
      if (!ok) return 0;
    }
    if (s->description && !Copy_Description(t, s)) return 0;
    if (s->entry) t->entry = s->entry;
  }

  if (s->item && s->nb_item > 0) {
    int32_t before = t->nb_item;
    // Appending puts s's items after t's: with 2 items in t and 3 in s, t gets 5 slots and s's
    // items go into slots 2, 3 and 4. Otherwise t gets at least as many slots as s has items.
    if (!Grow_Items(t, appends ? before + s->nb_item : s->nb_item)) return 0;
    DICOM_Attribute_Sequence_Start(owner, root, s->group, s->element, s->flags, kWalkKind);
    int skipped = appends ? before : 0;
    // These opening calls are matched by the same number of Item_Stop calls after the loop.
    for (int k = 0; k < skipped; ++k) DICOM_Attribute_Item_Start(owner, root, kWalkKind);
    int result = 1;
    for (int j = 0; j < s->nb_item && s->item[j] && !forced; ++j) {
      DICOM_Attribute_Item_Start(owner, root, kWalkKind);
      // A failure is recorded but the loop runs on, so every Item_Start gets its Item_Stop.
      if (!DICOM_Attribute_Copy(owner, root, target_slot, s->item[j])) result = 0;
      DICOM_Attribute_Item_Stop(owner, root, kWalkKind);
    }
    for (int k = 0; k < skipped; ++k) DICOM_Attribute_Item_Stop(owner, root, kWalkKind);
    DICOM_Attribute_Sequence_Stop(owner, root, kWalkKind);
    // The sequence is closed before the failure is returned.
    if (!result) return 0;
  }
  return 1;
}

// A kept description is shared, so it is not freed here.
void DICOM_Attribute_Release_Description(DICOM_Attribute* element) {
  if (!element->description_kept) free(element->description);
  element->description = nullptr;
  element->description_kept = 0;
}

// Frees every chain below each item slot, then the element's own buffers, its description if
// unshared, and its value-source link.
void DICOM_Attribute_Free(HWND owner, DICOM_Attribute* element) {
  if (!element) return;
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Free(%04x,%04x)", element->group, element->element);
  for (int j = 0; j < element->nb_item && element->item; ++j) {
    DICOM_Attribute* pt = element->item[j];
    while (pt) {
      DICOM_Attribute* next = pt->next;
      DICOM_Attribute_Free(owner, pt);
      pt = next;
    }
  }
  free(element->item);
  free(element->data);
  DICOM_Attribute_Release_Description(element);
  NEMA_Value_Source_Forget(element);
  free(element);
  ++dicom_local::Element_Changes;
}

// Empties matching elements without unlinking them. Each one loses its value and description, is
// zeroed, and gets back its group, element, depth, next and last. Elements with items are never
// emptied, and when nested is set their item levels are searched too. Returns the first element
// emptied at this level, or null.
DICOM_Attribute* DICOM_Attribute_Empty_In_Place(DICOM_Attribute* first, uint16_t group, uint16_t element,
                                                bool nested) {
  DICOM_Attribute* emptied = nullptr;
  for (DICOM_Attribute* pt = first; pt; pt = pt->next) {
    if (pt->item || pt->nb_item > 0) {
      if (nested)
        for (int j = 0; j < pt->nb_item && pt->item[j]; ++j)
          DICOM_Attribute_Empty_In_Place(pt->item[j], group, element, true);
      continue;
    }
    if (pt->group != group || pt->element != element) continue;
    DICOM_Attribute* const next = pt->next;
    DICOM_Attribute* const last = pt->last;
    const uint8_t depth = pt->depth;
    free(pt->data);
    DICOM_Attribute_Release_Description(pt);
    NEMA_Value_Source_Forget(pt);
    memset(pt, 0, sizeof *pt);
    pt->group = group;
    pt->element = element;
    pt->depth = depth;
    pt->next = next;
    pt->last = last;
    if (!emptied) emptied = pt;
  }
  return emptied;
}

namespace dicom_local {

// Descends from slot to the level at root->Sequence_Depth, unlinks and frees every element that
// matches, then repeats inside the items of the elements that remain. Returns 0 if the level
// cannot be reached or is empty, and 1 otherwise; the results of nested calls are not used. trace
// runs at each level entered.
int Delete_Matching(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, const Element_Filter& matches,
                    const std::function<void()>& trace) {
  trace();
  if (!slot) return 0;
  while (*slot && (*slot)->depth < root->Sequence_Depth) {
    DICOM_Attribute** below = Item_Slot(owner, root, *slot, nullptr);
    if (!below) return 0;
    slot = below;
    trace();
  }
  if (!*slot) return 0;

  bool removed = false;
  DICOM_Attribute** link = slot;
  // link is the pointer that leads to the current element, so removing the head also updates
  // *slot.
  while (*link) {
    DICOM_Attribute* pt = *link;
    if (matches(pt)) {
      *link = pt->next;
      DICOM_Attribute_Free(owner, pt);
      removed = true;
    } else {
      link = &pt->next;
    }
  }
  // The head's last is cleared whenever something was removed, as it could name a freed element.
  if (removed && *slot) (*slot)->last = nullptr;

  for (DICOM_Attribute* pt = *slot; pt; pt = pt->next) {
    if (!pt->item || pt->nb_item <= 0) continue;
    DICOM_Attribute_Sequence_Start(owner, root, pt->group, pt->element, pt->flags, kWalkKind);
    for (int j = 0; j < pt->nb_item && pt->item[j]; ++j) {
      DICOM_Attribute_Item_Start(owner, root, kWalkKind);
      Delete_Matching(owner, root, &pt->item[j], matches, trace);
      DICOM_Attribute_Item_Stop(owner, root, kWalkKind);
    }
    DICOM_Attribute_Sequence_Stop(owner, root, kWalkKind);
  }
  return 1;
}

}  // namespace dicom_local

int DICOM_Attribute_Delete(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, uint16_t group,
                           uint16_t element) {
  return dicom_local::Delete_Matching(
      owner, root, slot, [=](const DICOM_Attribute* pt) { return Matches(group, element, pt); },
      [=] { DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Delete(%04x,%04x)", group, element); });
}

// Returns 1 when a should come after b. Different tags sort by group, then element, so a at
// (0010,0010) and b at (0008,0020) gives 1. For the same tag, both take the lower type, the shared
// marks and any VR_dict one of them lacks. The order then prefers forced, then with data, then not
// default, then with a description. Two forced copies give a warning and keep their order.
int DICOM_Attribute_Sort_Compare(HWND owner, DICOM_Attribute* a, DICOM_Attribute* b) {
  if (b->group != a->group) return b->group < a->group ? 1 : 0;
  if (b->element != a->element) return b->element < a->element ? 1 : 0;

  // Duplicates share their marks first.
  uint16_t type = a->type < b->type ? a->type : b->type;
  a->type = b->type = type;
  if ((a->flags & TAG_FORCED) && (b->flags & TAG_FORCED)) {
    Error_Fct(owner, Warning_Kind,
              "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " " MK_BLUE "(%04x,%04x)" MK_BLACK
              " Tag is defined as OVERRIDE twice!",
              a->group, a->element);
    return 0;
  }
  const uint16_t shared = TAG_DELETE_REQUEST | TAG_DELETED | TAG_INVALID;
  uint16_t marks = (uint16_t)((a->flags | b->flags) & shared);
  a->flags |= marks;
  b->flags |= marks;
  if (a->VR_dict && !b->VR_dict) b->VR_dict = a->VR_dict;
  if (b->VR_dict && !a->VR_dict) a->VR_dict = b->VR_dict;

  bool a_forced = a->flags & TAG_FORCED, b_forced = b->flags & TAG_FORCED;
  if (b_forced && !a_forced) return 1;
  if (a_forced && !b_forced) return 0;
  if (b->data && !a->data) return 1;
  if (a->data && !b->data) return 0;
  bool a_default = a->flags & TAG_DEFAULT, b_default = b->flags & TAG_DEFAULT;
  if (a_default || b_default) {
    if (!b_default) return 1;
    if (!a_default) return 0;
  }
  if (b->description && !a->description) return 1;
  return 0;
}

// Reaches the level at root->Sequence_Depth through item slots, sorts it, then sorts each item
// level below it. Returns 0 if the level cannot be reached or is empty; the results of nested
// calls are not used.
int DICOM_Attribute_Sort(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot) {
  if (!slot) return 0;
  while (true) {
    DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Sort(level=%d)", *slot ? (*slot)->depth : 0);
    if (!*slot || (*slot)->depth >= root->Sequence_Depth) break;
    DICOM_Attribute** below = dicom_local::Item_Slot(owner, root, *slot, nullptr);
    if (!below) return 0;
    slot = below;
  }
  if (!*slot) return 0;

  std::vector<DICOM_Attribute*> level;
  for (DICOM_Attribute* pt = *slot; pt; pt = pt->next) level.push_back(pt);
  bool exchanged = true;
  // A bubble sort: passes repeat until one makes no exchange. Elements that compare 0 keep their
  // order.
  while (exchanged) {
    exchanged = false;
    for (size_t k = 0; k + 1 < level.size(); ++k) {
      if (DICOM_Attribute_Sort_Compare(owner, level[k], level[k + 1])) {
        std::swap(level[k], level[k + 1]);
        exchanged = true;
      }
    }
  }
  // The chain is relinked in the new order, and every last is cleared.
  for (size_t k = 0; k < level.size(); ++k) {
    level[k]->next = k + 1 < level.size() ? level[k + 1] : nullptr;
    level[k]->last = nullptr;
  }
  *slot = level[0];
  ++dicom_local::Element_Changes;

  for (DICOM_Attribute* pt = *slot; pt; pt = pt->next) {
    if (!pt->item || pt->nb_item <= 0) continue;
    DICOM_Attribute_Sequence_Start(owner, root, pt->group, pt->element, pt->flags, kWalkKind);
    for (int j = 0; j < pt->nb_item && pt->item[j]; ++j) {
      DICOM_Attribute_Item_Start(owner, root, kWalkKind);
      DICOM_Attribute_Sort(owner, root, &pt->item[j]);
      DICOM_Attribute_Item_Stop(owner, root, kWalkKind);
    }
    DICOM_Attribute_Sequence_Stop(owner, root, kWalkKind);
  }
  return 1;
}
