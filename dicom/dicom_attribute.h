// DICOM data elements and tag trees.
//
// Every data element the program reads, defines or creates is one
// DICOM_Attribute. The elements of one data set form a tag tree: each level
// is a singly linked list (`next`), and a sequence element carries one list
// per item (`item`). Where an operation works in a tree is given by a cursor,
// DICOM_Sequence_Root: the depth, and for each shallower depth the sequence
// element open there and its current item.
//
// Ownership: an element owns its value bytes, its description, its item
// array and every element of its items; all of them are taken with
// malloc/calloc/realloc and released by DICOM_Attribute_Free. The
// dictionary entry is shared and never freed through an element. A
// description marked `description_kept` is the exception: it is a text kept
// for the whole run and shared by the elements that carry it, never freed
// nor written through an element (DICOM_Attribute_Release_Description lets
// an element's description go either way).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

struct NEMA_db_Entry;

// A VR in 16 bits: first letter * 256 + second letter.
typedef uint16_t DICOM_VR;

constexpr DICOM_VR DICOM_VR_Code(char first, char second) {
  return (DICOM_VR)(((uint8_t)first << 8) | (uint8_t)second);
}

enum DICOM_VR_Value : uint16_t {
  VR_AE = DICOM_VR_Code('A', 'E'),
  VR_AS = DICOM_VR_Code('A', 'S'),
  VR_AT = DICOM_VR_Code('A', 'T'),
  VR_CS = DICOM_VR_Code('C', 'S'),
  VR_DA = DICOM_VR_Code('D', 'A'),
  VR_DS = DICOM_VR_Code('D', 'S'),
  VR_DT = DICOM_VR_Code('D', 'T'),
  VR_FD = DICOM_VR_Code('F', 'D'),
  VR_FL = DICOM_VR_Code('F', 'L'),
  VR_IS = DICOM_VR_Code('I', 'S'),
  VR_LO = DICOM_VR_Code('L', 'O'),
  VR_LT = DICOM_VR_Code('L', 'T'),
  VR_OB = DICOM_VR_Code('O', 'B'),
  VR_OD = DICOM_VR_Code('O', 'D'),
  VR_OF = DICOM_VR_Code('O', 'F'),
  VR_OL = DICOM_VR_Code('O', 'L'),
  VR_OW = DICOM_VR_Code('O', 'W'),
  VR_OX = DICOM_VR_Code('O', 'X'),
  VR_PN = DICOM_VR_Code('P', 'N'),
  VR_SH = DICOM_VR_Code('S', 'H'),
  VR_SL = DICOM_VR_Code('S', 'L'),
  VR_SQ = DICOM_VR_Code('S', 'Q'),
  VR_SS = DICOM_VR_Code('S', 'S'),
  VR_ST = DICOM_VR_Code('S', 'T'),
  VR_TM = DICOM_VR_Code('T', 'M'),
  VR_UC = DICOM_VR_Code('U', 'C'),
  VR_UI = DICOM_VR_Code('U', 'I'),
  VR_UL = DICOM_VR_Code('U', 'L'),
  VR_UN = DICOM_VR_Code('U', 'N'),
  VR_UR = DICOM_VR_Code('U', 'R'),
  VR_US = DICOM_VR_Code('U', 'S'),
  VR_UT = DICOM_VR_Code('U', 'T'),
  // The program's own 16-bit unsigned VR, read like US.
  VR_UH = DICOM_VR_Code('U', 'H'),
  // Pseudo VRs of the built-in dictionary: the item element (FFFE,E000),
  // the item and sequence delimiters, and an entry whose line gave no VR.
  VR_ITEM = DICOM_VR_Code('I', '-'),
  VR_DELIMITER = DICOM_VR_Code('I', 'a'),
  VR_RT = DICOM_VR_Code('R', 'T'),
};

// DICOM_Tag_Flags: origin in the low nibble, then state bits.
enum DICOM_Tag_Flags : uint16_t {
  TAG_ORIGIN_MASK = 0x000F,
  TAG_FROM_DICOM = 0x0001,   // read from a file
  TAG_FROM_VALD = 0x0002,    // made by the program
  TAG_FROM_MODULE = 0x0004,  // from a definition file
  TAG_FROM_RULES = 0x0008,   // made by a conversion rule
  TAG_SYNTAX_ERROR = 0x0010,
  TAG_RETIRED = 0x0020,
  TAG_PRIVATE = 0x0040,
  TAG_USED = 0x0080,
  TAG_DELETED = 0x0100,
  TAG_DELETE_REQUEST = 0x0200,
  TAG_NO_VR = 0x0400,
  TAG_INVALID = 0x0800,
  TAG_FORCED = 0x1000,
  TAG_DEFAULT = 0x2000,
  TAG_APPEND = 0x8000,
};

// NEMA_Transfert_Mode: the transfer-mode byte of a data set and of an
// element's value bytes.
enum NEMA_Transfert_Mode : uint8_t {
  NEMA_BIG_ENDIAN = 0x01,     // values (and tags outside group 0002) big-endian
  NEMA_SWAP_PAIRS = 0x02,     // the two bytes of every 16-bit unit exchanged
  NEMA_MODE_BIT_4 = 0x04,
  NEMA_EXPLICIT_VR = 0x08,
  NEMA_VENDOR_MASK = 0xF0,    // vendor variant of the encoding
  NEMA_VENDOR_10 = 0x10,      // element lengths of 13 read as 10
  NEMA_VENDOR_30 = 0x30,      // item lengths past the input lowered by 8
  NEMA_VENDOR_FUJI = 0x80,    // every element explicit with a 4-byte length
};

// One data element. All fields are zero in a new record.
struct DICOM_Attribute {
  uint8_t mode;                // NEMA_Transfert_Mode of the value bytes
  uint8_t depth;               // sequence depth of the level holding it
  uint16_t flags;              // DICOM_Tag_Flags
  uint16_t group;
  uint16_t element;
  uint16_t VR;                 // explicit VR as read; 0 when none
  uint16_t VR_dict;            // VR from the dictionary, a definition, a parser or a guess
  uint16_t type;               // "1 ", "1C", "2 ", "2C", "3 " (first char high); 0 = none
  uint8_t sourced;             // 1 once bound to an input (value_source.h); 0 = never bound, nothing to forget
  uint8_t description_kept;    // 1: `description` is a kept text, shared, not owned
  uint32_t vm;                 // values decoded by the last typed read
  int32_t line_pos;            // offset of the defining line in its definition file
  int32_t pos;                 // offset of the element's header in the data set
  int32_t offset;              // offset of the value in the data set
  int32_t length;              // value length; -1 = undefined
  uint8_t* data;               // value bytes (owned), none while left in the file
  char* description;           // owned
  NEMA_db_Entry* entry;        // dictionary entry (shared)
  int32_t nb_item;             // item slots of a sequence element
  DICOM_Attribute** item;      // nb_item slots, each the first element of an item (owned)
  int32_t item_room;           // slots allocated for `item` when more than nb_item (grown by doubling)
  DICOM_Attribute* next;       // next element of the same level
  DICOM_Attribute* last;       // in a level's first element only: the level's last, or none
};

constexpr int DICOM_MAX_DEPTH = 9;

// The cursor of tree operations.
struct DICOM_Sequence_Root {
  int32_t Sequence_Depth;              // 0..9
  int32_t Item_Number[10];             // 1-based current item at each depth; 0 before the first
  uint16_t Sequence_Group[10];         // sequence element opened at each depth
  uint16_t Sequence_Element[10];
  uint16_t Sequence_Flags[10];
};

// ---- Sequence-position state ----------------------------------------------
// `kind` is a message kind for the banners; 0 writes no banner.

void DICOM_Attribute_Sequence_Reset(HWND owner, DICOM_Sequence_Root* root);
int32_t DICOM_Attribute_Sequence_Depth(HWND owner, DICOM_Sequence_Root* root);
void DICOM_Attribute_Sequence_Get(HWND owner, DICOM_Sequence_Root* root, int32_t depth, uint16_t* group,
                                  uint16_t* element, uint16_t* flags);
void DICOM_Attribute_Sequence_Set(HWND owner, DICOM_Sequence_Root* root, int32_t depth, uint16_t group,
                                  uint16_t element, uint16_t flags);
int32_t DICOM_Attribute_Sequence_Start(HWND owner, DICOM_Sequence_Root* root, uint16_t group, uint16_t element,
                                       uint16_t flags, uint32_t kind);
int32_t DICOM_Attribute_Sequence_Start(HWND owner, DICOM_Sequence_Root* root, uint32_t kind);
int32_t DICOM_Attribute_Sequence_Stop(HWND owner, DICOM_Sequence_Root* root, uint32_t kind);
// The 0-based index of the current item at that depth (-1 before the first).
int32_t DICOM_Attribute_Sequence_End(HWND owner, DICOM_Sequence_Root* root, int32_t depth);
// Closes every sequence; returns 0.
int32_t DICOM_Attribute_Sequence_End(HWND owner, DICOM_Sequence_Root* root);
int32_t DICOM_Attribute_Item_Start(HWND owner, DICOM_Sequence_Root* root, uint32_t kind);
int32_t DICOM_Attribute_Item_Stop(HWND owner, DICOM_Sequence_Root* root, uint32_t kind);

// ---- Tree ------------------------------------------------------------------

// The slot of the cursor's current item one level below `first`'s level
// (creating a pseudo sequence element when the level lacks the cursor's
// sequence); none when `first` is not above the cursor's depth or no item
// has been entered there. `flag` has no effect.
DICOM_Attribute** DICOM_Attribute_Item_Get(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                           int flag);
// Finds (group, element) at the cursor's level of a sorted level, or inserts
// it in (group, element) order.
DICOM_Attribute* DICOM_Attribute_Find_Or_Insert(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                                uint16_t group, uint16_t element);
// First element at the cursor's level with those numbers; 0xFFFF matches any.
DICOM_Attribute* DICOM_Attribute_Get(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                     uint16_t group, uint16_t element, int flag);
// The same with Str_Match_Pattern patterns over "%04X" texts.
DICOM_Attribute* DICOM_Attribute_Get(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                     const char* group_pattern, const char* element_pattern, int flag);
// The elements that look-ups by numbers (DICOM_Attribute_Get, the item slots
// and the completion from a module tree) have passed on this thread: a walk
// that looks up each of n elements passes a number that grows with n, not
// with n x n.
uint64_t DICOM_Attribute_Walked();
// Appends a copy of `source` at the cursor's level (file order).
DICOM_Attribute* DICOM_Attribute_Insert(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                        DICOM_Attribute* source, int32_t start_depth);
// The same for a source about to be released that is bound to no input: the
// value bytes and the description the copy would hold are handed over
// instead of copied, and `source` is left without them. On a failure
// `source` keeps them.
DICOM_Attribute* DICOM_Attribute_Insert_Taking(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                               DICOM_Attribute* source, int32_t start_depth);
// The same for a flat element (no items) of a list the caller lets go of:
// the element itself is placed, made what a copy of it would be, and is the
// tree's from then on (nullptr: not placed, still the caller's as it was).
DICOM_Attribute* DICOM_Attribute_Insert_Moving(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                                               DICOM_Attribute* source, int32_t start_depth);
int DICOM_Attribute_Match(const char* group_pattern, const char* element_pattern, uint16_t group,
                          uint16_t element);

// ---- Copy, merge, delete, sort ---------------------------------------------

// Merges every element of the source level (up to group 5200) into the
// target tree at the cursor.
int DICOM_Attribute_Copy(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** target_slot,
                         DICOM_Attribute* source);
// While one lives, DICOM_Attribute_Copy on this thread makes the copies of a
// multi-frame read's records: it leaves out the item and delimiter elements
// (with what they hold), for copies whose item marks are removed before
// anything reads them, and the copies share the source elements'
// descriptions: a source's own description becomes a kept text (while the
// kept texts stay under their bound), which the source and every copy then
// carry.
class DICOM_Frame_Record_Copies {
 public:
  DICOM_Frame_Record_Copies();
  ~DICOM_Frame_Record_Copies();
  DICOM_Frame_Record_Copies(const DICOM_Frame_Record_Copies&) = delete;
  DICOM_Frame_Record_Copies& operator=(const DICOM_Frame_Record_Copies&) = delete;

 private:
  bool previous_;
};
// True while a DICOM_Frame_Record_Copies lives on this thread.
bool DICOM_Frame_Record_Copies_Active();
// Appends to `out` all that DICOM_Attribute_Copy, in the mode of
// DICOM_Frame_Record_Copies, reads of the source level `source` and of what
// is below it (the elements' addresses among it): while two signatures of a
// level are equal, copies of it made at those times are equal too.
void DICOM_Frame_Copy_Signature(const DICOM_Attribute* source, std::string* out);
// True when the signature of `source` now is `signature`.
bool DICOM_Frame_Copy_Signature_Equal(const DICOM_Attribute* source, const std::string& signature);
// A copy of `element` with everything below it, field for field (duplicates,
// item and delimiter elements, marks and the level tails included), not
// linked to any level; none after an allocation failure (reported).
DICOM_Attribute* DICOM_Attribute_Clone(HWND owner, const DICOM_Attribute* element);
// Merges `source` into `target` under the forced/default/append marks.
int DICOM_Attribute_Copy_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** target_slot,
                             DICOM_Attribute* target, DICOM_Attribute* source);
// Deletes the matching elements at the cursor's level and below. Group
// 0xFFFF or element 0xFFFF match any; group 0xFFF1 matches every odd group.
int DICOM_Attribute_Delete(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot, uint16_t group,
                           uint16_t element);
int DICOM_Attribute_Delete(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot,
                           const char* group_pattern, const char* element_pattern);
// Empties every element of the tag in the level starting at `first` (and,
// with `nested`, in the items below it) where it stands: value, description
// and marks go, the links stay. For a parser that rewrites an element of a
// tree a walk may be holding by its next element; a sequence element is
// left alone, as the walk may be inside it. Returns the first element it
// emptied in the level itself, if any.
DICOM_Attribute* DICOM_Attribute_Empty_In_Place(DICOM_Attribute* first, uint16_t group, uint16_t element,
                                                bool nested);
// Frees the element's description unless it is a kept text, and leaves the
// element without one.
void DICOM_Attribute_Release_Description(DICOM_Attribute* element);
// Releases the element, its value, description and items (not its `next`).
void DICOM_Attribute_Free(HWND owner, DICOM_Attribute* element);
int DICOM_Attribute_Sort(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** slot);
// 1 when b (following a) must go before a; shares the marks of duplicates.
int DICOM_Attribute_Sort_Compare(HWND owner, DICOM_Attribute* a, DICOM_Attribute* b);
