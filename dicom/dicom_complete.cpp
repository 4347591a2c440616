// Tree completion, removal, and the library's clean-up and version.
#include "util/alloc_report.h"
#include "dicom/dicom_complete.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dicom/dicom_local.h"
#include "dicom/dicom_module.h"
#include "dicom/dicom_parse.h"
#include "dicom/dicom_write.h"
#include "dicom/nema_db.h"
#include "dicom/nema_value.h"
#include "util/text.h"

// When nonzero, private elements survive REMOVE_PRIVATE in DICOM_Attribute_Remove_Test.
int Keep_Private_Tags = 0;

namespace {

// Trace kind for the sequence and item bracketing calls in this file.
constexpr uint32_t kFrame = KIND_TRACE5;

// Banner text for the group-length element of known groups; nullptr for other groups, which then
// get a generic banner only when their length is 4.
const char* Group_Banner(uint16_t group) {
  switch (group) {
    case 0x0002: return "===== Group 0002 (File) ==============";
    case 0x0008: return "===== Group 0008 (Identifying) =======";
    case 0x0010: return "===== Group 0010 (Patient) ===========";
    case 0x0018: return "===== Group 0018 (Acquisition) =======";
    case 0x0020: return "===== Group 0020 (Relationship) ======";
    case 0x0028: return "===== Group 0028 (Presentation) ======";
    case 0x7FE0: return "===== Group 7FE0 (Image Data) ========";
    default: return nullptr;
  }
}

// Calls body for each item between the root's item bracketing calls, so root tracks the nesting
// while the items are walked; the walk stops at the first null item.
template <typename Body>
void Walk_Items(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* e, Body body) {
  if (!e->item || e->nb_item <= 0) return;
  DICOM_Attribute_Sequence_Start(owner, root, e->group, e->element, e->flags, kFrame);
  for (int j = 0; j < e->nb_item && e->item[j]; ++j) {
    DICOM_Attribute_Item_Start(owner, root, kFrame);
    body(e->item[j]);
    DICOM_Attribute_Item_Stop(owner, root, kFrame);
  }
  DICOM_Attribute_Sequence_Stop(owner, root, kFrame);
}

}  // namespace

// Formats the description, sets VR_dict when VR is nonzero and replaces the old description. Empty
// text leaves the element with none. Returns 0 only when strdup fails.
int DICOM_Attribute_Set_Description(HWND, DICOM_Attribute* e, uint16_t VR, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (VR) e->VR_dict = VR;
  DICOM_Attribute_Release_Description(e);
  if (!*text) return 1;
  e->description = strdup(text);
  if (!e->description) {
    Report_Strdup_Failure(Error_Window, __LINE__, "dicom_complete", "tag->description");
    return 0;
  }
  return 1;
}

namespace {

// The fixed descriptions that element after element gets (every item and
// delimiter of a data set): kept once for the run, each element pointing at
// the kept text instead of a copy of its own.
enum Fixed_Text { kPixelData, kItem, kItemEnd, kSequenceEnd, kFixedTexts };

// The kept texts are created once, on the first call, and shared by every element that gets one of
// them.
int Set_Fixed_Description(HWND owner, DICOM_Attribute* e, uint16_t VR, Fixed_Text which) {
  static const char* const kTexts[kFixedTexts] = {"Pixel Data", MK_BLUE "Item", MK_BLUE "Item Delimitation Item",
                                                  MK_BLUE "Sequence Delimitation Item"};
  static char* const* const kept = [] {
    static char* texts[kFixedTexts];
    for (int k = 0; k < kFixedTexts; ++k) texts[k] = dicom_local::Keep_Text(kTexts[k]);
    return texts;
  }();
  // Without room among the kept texts the element has its own copy.
  if (!kept[which]) return DICOM_Attribute_Set_Description(owner, e, VR, "%s", kTexts[which]);
  if (VR) e->VR_dict = VR;
  DICOM_Attribute_Release_Description(e);
  e->description = kept[which];
  // description_kept marks the description as a shared kept text rather than the element's own
  // copy.
  e->description_kept = 1;
  return 1;
}

}  // namespace

// Gives group 1000 elements their VR and description; other element numbers are left as they are.
int SPI_Complement_1000(HWND owner, DICOM_Attribute* e) {
  Error_Fct(owner, KIND_TRACE5, "in SPI_Complement_1000(%04x,%04x)", e->group, e->element);
  switch (e->element) {
    case 0x0000:
      DICOM_Attribute_Set_Description(owner, e, VR_LT,
                                      MK_BOLD MK_BLACK "---- ---- Group 1000: Compression Info ---- ----" MK_NORMAL MK_BLUE);
      break;
    case 0x0010: DICOM_Attribute_Set_Description(owner, e, VR_US, "Huffman:"); break;
    case 0x0012: DICOM_Attribute_Set_Description(owner, e, VR_US, "Nb. Huffman Values:"); break;
    case 0x0013: DICOM_Attribute_Set_Description(owner, e, VR_SS, "Huffman Values:"); break;
    default: break;
  }
  return 1;
}

// Same treatment for the compression elements in groups 7F00-7FDF.
int SPI_Complement_7Fxx(HWND owner, DICOM_Attribute* e) {
  Error_Fct(owner, KIND_TRACE5, "in SPI_Complement_7Fxx(%04x,%04x)", e->group, e->element);
  switch (e->element) {
    case 0x0000: DICOM_Attribute_Set_Description(owner, e, VR_UL, "Siemens Compression: Group Name"); break;
    case 0x0010: DICOM_Attribute_Set_Description(owner, e, VR_OB, "Siemens Compression: Data"); break;
    case 0x0011: DICOM_Attribute_Set_Description(owner, e, VR_OW, "Siemens Compression: Next Group"); break;
    default: break;
  }
  return 1;
}

int DICOM_Attribute_Complement_Private(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                       DICOM_Attribute* e) {
  // The creator of a private element is element (group, high byte of element): for 0x1005 it is
  // (group,0010). Elements below 0x1000 get no creator.
  const DICOM_Attribute* creator =
      e->element >= 0x1000 ? DICOM_Attribute_Get(owner, root, first, e->group, (uint16_t)(e->element >> 8), 0) : nullptr;
  return DICOM_Attribute_Complement_Private_From(owner, creator, e);
}

int DICOM_Attribute_Complement_Private_From(HWND owner, const DICOM_Attribute* creator, DICOM_Attribute* e) {
  // Elements 0x0010-0x00FF of an odd group are themselves private creators.
  if (e->element >= 0x0010 && e->element <= 0x00FF) {
    DICOM_Attribute_Set_Description(owner, e, VR_LO, "Private Creator Data Element");
  } else if (e->element >= 0x1000) {
    if (creator && creator->data && creator->length > 0) {
      char text[65];
      // At most 64 bytes of the creator's value are used, and text holds them plus a NUL.
      int n = creator->length < 64 ? creator->length : 64;
      std::memcpy(text, creator->data, (size_t)n);
      text[n] = 0;
      Str_Trim(text);
      // When DICOM_Module_Read_Private returns 0, the creator's own text becomes the description.
      if (!DICOM_Module_Read_Private(owner, text, e)) DICOM_Attribute_Set_Description(owner, e, 0, "%s", text);
    }
  }
  return 1;
}

// Fills in dictionary entries, dictionary VRs, group banners, private descriptions and fixed item
// texts for one level, then recurses into the items. It always returns 0.
int DICOM_Attribute_Complement(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first) {
  DICOM_TRACE(owner, KIND_TRACE4, "in DICOM_Attribute_Complement()");
  // The creators of the level's private blocks, found in one pass over the
  // level when its first private element needs one (the walk changes no
  // element's place). A level above the cursor's is searched as before.
  DICOM_Private_Creators creators;
  // Creators are collected only when the first private element at 0x1000 or above is met, so
  // levels without such elements never scan.
  bool creators_known = false;
  // Only a level at or below the root's current sequence depth uses the collected creators; other
  // levels look each creator up through DICOM_Attribute_Get.
  const bool own_level = first && first->depth >= root->Sequence_Depth;
  for (DICOM_Attribute* e = first; e; e = e->next) {
    DICOM_TRACE(owner, KIND_TRACE5, "DICOM_Attribute_Complement (%04x,%04x)", e->group, e->element);
    if (!e->entry) e->entry = NEMA_db_Get(e->group, e->element);
    // An element without a VR of its own gets the dictionary entry's first VR.
    if (e->entry && !e->VR_dict) e->VR_dict = e->entry->VR[0];
    // Group-length elements that already have a description keep it.
    if (e->element == 0x0000 && !e->description) {
      if (const char* banner = Group_Banner(e->group)) {
        DICOM_Attribute_Set_Description(owner, e, VR_UL, MK_BOLD MK_BLACK "%s", banner);
      } else if (e->length == 4) {
        DICOM_Attribute_Set_Description(owner, e, VR_UL, MK_BOLD MK_BLACK "===== Group %04x =====================",
                                        e->group);
      }
    }
    if ((e->group & 1) && own_level) {
      if (!creators_known && e->element >= 0x1000) {
        for (DICOM_Attribute* c = first; c; c = c->next) creators.Note(c);
        creators_known = true;
      }
      DICOM_Attribute_Complement_Private_From(owner, creators.Of(e), e);
    } else if (e->group & 1) {
      DICOM_Attribute_Complement_Private(owner, root, first, e);
    }
    if (e->group == 0x1000 && (e->flags & TAG_PRIVATE)) SPI_Complement_1000(owner, e);
    if (e->group >= 0x7F00 && e->group <= 0x7FDF && (e->flags & TAG_PRIVATE)) SPI_Complement_7Fxx(owner, e);
    // Pixel data is described as OB, whatever VR it was read with.
    if (e->group == 0x7FE0 && e->element == 0x0010) Set_Fixed_Description(owner, e, VR_OB, kPixelData);
    if (e->group == 0xFFFE) {
      if (e->element == 0xE000) Set_Fixed_Description(owner, e, 0, kItem);
      if (e->element == 0xE00D) Set_Fixed_Description(owner, e, 0, kItemEnd);
      if (e->element == 0xE0DD) Set_Fixed_Description(owner, e, 0, kSequenceEnd);
    }
    // Items are completed with root's cursor inside the sequence, so their private lookups use the
    // item's level.
    Walk_Items(owner, root, e, [&](DICOM_Attribute* item) { DICOM_Attribute_Complement(owner, root, item); });
  }
  return 0;
}

namespace {

// Each element is looked up at the cursor as DICOM_Attribute_Get looks it
// up (the same levels descended, the same traces, the same empty sequences
// made in the module for those it lacks), with the module's levels indexed
// once for the whole walk instead of walked for each element. The walk only
// appends to the module's levels.
void Complement_Module(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* module, DICOM_Attribute* first,
                       dicom_local::Level_Index& index) {
  // For each element, copies the type from the matching module element, and its VR_dict when the
  // element has none.
  for (DICOM_Attribute* e = first; e; e = e->next) {
    const uint16_t group = e->group, element = e->element;
    // Search_Level finds the module level at root's cursor, with the same trace that
    // DICOM_Attribute_Get writes.
    DICOM_Attribute* level = dicom_local::Search_Level(
        owner, root, module,
        [=] { DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Get(%04x,%04x)", group, element); }, &index);
    if (DICOM_Attribute* m = index.Find(level, group, element)) {
      e->type = m->type;
      if (!e->VR_dict) e->VR_dict = m->VR_dict;
    }
    if (!e->item || e->nb_item <= 0) continue;
    // Every item of the data set is compared with the module's first item.
    DICOM_Attribute_Sequence_Start(owner, root, e->group, e->element, e->flags, kFrame);
    // A single Item_Start and Item_Stop pair wraps all items, so each item is matched against the
    // module's first item.
    DICOM_Attribute_Item_Start(owner, root, kFrame);
    for (int j = 0; j < e->nb_item && e->item[j]; ++j) Complement_Module(owner, root, module, e->item[j], index);
    DICOM_Attribute_Item_Stop(owner, root, kFrame);
    DICOM_Attribute_Sequence_Stop(owner, root, kFrame);
  }
}

}  // namespace

void DICOM_Attribute_Complement_Module(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* module,
                                       DICOM_Attribute* first) {
  // The index lives for the whole walk, so each module level is indexed only once.
  dicom_local::Level_Index index;
  Complement_Module(owner, root, module, first, index);
}

// Returns 1 when the element should be removed. Invalid elements are removed whatever the filter
// says.
int DICOM_Attribute_Remove_Test(HWND, DICOM_Attribute* e, int filter) {
  if ((filter & REMOVE_GROUP_LENGTH) && e->element == 0x0000) return 1;
  if (e->flags & TAG_INVALID) return 1;
  if ((filter & REMOVE_DELETED) && (e->flags & TAG_DELETED)) return 1;
  if ((filter & REMOVE_RETIRED) && (e->flags & TAG_RETIRED)) return 1;
  if ((filter & REMOVE_ITEMS) && (e->VR_dict == VR_ITEM || e->VR_dict == VR_DELIMITER)) return 1;
  // Keep_Private_Tags overrides REMOVE_PRIVATE.
  if ((filter & REMOVE_PRIVATE) && (e->flags & TAG_PRIVATE) && Keep_Private_Tags == 0) return 1;
  return 0;
}

int DICOM_Attribute_Remove(HWND owner, DICOM_Attribute** slot, int filter) {
  DICOM_TRACE(owner, KIND_TRACE5, "in DICOM_Attribute_Remove()");
  // Both the slot and its head may be null; nothing is removed then.
  if (!slot || !*slot) return 0;
  bool removed = false;
  // Unlinks the element from the link that points to it, then frees it.
  auto drop = [&](DICOM_Attribute** link) {
    DICOM_Attribute* gone = *link;
    *link = gone->next;
    DICOM_TRACE(owner, KIND_TRACE3, "DICOM_Attribute_Remove(%04x,%04x) Removing tag", gone->group, gone->element);
    DICOM_Attribute_Free(owner, gone);
    removed = true;
  };
  while (*slot && DICOM_Attribute_Remove_Test(owner, *slot, filter)) drop(slot);
  for (DICOM_Attribute* r = *slot; r; r = r->next) {
    // The items of each kept element are filtered recursively through their own slots.
    for (int j = 0; j < r->nb_item && r->item && r->item[j]; ++j) DICOM_Attribute_Remove(owner, &r->item[j], filter);
    while (r->next && DICOM_Attribute_Remove_Test(owner, r->next, filter)) drop(&r->next);
  }
  // When anything was removed, the head's last field is cleared.
  if (removed && *slot) (*slot)->last = nullptr;
  return 0;
}

// Frees the library's global tables: values, modules, private modules, the dictionary, parse and
// write state and directory modules.
void DICOM_Library_Cleanup() {
  NEMA_Read_Value_Free();
  DICOM_Module_Free_Modules();
  DICOM_Module_Free_Private();
  NEMA_db_Cleanup();
  DICOM_Attribute_Parse_Free();
  DICOM_Write_Module_Free();
  DICOM_Module_Free_Dir();
}

// A null version, or one equal to the library's version, gets the version text; any other version
// gets nullptr. The text lives in one static buffer shared by every call.
const char* DICOM_Library_Version(const char* version) {
  static char text[64];
  if (version && std::strcmp(version, "21.7") != 0) return nullptr;
  std::snprintf(text, sizeof text, "Brantholme_DICOM (Static) %s (rev-%s)", "21.7", "b");
  return text;
}

// The pointer is set to null after freeing.
void DICOM_Buffer_Free(void** buffer) {
  free(*buffer);
  *buffer = nullptr;
}

// A size of 0 or less frees the buffer and counts as success.
int DICOM_Buffer_Resize(void** buffer, int32_t size) {
  if (size <= 0) {
    DICOM_Buffer_Free(buffer);
    return 1;
  }
  void* grown = realloc(*buffer, (size_t)size);
  if (!grown) {
    Report_Alloc_Failure(Error_Window, __LINE__, "dicom_complete", ALLOC_REALLOC, "*buffer", size, 1);
    // On failure the old block is freed too, so the caller is left with a null buffer and a 0
    // result.
    free(*buffer);
    *buffer = nullptr;
    return 0;
  }
  *buffer = grown;
  return 1;
}
