// GE ultrasound movie and volume groups (7FE1): one record per image-data
// element with the geometry and timing of the named parameters the group
// carries, and one centred record per volume of the volume group.
//
// The movie parser builds a tree of the group's sequence items while the
// data set is walked; the post-parse step walks that tree once the walk is
// over. Both keep their state per calling thread.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/hooks.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/dicom_stool.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/mutex.h"
#include "util/text_markup.h"

namespace {

// Passed as the source name in the list-growth and allocation reports of this file, including
// those of the volume parser.
constexpr const char* kSourceMovie = "NEMA_Private_GEMS_Ultrasound_MovieGroup";
// Size of each slot table and of both state arrays. The slot index from Slot_Table::Find indexes
// Cur_US or Cur_Volume.
constexpr int kThreadSlots = 128;
constexpr double kDegrees = 57.2957763671875;

// One node per sequence item met while a movie group is walked. Children are owned through
// `child`, an array of nb_child pointers grown one at a time, and are freed by
// GEMS_US_Movie_Free_Tree. `parent` lets the parse step back up after an item.
struct GEMS_Movie_Node {
  uint16_t element;     // low byte of the sequence whose item made the node
  char name[262];       // the dataset type pending when the node was made
  // Set from a (7FE1,xx48) value and 0 from calloc until then. GEMS_US_Movie_Find_ID looks nodes
  // up by it.
  int32_t ID;
  char type[256];       // the dataset type current when a value was attached
  // Set from (7FE1,xx72) after a reference, or by New_Image. The post-parse walk picks the
  // parameter a value stands for by this text, so a node without one borrows the text of the first
  // node found with its ID.
  char description[260];
  DICOM_Attribute* attached;  // not owned: it stays in the record's tree
  int32_t nb_child;
  GEMS_Movie_Node** child;
  GEMS_Movie_Node* parent;
};

// Per-thread parse state: the tree pointers, the name and type text waiting for the next item, the
// matrix last read, and the geometry parameters filled during the post-parse walk. Clear_State
// zeroes all of it.
struct GEMS_Movie_State {
  GEMS_Movie_Node* root;
  // The node that new items become children of. Null means the root, which Current makes on
  // demand.
  GEMS_Movie_Node* current;
  // The node that the next value element attaches to. It is reset at each new item, so a value
  // reaches a node only after an ID or a reference in that item chose it.
  GEMS_Movie_Node* value_node;
  int32_t last_ID;
  char pending_name[256];
  char type[256];
  // Next list position for a movie record. The parser starts it at 1, so the first movie record
  // follows the file's own record at position 0.
  int32_t image_count;
  // Sum of the z counts of records that were attached to a node. It gives each record its first
  // image number and divides the cine span in the post-parse step.
  int32_t frame_total;
  // Matrix read from (7FE1,xx86). selector picks which of mx, my or mz a later (7FE1,xx37) value
  // sets (0, 1 or 2); any other selector sets nothing.
  int32_t mx, my, mz, selector;
  uint32_t series_num;  // 0 until the first movie record of the data set
  float focus, tilt, width, elevation_tilt, elevation_width, depth_start, depth_end, tilt_origo;
  float vol_spacing[3];
  int32_t frames_per_volume;
  int32_t vol_size[3];
};

// Per-thread state of the volume group: the matrix, spacing and time origin read before each
// volume element, and the list position the next volume record takes.
struct GEMS_Volume_State {
  int32_t image_count;
  int32_t mx, my, mz;
  float spacing[3];
  float time_origin;
};

// The thread-id table of one family of slots.
struct Slot_Table {
  std::thread::id id[kThreadSlots];
  int next = 0;
  // Returns the slot already holding the calling thread's id. Otherwise it claims slot `next` for
  // the thread, overwriting whatever id sat there, and advances `next` round-robin: with 128
  // slots, the 129th distinct thread takes slot 0 again. Both the search and the claim run between
  // Mutex_Access_Start and Mutex_Access_Stop.
  int Find() {
    const std::thread::id self = std::this_thread::get_id();
    Mutex_Access_Start();
    int slot = -1;
    for (int i = 0; i < kThreadSlots && slot < 0; ++i)
      if (id[i] == self) slot = i;
    if (slot < 0) {
      slot = next;
      id[slot] = self;
      next = (next + 1) % kThreadSlots;
    }
    Mutex_Access_Stop();
    return slot;
  }
};

Slot_Table Movie_Slots;
Slot_Table Volume_Slots;
GEMS_Movie_State Cur_US[kThreadSlots];
GEMS_Volume_State Cur_Volume[kThreadSlots];
// Program-wide: the 2D and 3D flags are cleared by each start marker; the
// Cube flag stays set once a "Cube" dataset was met.
uint8_t Flag_2D = 0, Flag_3D = 0, Flag_Cube = 0;

// Frees depth-first: the children, then the child array, then the node itself. A null node is
// accepted, so an empty state frees nothing.
void GEMS_US_Movie_Free_Tree(GEMS_Movie_Node* node) {
  if (!node) return;
  for (int32_t i = 0; i < node->nb_child; ++i) GEMS_US_Movie_Free_Tree(node->child[i]);
  free(node->child);
  free(node);
}

void Clear_State(GEMS_Movie_State& s) {
  // The tree is freed before the reset, because the reset drops the only pointer to it. Every
  // field returns to zero afterwards, series_num included.
  GEMS_US_Movie_Free_Tree(s.root);
  s = GEMS_Movie_State{};
}

void Copy_Text(char* to, size_t size, const char* from) {
  // A null source gives an empty text, and a longer source is cut to size - 1 characters.
  snprintf(to, size, "%s", from ? from : "");
}

// A text without its trailing blanks: names are even-length texts padded
// with one blank where the name is odd.
std::string Unpadded(const char* text) {
  std::string s = text ? text : "";
  // With only blanks, find_last_not_of returns npos and npos + 1 wraps to 0, so the whole text is
  // erased: "   " becomes "".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool Is_Name(const char* description, const char* name) {
  const std::string d = Unpadded(description);
  // Matches the name itself or the name after one leading '#'. For "Tilt", both "Tilt " and
  // "#Tilt" match (size 5 = 4 + 1), while "##Tilt" does not.
  return d == name || (d.size() == strlen(name) + 1 && d[0] == '#' && d.compare(1, std::string::npos, name) == 0);
}

// Compares against the type recorded when the value was attached. So a value counts as 2D only if
// "2D" was the last dataset type read before it.
bool Is_Type(const GEMS_Movie_Node* n, const char* type) { return Unpadded(n->type) == type; }

// The node the next item's node is added to; the root is made on first need.
GEMS_Movie_Node* Current(HWND owner, GEMS_Movie_State& s) {
  if (s.current) return s.current;
  // A root freed by Clear_State is made again here on the next need. If the allocation fails
  // nothing changes, and callers give up the list.
  if (!s.root) {
    s.root = static_cast<GEMS_Movie_Node*>(calloc(1, sizeof(GEMS_Movie_Node)));
    if (!s.root) {
      Report_Alloc_Failure(owner, __LINE__, kSourceMovie, ALLOC_CALLOC, "Cur_US[id]->child_pt", 1,
                           sizeof(GEMS_Movie_Node));
      return nullptr;
    }
  }
  s.current = s.root;
  return s.current;
}

// Searches depth-first, parent before children, so with duplicate IDs the first node in tree order
// wins. Nodes never given an ID keep 0 from calloc, so looking up 0 finds the first of them.
GEMS_Movie_Node* GEMS_US_Movie_Find_ID(GEMS_Movie_Node* node, int32_t id) {
  if (!node) return nullptr;
  if (node->ID == id) return node;
  for (int32_t i = 0; i < node->nb_child; ++i)
    if (GEMS_Movie_Node* found = GEMS_US_Movie_Find_ID(node->child[i], id)) return found;
  return nullptr;
}

// The child array grows by one before the node is made. If the node's calloc then fails, the
// larger array stays, but nb_child is raised only once the node exists, so the count still matches
// the pointers set.
GEMS_Movie_Node* Add_Child(HWND owner, GEMS_Movie_Node* parent) {
  auto** grown =
      static_cast<GEMS_Movie_Node**>(realloc(parent->child, (size_t)(parent->nb_child + 1) * sizeof(GEMS_Movie_Node*)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSourceMovie, ALLOC_REALLOC, "Cur_US[id]->child_pt", parent->nb_child + 1,
                         sizeof(GEMS_Movie_Node*));
    return nullptr;
  }
  parent->child = grown;
  auto* node = static_cast<GEMS_Movie_Node*>(calloc(1, sizeof(GEMS_Movie_Node)));
  if (!node) {
    Report_Alloc_Failure(owner, __LINE__, kSourceMovie, ALLOC_CALLOC, "Cur_US[id]->child_pt", 1,
                         sizeof(GEMS_Movie_Node));
    return nullptr;
  }
  grown[parent->nb_child++] = node;
  node->parent = parent;
  return node;
}

// Each item of a movie sequence becomes a child of the current node, whose
// elements (nested sequences included) are walked with it as current node.
Image_Header_List Walk_Items(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list,
                             GEMS_Movie_State& s) {
  // With no items, or a null item array, nothing is added and the list comes back unchanged.
  if (!tag->item || tag->nb_item <= 0) return list;
  // The nested walk is bracketed by a sequence start and stop on the walk root. The stop also runs
  // after a failure, because the loop only breaks.
  DICOM_Attribute_Sequence_Start(owner, root, tag->group, tag->element, 0, 0);
  // Stops at the first null item, even when nb_item counts more.
  for (int32_t i = 0; i < tag->nb_item && tag->item[i]; ++i) {
    GEMS_Movie_Node* parent = Current(owner, s);
    GEMS_Movie_Node* node = parent ? Add_Child(owner, parent) : nullptr;
    if (!node) {
      list = nullptr;
      break;
    }
    // Keeps only the low byte, the same byte the parser switches on. The walk prints it back under
    // group 7FE1.
    node->element = tag->element & 0xFF;
    Copy_Text(node->name, sizeof node->name, s.pending_name);
    // Only the first item of the sequence gets the pending name. Later items get an empty name,
    // and the walk prints no heading for them.
    s.pending_name[0] = 0;
    s.current = node;
    s.value_node = nullptr;
    list = NEMA_Walk_Item(owner, root, tag->item[i], list);
    // Restoring the parent makes the next item a sibling of this one, not its child.
    s.current = node->parent;
    if (!list) break;
  }
  DICOM_Attribute_Sequence_Stop(owner, root, 0);
  return list;
}

// Without a node chosen by an ID or a reference, the value is dropped. A later value replaces an
// earlier one on the same node.
void Attach(GEMS_Movie_State& s, DICOM_Attribute* tag) {
  if (!s.value_node) return;
  s.value_node->attached = tag;
  Copy_Text(s.value_node->type, sizeof s.value_node->type, s.type);
}

// A record per image-data element: a copy of the first record at the next
// list position, with the movie's matrix.
Image_Header_List New_Image(HWND owner, DICOM_Attribute* tag, Image_Header_List list, GEMS_Movie_State& s) {
  const int at = s.image_count;
  // Both growth calls must succeed before the count moves on. A failure drops the whole list
  // (nullptr).
  if (!NEMA_List_Records(owner, &list, at, nullptr, kSourceMovie) ||
      !NEMA_List_Records(owner, &list, at + 1, nullptr, kSourceMovie))
    return nullptr;
  // Example: the first movie record lands at position 1 and image_count becomes 2, which is also
  // its acquisition number.
  ++s.image_count;
  Image_Header* first = list[0];
  Image_Header* ima = list[at];
  ima->modality = Modality_Letters('S', 'C');
  ima->x = (uint16_t)s.mx;
  ima->y = (uint16_t)s.my;
  // The depth count goes in the first or the second count of NEMA_Set_Images, depending on whether
  // "3D" was seen since the last start marker.
  if (!(Flag_3D ? NEMA_Set_Images(owner, ima, s.mz, 1) : NEMA_Set_Images(owner, ima, 1, s.mz))) return nullptr;
  ima->g1.nb_images_acq = (uint16_t)s.mz;
  if (Image_Count_Hook) Image_Count_Hook(5 * s.mz);
  // Once a Cube dataset was met, the orientation mode copied from the first record is kept.
  if (!Flag_Cube) ima->g1.orient_mode = Flag_3D ? 0x6548 : 0x3544;
  ima->g1.org.x = ima->g1.org.y = ima->g1.org.z = ima->g1.org.t = 0;
  ima->g1.spacing.x = ima->g1.spacing.y = ima->g1.spacing.z = ima->g1.spacing.t = 1.0f;
  ima->g2.pix_store = ima->g2.pix_size = 8;
  ima->g2.pix_plane = 1;
  ima->g2.compression = 0;
  // The photometric text copied from the first record is released, so the movie record carries
  // none.
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = nullptr;
  ima->g4.lossy_flag = 0;
  DICOM_Sequence_Root fresh;
  DICOM_Attribute_Sequence_Reset(owner, &fresh);
  // Only when Image_Attributes_Own agrees for the record is (0018,6011), the ultrasound region
  // sequence, deleted from its attribute list.
  if (Image_Attributes_Own(owner, ima))
    DICOM_Attribute_Delete(owner, &fresh, &ima->attribute_list, (uint16_t)0x0018, (uint16_t)0x6011);
  // The movie images are one series of their own, after the file's.
  if (s.series_num == 0) {
    // series_num is zero only until the data set's first movie record. So the first record's
    // series count rises once per data set, until Clear_State zeroes series_num again.
    s.series_num = first->g1.series_num + 1;
    ++first->g1.nb_series;
  }
  ima->g1.acquisition_num = (uint32_t)s.image_count;
  // Frames are numbered across records: with z counts 10 then 20, the image numbers start at 1 and
  // 11.
  ima->g1.image_num = (uint32_t)s.frame_total + 1;
  ima->g1.series_num = s.series_num;
  // The first record's acquisition count only grows, up to the highest image_count reached.
  if (first->g1.nb_acquisitions < s.image_count) first->g1.nb_acquisitions = (uint16_t)s.image_count;
  ima->ima_offset = tag->offset;

  GEMS_Movie_Node* node = Current(owner, s);
  if (!node) return nullptr;
  // A node that already holds a value keeps it. The record is still made, but frame_total, the
  // description and value_node stay as they were, so the next record's image number does not
  // advance.
  if (node->attached) {
    Error_Fct(owner, KIND_TRACE2, " 0060 already used by (%04X)", node->attached->element);
  } else {
    s.value_node = node;
    snprintf(node->description, sizeof node->description, "***** New Image (%dx%dx%d) ******", s.mx, s.my, s.mz);
    node->attached = tag;
    s.frame_total += s.mz;
  }
  Error_Fct(owner, KIND_TRACE2, " 0060 Image data (%dx%dx%d) ******", s.mx, s.my, s.mz);
  return list;
}

void Start_Marker(HWND owner, GEMS_Movie_State& s) {
  Error_Fct(owner, Report_Kind, "\t 3D dataset in Private GE tags");
  Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " The 3D dataset will not be saved in a");
  Error_Fct(owner, Warning_Kind, MK_BOLD "\t\t\t    proper DICOM 3D Ultrasound Volume format!");
  Error_Fct(owner, Warning_Kind, MK_BOLD "\t\t\t    We will us a \x22Second Capture\x22 UID instead.");
  Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Be aware that the voxels will probably");
  Error_Fct(owner, Warning_Kind, MK_BOLD "\t\t\t    be in a cylindrical or spherical space.");
  // The 2D and 3D flags clear for each data set, and the items that follow hang off the root
  // again.
  Flag_2D = Flag_3D = 0;
  s.current = s.root;
}

// ---- Post-parse walk ----------------------------------------------------------

struct Walk_Context {
  HWND owner;
  Image_Header_List* list;
  bool failed;
};

// The record at a list position; a position past the list's end grows it by
// copies of the first record.
Image_Header* GEMS_US_Movie_Image_At(Walk_Context& w, int position) {
  // A position inside the list is returned without growth. A growth failure sets w.failed, which
  // ends the walk.
  if ((size_t)position < Image_List_Count(*w.list)) return (*w.list)[position];
  if (!NEMA_List_Records(w.owner, w.list, position + 1, nullptr, kSourceMovie)) {
    w.failed = true;
    return nullptr;
  }
  return (*w.list)[position];
}

void Set_Float(const GEMS_Movie_Node* n, DICOM_Attribute* tag, float* field, bool typed) {
  // With typed set, a value attached under any type other than 2D, 3D or CF is ignored. An
  // unreadable value leaves the field as it was.
  if (typed && !Is_Type(n, "2D") && !Is_Type(n, "3D") && !Is_Type(n, "CF")) return;
  if (const float* v = NEMA_Read_Value_Float(Error_Window, tag, 0)) *field = v[0];
}

void Set_Int(DICOM_Attribute* tag, int32_t* field) {
  if (const int32_t* v = NEMA_Read_Value_Int(Error_Window, tag, 0)) *field = v[0];
}

void Float_Parameter(Walk_Context& w, GEMS_Movie_Node* n, GEMS_Movie_State& s, uint8_t low) {
  DICOM_Attribute* tag = n->attached;
  const char* d = n->description;
  // Focus is taken from both 0x52 and 0x77 elements; every other name below is taken only from
  // 0x52.
  if (Is_Name(d, "Focus")) return Set_Float(n, tag, &s.focus, true);
  if (low != 0x52) return;
  if (Unpadded(d) == "CineStart" || Unpadded(d) == "CineEnd") {
    const float* v = NEMA_Read_Value_Float(w.owner, tag, 0);
    // Cine times go to the record the next image node will revisit, since Revisit_Image advances
    // image_count only there. The list grows if that record does not yet exist.
    Image_Header* ima = v ? GEMS_US_Movie_Image_At(w, s.image_count) : nullptr;
    if (ima) (Unpadded(d) == "CineStart" ? ima->g4.us.cine_start : ima->g4.us.cine_end) = v[0];
    return;
  }
  static const struct {
    const char* name;
    float GEMS_Movie_State::*field;
  } kParameters[] = {{"Tilt", &GEMS_Movie_State::tilt},
                     {"Width", &GEMS_Movie_State::width},
                     {"ElevationTilt", &GEMS_Movie_State::elevation_tilt},
                     {"ElevationWidth", &GEMS_Movie_State::elevation_width},
                     {"DepthStart", &GEMS_Movie_State::depth_start},
                     {"DepthEnd", &GEMS_Movie_State::depth_end},
                     {"TiltOrigo", &GEMS_Movie_State::tilt_origo}};
  // Each name matches with or without a leading '#'. The first match returns, so the remaining
  // names are not tried.
  for (const auto& p : kParameters)
    if (Is_Name(d, p.name)) return Set_Float(n, tag, &(s.*p.field), true);
  // Volume spacing is read whatever the type: "Echo3D_PP_Tolume0.Y" and "#Echo3D_Vis0_Tolume0.Y"
  // both set vol_spacing[1].
  for (int axis = 0; axis < 3; ++axis)
    for (const char* form : {"Echo3D_PP_Tolume0.", "Echo3D_Vis0_Tolume0."})
      if (Is_Name(d, (std::string(form) + "XYZ"[axis]).c_str())) return Set_Float(n, tag, &s.vol_spacing[axis], false);
}

void Int_Parameter(Walk_Context& w, GEMS_Movie_Node* n, GEMS_Movie_State& s) {
  DICOM_Attribute* tag = n->attached;
  const char* d = n->description;
  // Only the exact text with its '#' counts here, and only under the 2D type.
  if (Unpadded(d) == "#FramesPrVolume") {
    if (Is_Type(n, "2D")) Set_Int(tag, &s.frames_per_volume);
    return;
  }
  for (const char* form : {"Echo3D_PP_Tolume0.", "Echo3D_Vis0_Tolume0."}) {
    // A nonzero Is16Bit only warns. The records keep the 8-bit pixel sizes that New_Image gave
    // them.
    if (Is_Name(d, (std::string(form) + "Is16Bit").c_str())) {
      const int32_t* v = NEMA_Read_Value_Int(w.owner, tag, 0);
      if (v && v[0] != 0) {
        Error_Fct(w.owner, Report_Kind, MK_BOLD MK_YELLOW "Warning:" MK_BLACK " Image appears to be 16 bits!");
        Error_Fct(w.owner, Report_Kind, "Please contact Brantholme for more help.");
      }
      return;
    }
    for (int axis = 0; axis < 3; ++axis)
      if (Is_Name(d, (std::string(form) + "Size" + "XYZ"[axis]).c_str())) return Set_Int(tag, &s.vol_size[axis]);
  }
}

void Text_Parameter(Walk_Context& w, GEMS_Movie_Node* n, GEMS_Movie_State& s) {
  char** v = NEMA_Read_Value_Str(w.owner, n->attached, 0);
  if (!v) return;
  const std::string d = Unpadded(n->description);
  const char* value = v[0];
  // RecordingTime is written to every record in the list. The time is read from index 11 on, and
  // only when the text is longer than 11 characters.
  if (d == "RecordingTime") {
    for (int k = 0; (*w.list)[k]; ++k) {
      Image_Header* ima = (*w.list)[k];
      Vald_Date_Set_Str(&ima->g1.image_date, value, "yyyy/mm/dd");
      if (strlen(value) > 11) Vald_Time_Set_Str(&ima->g1.image_time, value + 11, "hh:mm:ss");
    }
    return;
  }
  // The remaining names count only under the 2D type.
  if (!Is_Type(n, "2D")) return;
  if (d == "#3DScan" && strncmp(value, "Tilt", 4) == 0) {
    // Clearing 0x1000 and setting 0x6000 makes (orient_mode & 0x7000) equal 0x6000. Revisit_Image
    // and Is_Volume_Frames test for exactly that.
    if (Image_Header* ima = GEMS_US_Movie_Image_At(w, s.image_count))
      ima->g1.orient_mode = (ima->g1.orient_mode & ~0x1000) | 0x6000;
  } else if (Is_Name(n->description, "VirtualConvexType")) {
    Image_Header* ima = nullptr;
    // Only the first eight characters are compared. For CurvedSu, the mask 0xFDCF clears 0x0230
    // and 0x540 is set, so (orient_mode & 0x700) becomes 0x500. For FlatSurf, 0xF99F clears 0x0660
    // and 0x110 leaves 0x100. These are the two y branches of Revisit_Image.
    if (strncmp(value, "CurvedSu", 8) == 0 && (ima = GEMS_US_Movie_Image_At(w, s.image_count)))
      ima->g1.orient_mode = (uint16_t)((ima->g1.orient_mode & 0xFDCF) | 0x540);
    else if (strncmp(value, "FlatSurf", 8) == 0 && (ima = GEMS_US_Movie_Image_At(w, s.image_count)))
      ima->g1.orient_mode = (uint16_t)((ima->g1.orient_mode & 0xF99F) | 0x110);
  }
}

// Revisit_Image passes t to NEMA_Set_Images as the first count for such records, both before and
// after copying the previous record's geometry.
bool Is_Volume_Frames(const Image_Header* ima) { return (ima->g1.orient_mode & 0x7000) == 0x6000 && ima->t > 1; }

// Geometry of an image record from the parameters walked so far; false when
// its x increment came out 0 (the node's children are then not walked).
bool Revisit_Image(Walk_Context& w, GEMS_Movie_State& s) {
  HWND owner = w.owner;
  // Records are revisited in the order New_Image made them. Parameters walked before this node in
  // tree order have already filled the state.
  Image_Header* ima = GEMS_US_Movie_Image_At(w, s.image_count);
  if (!ima) return false;
  ++s.image_count;
  Error_Fct(owner, KIND_TRACE2, " 0x0060 Re-visiting image[%d] (%dx%dx%dx%d) ******", s.image_count - 1, ima->x,
            ima->y, ima->z, ima->t);
  if (Is_Volume_Frames(ima) && !NEMA_Set_Images(owner, ima, ima->t, 1)) return w.failed = true, false;
  Image_Group_1& g1 = ima->g1;
  // The origin and the extent are scaled by 1000. Focus 0.01 with depth start 0.02 gives org.x 30,
  // and depth 0.02 to 0.12 gives an extent of 100 for the x count.
  g1.org.x = (s.focus + s.depth_start) * 1000;
  NEMA_Spacing_Over(owner, &g1.spacing.x, ((double)s.depth_end - s.depth_start) * 1000, ima->x, "x");
  // Cube data take their matrix and spacing from the Echo3D size and spacing parameters, replacing
  // the x spacing just computed. A zero x size skips this.
  if (Flag_Cube && s.vol_size[0] != 0) {
    ima->x = (uint16_t)s.vol_size[0];
    ima->y = (uint16_t)s.vol_size[1];
    if (!NEMA_Set_Images(owner, ima, s.vol_size[2], 1)) return w.failed = true, false;
    g1.spacing.x = s.vol_spacing[0];
    g1.spacing.y = s.vol_spacing[1];
    g1.spacing.z = s.vol_spacing[2];
    if (Image_Count_Hook) Image_Count_Hook(5 * ima->z);
  }
  // The spacing is set to 1, but false keeps this node's children out of the walk.
  if (g1.spacing.x == 0) {
    Error_Fct(owner, Error_Kind, MK_BOLD MK_RED "ERROR! " MK_BLACK "Invalid x increment.");
    g1.spacing.x = 1.0f;
    return false;
  }
  // Each y branch needs a nonzero width. With neither bit pattern, the y origin and spacing stay
  // as copied.
  const uint16_t y_kind = g1.orient_mode & 0x700;
  if (y_kind == 0x100 && s.width != 0) {
    g1.org.y = s.tilt * 1000 - s.width * 1000 * 0.5f;
    NEMA_Spacing_Over(owner, &g1.spacing.y, (double)s.width * 1000, ima->y, "y");
  }
  if (y_kind == 0x500 && s.width != 0) {
    g1.us_radius = s.tilt_origo * 1000;
    g1.org.y = (float)(s.tilt * kDegrees - s.width * kDegrees * 0.5 + 90);
    NEMA_Spacing_Over(owner, &g1.spacing.y, s.width * kDegrees, ima->y, "y");
  }
  // The z extent is passed negative. The count passed is frames_per_volume when it is nonzero,
  // else the record's z.
  if ((g1.orient_mode & 0x7000) == 0x6000 && s.elevation_width != 0) {
    g1.org.z = (float)(s.elevation_width * kDegrees * 0.5 - s.elevation_tilt * kDegrees);
    NEMA_Spacing_Over(owner, &g1.spacing.z, -(s.elevation_width * kDegrees),
                      s.frames_per_volume != 0 ? s.frames_per_volume : ima->z, "z");
  }
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  // image_count was raised above, so position image_count - 2 is the record before this one. The
  // copy replaces the geometry just computed: a previous record with z 50 and spacing.z -0.5 moves
  // org.z by -25.
  if (s.image_count > 2 && s.frames_per_volume > 100) {
    // The record continues the previous one along z.
    const Image_Header* prev = (*w.list)[s.image_count - 2];
    g1.orient_mode = prev->g1.orient_mode;
    g1.org = prev->g1.org;
    g1.spacing = prev->g1.spacing;
    g1.org.z += prev->z * g1.spacing.z;
    if (Is_Volume_Frames(ima) && !NEMA_Set_Images(owner, ima, ima->t, 1)) return w.failed = true, false;
  }
  return true;
}

void GEMS_US_Movie_Walk(Walk_Context& w, GEMS_Movie_State& s, GEMS_Movie_Node* node, int depth) {
  // Leaves with no value and no children print nothing. After a failure, every call returns at
  // once.
  if (w.failed || (node->nb_child == 0 && !node->attached)) return;
  HWND owner = Error_Window;
  const std::string indent((size_t)depth * 4, ' ');
  if (node->name[0])
    Error_Fct(owner, Report_Kind, "%s(7FE1,%04X) ---- %s ----", indent.c_str(), node->element, node->name);
  bool children = true;
  if (DICOM_Attribute* tag = node->attached) {
    // A value node without a description borrows one from the first node in tree order that shares
    // its ID. This lets values named only through an earlier ID node still dispatch below.
    if (!node->description[0])
      if (const GEMS_Movie_Node* named = GEMS_US_Movie_Find_ID(s.root, node->ID))
        Copy_Text(node->description, sizeof node->description, named->description);
    char value[kDICOM_Value_Str_Size] = "";
    DICOM_Attribute_Value_Str(owner, tag, value);
    Error_Fct(owner, Report_Kind, "%s --> (%04x,%04x) (%04d) (%s) \t = %s", indent.c_str(), tag->group, tag->element,
              node->ID, node->description, value);
    const uint8_t low = tag->element & 0xFF;
    // The low byte of the element picks the parameter kind. Other value elements are only printed.
    switch (low) {
      case 0x52:
      case 0x77: Float_Parameter(w, node, s, low); break;
      case 0x54: Int_Parameter(w, node, s); break;
      case 0x57: Text_Parameter(w, node, s); break;
      // Only an image node can stop its children from being walked, by a zero x increment.
      case 0x60: children = Revisit_Image(w, s); break;
      default: break;
    }
  } else if (!node->name[0]) {
    Error_Fct(owner, Report_Kind, "%s(7FE1,%04X) %s", indent.c_str(), node->element, node->name);
  }
  if (!children) return;
  for (int32_t i = 0; i < node->nb_child && !w.failed; ++i) GEMS_US_Movie_Walk(w, s, node->child[i], depth + 1);
}

}  // namespace

// Clears the state of every slot and forgets every thread's slot, unlike GEMS_US_Movie_Clear,
// which clears only the caller's. The program-wide flags reset too.
void GEMS_US_Reset() {
  for (GEMS_Movie_State& s : Cur_US) Clear_State(s);
  for (GEMS_Volume_State& v : Cur_Volume) v = GEMS_Volume_State{};
  Movie_Slots = Slot_Table{};
  Volume_Slots = Slot_Table{};
  Flag_2D = Flag_3D = Flag_Cube = 0;
}

void GEMS_US_Movie_Clear() { Clear_State(Cur_US[Movie_Slots.Find()]); }

Image_Header_List Private_Parse_GEMS_US_Movie(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                              Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_GEMS_US_Movie(%04x,%04x)", tag->group, tag->element);
  GEMS_Movie_State& s = Cur_US[Movie_Slots.Find()];
  // This runs for every element of any group, before the group test, so the first movie record
  // always goes to position 1.
  if (s.image_count == 0) s.image_count = 1;
  if (tag->group != 0x7FE1) return list;
  switch (tag->element & 0xFF) {
    case 0x01:
      Start_Marker(owner, s);
      return Walk_Items(owner, root, tag, list, s);
    case 0x08: case 0x10: case 0x18: case 0x20: case 0x26: case 0x36: case 0x3A: case 0x70: case 0x83:
      return Walk_Items(owner, root, tag, list, s);
    // A dataset type both names the next item and becomes the type that later values are attached
    // under. 2D and 3D set their flags only on an exact match; Cube sets its flag on the first
    // four characters.
    case 0x12: case 0x24: case 0x84: {
      char** v = NEMA_Read_Value_Str(owner, tag, 0);
      if (!v) return list;
      Copy_Text(s.pending_name, sizeof s.pending_name, v[0]);
      Copy_Text(s.type, sizeof s.type, v[0]);
      if (Unpadded(v[0]) == "2D") Flag_2D = 1;
      if (Unpadded(v[0]) == "3D") Flag_3D = 1;
      if (strncmp(v[0], "Cube", 4) == 0) Flag_Cube = 1;
      return list;
    }
    case 0x37: {
      const int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) return list;
      // Example: after a resolution with selector 2, a value of 64 here sets mz to 64.
      if (s.selector == 0) s.mx = v[0];
      else if (s.selector == 1) s.my = v[0];
      else if (s.selector == 2) s.mz = v[0];
      Error_Fct(owner, KIND_TRACE2, " 0037 Image info (%dx%dx%d) ******", s.mx, s.my, s.mz);
      return list;
    }
    case 0x48: {
      const float* v = NEMA_Read_Value_Float(owner, tag, 0);
      if (!v) return list;
      GEMS_Movie_Node* node = Current(owner, s);
      // A failure to make the root drops the whole list.
      if (!node) return nullptr;
      s.value_node = node;
      // An identifier beyond the 32-bit range (or not a number) names no
      // node that a reference could find: the node keeps none.
      if (v[0] >= static_cast<float>(INT32_MIN) && v[0] < 2147483648.0f)
        node->ID = static_cast<int32_t>(v[0]);
      else
        Error_Fct(owner, KIND_TRACE2, " 0048 ID out of range (%g)", static_cast<double>(v[0]));
      return list;
    }
    case 0x49: case 0x51: case 0x52: case 0x53: case 0x54: case 0x57: case 0x77: case 0x88:
      Attach(s, tag);
      return list;
    case 0x60: return New_Image(owner, tag, list, s);
    case 0x71: {
      const int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) return list;
      // A reference to an unknown ID leaves value_node null, so the description and values that
      // follow go unattached. The ID is kept for the trace.
      s.value_node = GEMS_US_Movie_Find_ID(s.root, v[0]);
      s.last_ID = v[0];
      return list;
    }
    case 0x72: {
      char** v = NEMA_Read_Value_Str(owner, tag, 0);
      if (!v) return list;
      if (s.value_node)
        Copy_Text(s.value_node->description, sizeof s.value_node->description, v[0]);
      else
        Error_Fct(owner, KIND_TRACE2, " Unused: ID=%d, desc=%s", s.last_ID, v[0]);
      return list;
    }
    case 0x86: {
      const int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      // Fewer than four values are ignored entirely. my and mz are held at 1 or more: values (256,
      // 0, 0, 1) give 256x1x1 with selector 1.
      if (!v || tag->vm < 4) return list;
      // The resolution element becomes the chosen node's value, without changing the type recorded
      // on it.
      if (s.value_node) s.value_node->attached = tag;
      s.mx = v[0];
      s.my = v[1] < 1 ? 1 : v[1];
      s.mz = v[2] < 1 ? 1 : v[2];
      s.selector = v[3];
      Error_Fct(owner, KIND_TRACE2, " 0086 Image resolution (%dx%dx%d - %d) ******", s.mx, s.my, s.mz, s.selector);
      return list;
    }
    default: return list;
  }
}

Image_Header_List GEMS_US_Movie_Post_Parse(Image_Header_List list) {
  GEMS_Movie_State& s = Cur_US[Movie_Slots.Find()];
  // Only a tree with items is walked. The state is cleared either way, so the next data set starts
  // with series_num 0 and an empty tree.
  if (list && s.root && s.root->nb_child > 0) {
    Walk_Context w{Error_Window, &list, false};
    // The walk revisits records from position 1, matching where New_Image placed them.
    s.image_count = 1;
    GEMS_US_Movie_Walk(w, s, s.root, 0);
    float start = 0, end = 0;
    // The last record with a nonzero cine start, and the last with a nonzero cine end, win.
    for (int k = 0; list[k]; ++k) {
      if (list[k]->g4.us.cine_start != 0) start = list[k]->g4.us.cine_start;
      if (list[k]->g4.us.cine_end != 0) end = list[k]->g4.us.cine_end;
    }
    // Example: start 2 and end 5 over 30 frames give a = 0.1 per frame. With no frames, a is 0.
    const float a = s.frame_total != 0 ? (end - start) / (float)s.frame_total : 0.0f;
    int64_t n = 1;
    // Time origins run on from n = 1 over the whole list, the first record included. With 10
    // images per record, the origins are 0.1, 1.1 and 2.1.
    for (int k = 0; list[k]; ++k) {
      Image_Header* ima = list[k];
      ima->g1.spacing.t = a;
      ima->g1.frame_time = a * 1000;
      ima->g4.scan_time = end - start;
      ima->g1.org.t = (float)n * a;
      n += ima->g1.nb_images_acq;
    }
  }
  Clear_State(s);
  return list;
}

Image_Header_List Private_Parse_GEMS_US_Volume(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                               Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_GEMS_US_Volume(%04x,%04x)", tag->group, tag->element);
  GEMS_Volume_State& v = Cur_Volume[Volume_Slots.Find()];
  if (tag->group != 0x7FE1) return list;
  switch (tag->element & 0xFF) {
    // A new volume group sends the next volume to position 1.
    case 0x01: v.image_count = 1; return list;
    case 0x03: {
      const int32_t* m = NEMA_Read_Value_Int(owner, tag, 0);
      if (!m || tag->vm < 3) return list;
      v.mx = m[0];
      v.my = m[1];
      v.mz = m[2];
      return list;
    }
    case 0x04: {
      const float* d = NEMA_Read_Value_Float(owner, tag, 0);
      if (!d || tag->vm < 3) return list;
      // Spacing is scaled by 1000: 0.0005 becomes 0.5.
      for (int i = 0; i < 3; ++i) v.spacing[i] = d[i] * 1000;
      return list;
    }
    case 0x50: return NEMA_Walk_Sequence(owner, root, tag, list);
    case 0x51: {
      const float* t = NEMA_Read_Value_Float(owner, tag, 0);
      if (t) v.time_origin = t[0];
      return list;
    }
    // Only this element makes a record. The matrix, spacing and time origin must come before it;
    // otherwise the previous volume's values, or zeros, are used.
    case 0x53: break;
    default: return list;
  }
  // The list grows to image_count + 1 records so that position image_count exists. A failure drops
  // the whole list.
  if (!NEMA_List_Records(owner, &list, v.image_count + 1, nullptr, kSourceMovie)) return nullptr;
  Image_Header* ima = list[v.image_count];
  ima->modality = MODALITY_US;
  NEMA_Volume_Bytes(ima);
  // Each volume gets its own series: the base plus 1 for the first volume, plus 2 for the next.
  ima->g1.series_num = list[0]->g1.series_num + (uint32_t)v.image_count;
  ima->x = (uint16_t)v.mx;
  ima->y = (uint16_t)v.my;
  if (!NEMA_Set_Images(owner, ima, v.mz, 1)) return nullptr;
  if (Image_Count_Hook) Image_Count_Hook(5 * ima->z);
  Image_Group_1& g1 = ima->g1;
  g1.org.t = v.time_origin;
  g1.spacing.x = v.spacing[0];
  g1.spacing.y = v.spacing[1];
  g1.spacing.z = v.spacing[2];
  // The origins centre the volume on zero: mx 100 with spacing 0.5 puts org.x at -25.
  g1.org.x = -0.5f * (float)v.mx * v.spacing[0];
  g1.org.y = -0.5f * (float)v.my * v.spacing[1];
  g1.org.z = -0.5f * (float)v.mz * v.spacing[2];
  ima->ima_offset = tag->offset;
  ++v.image_count;
  return list;
}
