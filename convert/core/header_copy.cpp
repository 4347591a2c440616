/*
 * Deep-copies and frees image header records, and lets several records share one DICOM element
 * tree or one pixel buffer through reference-counted blocks. Vald_Image_Copy_Header copies every
 * value at once, clears the pointers the target took over, then duplicates each owned text and
 * array; Vald_Image_Free_Header releases them all, then the record. Element trees are shared in
 * two ways: whole, between records (Image_Attributes_Share), or as a frame template made once per
 * source tree inside an Image_Frame_Trees scope, where each record owns a prefix of
 * attribute_owned elements linked on to the template's. Image_Attributes_Own,
 * Image_Attributes_Own_Through and Image_Own_Level give a record elements it may change, and
 * Image_Attributes_Remove_Shared runs one removal over records and templates together.
 */
#include "convert/core/header_copy.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "convert/core/header_read.h"
#include "convert/core/hooks.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_size.h"
#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "dicom/dicom_attribute.h"
#include "dicom/dicom_complete.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

// Passed with line numbers in every allocation failure report made here.
constexpr const char* kSource = "conv_header_copy";

// Replaces *target by a copy of a present, non-empty source text.
bool Dup_Text(HWND owner, char** target, const char* source, const char* var, int line) {
  // A null or empty source leaves the target as it is, so an absent text never becomes an empty
  // copy.
  if (!source || !*source) return true;
  char* copy = strdup(source);
  if (!copy) {
    Report_Strdup_Failure(owner, line, kSource, var);
    return false;
  }
  // The old text is freed only after the copy succeeded; on failure the target keeps its old
  // value.
  free(*target);
  *target = copy;
  return true;
}

// Replaces *target by a copy of `count` elements of a present source array.
template <typename T>
bool Dup_Array(HWND owner, T** target, const T* source, size_t count, const char* var, int line) {
  if (!source) return true;
  // A zero count still allocates one element, so a present source always yields a non-null target.
  T* copy = static_cast<T*>(malloc((count ? count : 1) * sizeof(T)));
  if (!copy) {
    Report_Alloc_Failure(owner, line, kSource, ALLOC_MALLOC, var, static_cast<int>(count), static_cast<int>(sizeof(T)));
    return false;
  }
  if (count) memcpy(copy, source, count * sizeof(T));
  free(*target);
  *target = copy;
  return true;
}

// Copies an array of `count` owned texts.
bool Dup_Text_Array(HWND owner, char*** target, char** source, size_t count, const char* var, int line) {
  if (!source) return true;
  // calloc leaves every slot null, so slots whose source text is null or empty stay null.
  char** copy = static_cast<char**>(calloc(count ? count : 1, sizeof(char*)));
  if (!copy) {
    Report_Alloc_Failure(owner, line, kSource, ALLOC_CALLOC, var, static_cast<int>(count), static_cast<int>(sizeof(char*)));
    return false;
  }
  *target = copy;
  for (size_t i = 0; i < count; ++i) {
    if (!Dup_Text(owner, &copy[i], source[i], var, line)) return false;
  }
  return true;
}

// count must be the one the array was made with; a null array is left alone.
void Free_Text_Array(char*** array, size_t count) {
  if (!*array) return;
  for (size_t i = 0; i < count; ++i) free((*array)[i]);
  free(*array);
  *array = nullptr;
}

template <typename T>
void Release(T** pointer) {
  // Nulling after free lets a field be released again without harm.
  free(*pointer);
  *pointer = nullptr;
}

// These resets give the copy functions below empty records instead of records still pointing at
// the source's parts.
void Clear_Name(Person_Name* n) { *n = Person_Name{}; }
void Clear_Date(Date_Record* d) { *d = Date_Record{}; }
void Clear_Time(Time_Record* t) { *t = Time_Record{}; }

// After a value copy of the whole record, forgets every pointer the target
// took over from its source, so the target owns nothing it did not copy.
void Forget_Owned_Pointers(Image_Header* ima) {
  // Every field cleared here is filled again below. Left aliased, Dup_Text and Dup_Array would
  // free the source's buffers through it before replacing them.
  ima->DICOM_type = nullptr;
  ima->attribute_list = nullptr;
  ima->attribute_share = nullptr;
  // A target with no tree also has no own prefix.
  ima->attribute_owned = 0;
  ima->data = nullptr;
  ima->data_block = nullptr;
  ima->icon = nullptr;
  ima->path = ima->name = ima->ext = nullptr;
  ima->input = nullptr;
  ima->file_data = nullptr;
  ima->ima_offset_vect = nullptr;
  ima->input_trace = nullptr;
  ima->reader_list = nullptr;
  // Cleared here and retained anew by Vald_Image_Copy_Header, so each record holds its own budget
  // reference.
  ima->budget = nullptr;

  Image_Group_1& g1 = ima->g1;
  g1.org_vect = g1.dim_vect = nullptr;
  g1.study_ID = g1.accession_num = nullptr;
  g1.frame_time_vector = nullptr;
  Clear_Date(&g1.study_date);
  Clear_Time(&g1.study_time);
  Clear_Date(&g1.series_date);
  Clear_Time(&g1.series_time);
  Clear_Date(&g1.acquisition_date);
  Clear_Time(&g1.acquisition_time);
  Clear_Date(&g1.image_date);
  Clear_Time(&g1.image_time);
  g1.study_comment = g1.series_comment = g1.image_comment = g1.patient_comment = nullptr;
  g1.dimension_index_pt = nullptr;
  g1.dimension_index_val = nullptr;

  Image_Group_2& g2 = ima->g2;
  g2.pix_photometric = g2.pix_units = nullptr;
  g2.palette_red = g2.palette_grn = g2.palette_blu = nullptr;
  g2.palette_seg_red = g2.palette_seg_grn = g2.palette_seg_blu = nullptr;
  g2.storage = nullptr;

  Image_Group_3& g3 = ima->g3;
  Clear_Name(&g3.patient_name);
  Clear_Name(&g3.physician_name);
  Clear_Name(&g3.radiologist_name);
  Clear_Name(&g3.referring_name);
  Clear_Name(&g3.operator_name);
  g3.patient_ID = g3.patient_other_ID = g3.patient_history = g3.diagnostic = nullptr;
  g3.hospital_name = g3.referring_physician_phone = nullptr;
  for (char*& c : g3.comments) c = nullptr;
  Clear_Date(&g3.birth_date);

  Image_Group_4& g4 = ima->g4;
  g4.manufacturer = g4.model = g4.station = g4.serial_number = g4.software_version = g4.scan_protocol = nullptr;
  g4.table_pos_vect = nullptr;
  g4.scan_options = g4.contrast_str = g4.contrast_oral = g4.contrast_IV = nullptr;
  g4.anatomical_location = g4.anatomical_reference = g4.scanning_sequence = nullptr;
  g4.pixel_int_relationship = g4.detector_motion = nullptr;
  g4.collimator_name = g4.filter = g4.convolution_kernel = g4.image_correction = nullptr;
  Clear_Time(&g4.contrast_start);
  Clear_Time(&g4.contrast_stop);
  g4.us.acq_mode = g4.us.technique = nullptr;
  g4.us.region = nullptr;
  // The whole block is reset at once; its texts are copied again below.
  g4.cr = Image_CR{};
  Image_MR& mr = g4.mr;
  mr.sequence_variant = mr.acquisition_type = mr.pulse_seq = mr.angio_flag = nullptr;
  mr.imaging_nucleus = mr.receiving_coil = mr.transmitting_coil = mr.phase_encoding_dir = nullptr;
  Image_NM& nm = g4.nm;
  nm.image_type_3 = nm.image_type_4 = nullptr;
  // Reset whole; Copy_Coded_Entry then fills their four texts.
  nm.radiopharmaceutical = nm.radionuclide = nm.patient_orientation = Coded_Entry{};
  nm.patient_orientation_modif = nm.patient_gantry_relationship = Coded_Entry{};
  Clear_Time(&nm.radiopharmaceutical_start_time);
  Clear_Time(&nm.radiopharmaceutical_stop_time);
  nm.units = nm.counts_source = nm.series_type = nullptr;
  nm.image_correction = nm.decay_correction = nm.energy_window_name = nullptr;
  nm.energy_window_vector = nm.detector_vector = nm.phase_vector = nm.rotation_vector = nullptr;
  nm.RR_interval_vector = nm.time_slot_vector = nm.slice_vector = nullptr;
  nm.angular_view_vector = nm.time_slice_vector = nullptr;
  nm.energy_window_lower_limit = nm.energy_window_upper_limit = nullptr;
  nm.nb_frame_in_phases = nm.nb_frame_in_rotation = nullptr;
  nm.phase_delay = nm.frame_duration = nm.phase_pause = nullptr;
  nm.start_angle = nm.scan_arc = nm.angular_step = nm.table_pos = nm.table_height = nullptr;
  nm.nominal_interval = nm.low_RR_value = nm.high_RR_value = nullptr;
  nm.interval_acquired = nm.interval_rejected = nullptr;
  nm.frame_time = nm.time_slot_time = nullptr;
  Image_SC& sc = g4.sc;
  sc.device_ID = sc.manufacturer = sc.model = sc.software_version = sc.image_format_acquired = nullptr;
  Clear_Date(&sc.capture_date);
  Clear_Time(&sc.capture_time);
  Image_Spectro& sp = g4.spectro;
  sp.name = sp.nucleus = sp.acq_type = sp.pulse_seq = nullptr;
  sp.data = nullptr;
  sp.associated_UID = nullptr;
}

bool Copy_Coded_Entry(HWND owner, Coded_Entry* target, const Coded_Entry* source, int line) {
  // The chain stops at the first failed copy, and texts copied before it stay in the target. The
  // report labels are the same for every entry.
  return Dup_Text(owner, &target->code_value, source->code_value, "target->g4.nm.coded_entry.code_value", line) &&
         Dup_Text(owner, &target->coding_scheme, source->coding_scheme, "target->g4.nm.coded_entry.coding_scheme",
                  line) &&
         Dup_Text(owner, &target->code_meaning, source->code_meaning, "target->g4.nm.coded_entry.code_meaning",
                  line) &&
         Dup_Text(owner, &target->original_name, source->original_name, "target->g4.nm.coded_entry.original_name",
                  line);
}

// Frees all four texts of the entry and nulls them.
void Free_Coded_Entry(Coded_Entry* e) {
  Release(&e->code_value);
  Release(&e->coding_scheme);
  Release(&e->code_meaning);
  Release(&e->original_name);
}

void Free_Storage(HWND owner, Image_Header* ima) {
  // Only a record with storage is passed to its format's reader row; a row without storage_free
  // leaves the storage alone.
  if (!ima->g2.storage) return;
  const Reader_Row& row = Reader_Row_Of(ima->format);
  if (row.storage_free) row.storage_free(owner, ima);
}

}  // namespace

// Each of these macros reports a failed copy, naming the field by its stringised path, and then
// returns 0 from the enclosing function.
#define DUP_TEXT(field) \
  if (!Dup_Text(owner, &target->field, source->field, "target->" #field, __LINE__)) return 0
#define DUP_ARRAY(field, count) \
  if (!Dup_Array(owner, &target->field, source->field, (count), "target->" #field, __LINE__)) return 0
#define DUP_TEXTS(field, count) \
  if (!Dup_Text_Array(owner, &target->field, source->field, (count), "target->" #field, __LINE__)) return 0

// The elements several records hold: the parts of a split record share one
// record's tree whole; the frame records of a multi-frame read share a copy
// of the first record's tree that no record holds alone (a template), each
// holding its own copies of the elements it changed at the head of its
// level, linked to the template's elements after them.
struct Image_Attribute_Share {
  // One reference for each record holding the tree; a frame template also keeps one for the
  // Image_Frame_Trees walk that made it.
  int32_t refs = 1;
  DICOM_Attribute* tree = nullptr;  // the shared level's first element
  bool frames = false;              // a frame template
  bool cleaned = false;             // a template the header read's removal went over
  // For a template: where in the level the last element a change of
  // (group, element) reaches stands (the level of every record holding the
  // template has the template's elements in the template's order).
  struct Reach {
    uint16_t group, element;
    // in_level: the element stands directly in the template's level. nested: sequences holding it
    // count as well.
    bool nested, in_level;
    // Index in the template's level, counted from 0 at its first element.
    uint32_t place;
  };
  // Filled lazily by Image_Attributes_Own_Through; a cleaned template's reaches are no longer
  // looked up.
  std::vector<Reach> reaches;
};

namespace {

void Free_Chain(HWND owner, DICOM_Attribute* e) {
  while (e) {
    // next is taken before the element is freed.
    DICOM_Attribute* next = e->next;
    DICOM_Attribute_Free(owner, e);
    e = next;
  }
}

void Drop_Share(HWND owner, Image_Attribute_Share* share) {
  // A null share is ignored; the tree and the share go only with the last reference.
  if (!share || --share->refs > 0) return;
  Free_Chain(owner, share->tree);
  delete share;
}

// The record's own elements at the head of its level: the last of them, and
// the first shared one after them.
DICOM_Attribute* Own_Last(const Image_Header* ima) {
  DICOM_Attribute* e = ima->attribute_list;
  // Steps attribute_owned - 1 times: with 3 own elements e ends on the third. With 0 the result is
  // null, even though e is the first element.
  for (uint32_t k = 1; k < ima->attribute_owned && e; ++k) e = e->next;
  return ima->attribute_owned ? e : nullptr;
}

DICOM_Attribute* Shared_First(const Image_Header* ima) {
  DICOM_Attribute* last = Own_Last(ima);
  // With no own elements the whole list is shared.
  return last ? last->next : ima->attribute_list;
}

// The record lets go of its element tree: its own elements go, and the
// shared ones with their last holder.
void Release_Attributes(HWND owner, Image_Header* ima) {
  // Only the attribute_owned own elements are freed here. For a whole-tree share that count is 0,
  // so the tree waits for its last holder in Drop_Share.
  if (Image_Attribute_Share* share = ima->attribute_share) {
    DICOM_Attribute* e = ima->attribute_list;
    for (uint32_t k = 0; k < ima->attribute_owned && e; ++k) {
      DICOM_Attribute* next = e->next;
      DICOM_Attribute_Free(owner, e);
      e = next;
    }
    ima->attribute_share = nullptr;
    ima->attribute_owned = 0;
    ima->attribute_list = nullptr;
    Drop_Share(owner, share);
    return;
  }
  // An unshared tree belongs to the record alone.
  Free_Chain(owner, ima->attribute_list);
  ima->attribute_list = nullptr;
}

// A frame record's template elements after its own ones, up to `through` (all
// of them when none), become its own, copied field for field; 0 after an
// allocation failure (reported), nothing changed.
int Clone_Shared_Through(HWND owner, Image_Header* ima, const DICOM_Attribute* through) {
  DICOM_Attribute* last = Own_Last(ima);
  DICOM_Attribute* head = nullptr;
  DICOM_Attribute** slot = &head;
  DICOM_Attribute* tail = last ? last->next : ima->attribute_list;
  uint32_t made = 0;
  // Worked example: 2 own elements and through set to the second shared one give two clones.
  // attribute_owned becomes 4, and the third shared element follows the clones.
  for (DICOM_Attribute* s = tail; s; s = s->next) {
    DICOM_Attribute* t = DICOM_Attribute_Clone(owner, s);
    if (!t) {
      // Only the new clones are freed; the record's links are changed only after the loop, so it
      // stays as it was.
      Free_Chain(owner, head);
      return 0;
    }
    // The level's tail stays where it was: a head copied keeps pointing at
    // the level's last element (itself when it is the last one).
    t->last = s->last == s ? t : s->last;
    *slot = t;
    slot = &t->next;
    ++made;
    tail = s->next;
    if (s == through) break;
  }
  *slot = tail;
  if (last) last->next = head;
  else ima->attribute_list = head;
  ima->attribute_owned += made;
  return 1;
}

// A level made wholly the record's own points at no other level's elements:
// its first keeps its tail (now its own last), and a tail left on any other
// element that is not of the level is dropped.
void Settle_Tails(DICOM_Attribute* first) {
  if (!first) return;
  std::unordered_set<const DICOM_Attribute*> level;
  DICOM_Attribute* final = nullptr;
  for (DICOM_Attribute* e = first; e; e = e->next) {
    level.insert(e);
    final = e;
  }
  // Only a first element that already had a tail gets the new last one.
  if (first->last) first->last = final;
  for (DICOM_Attribute* e = first->next; e; e = e->next)
    if (e->last && !level.count(e->last)) e->last = nullptr;
}

bool Holds(const DICOM_Attribute* e, uint16_t group, uint16_t element) {
  // A plain element matches on its own tag. A sequence element matches when any element in its
  // items matches, searched depth first; the items end at nb_item or at the first null.
  if (!(e->item || e->nb_item > 0)) return e->group == group && e->element == element;
  for (int j = 0; j < e->nb_item && e->item[j]; ++j)
    for (const DICOM_Attribute* pt = e->item[j]; pt; pt = pt->next)
      if (Holds(pt, group, element)) return true;
  return false;
}

// The frame template being made for the records of one per-frame walk.
struct Frame_Template {
  // True only while an Image_Frame_Trees scope is open on this thread.
  bool active = false;
  Image_Attribute_Share* share = nullptr;  // one holder for the walk itself
  // The list the template was copied from; together with signature it decides whether the template
  // is reused.
  const DICOM_Attribute* source = nullptr;
  std::string signature;
};
// thread_local, so each thread's walk keeps its own template.
thread_local Frame_Template Template;

// The target's tree as a frame record of the source: -1 when no template
// applies, 0 after a failure (reported), 1 when the target shares it.
int Share_Frame_Tree(HWND owner, Image_Header* target, Image_Header* source) {
  Frame_Template& f = Template;
  // -1 makes the caller copy the tree in full.
  if (!f.active || !DICOM_Frame_Record_Copies_Active()) return -1;
  // A new template is built when none exists, when the source's list is a different one, or when
  // its frame-copy signature changed. Otherwise the same template serves every further frame
  // record.
  if (!f.share || f.source != source->attribute_list ||
      !DICOM_Frame_Copy_Signature_Equal(source->attribute_list, f.signature)) {
    DICOM_Attribute* tree = nullptr;
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    if (!DICOM_Attribute_Copy(owner, &root, &tree, source->attribute_list)) {
      Free_Chain(owner, tree);
      return 0;
    }
    // An empty copy leaves the ordinary copy to the caller.
    if (!tree) return -1;
    auto* share = new (std::nothrow) Image_Attribute_Share;
    if (!share) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "share", 1,
                           static_cast<int>(sizeof(Image_Attribute_Share)));
      Free_Chain(owner, tree);
      return 0;
    }
    share->tree = tree;
    share->frames = true;
    // Drops the walk's reference to the old template; records still holding it keep it alive.
    Drop_Share(owner, f.share);
    f.share = share;
    f.source = source->attribute_list;
    // The copy may have changed what it read (descriptions made kept texts).
    f.signature.clear();
    DICOM_Frame_Copy_Signature(source->attribute_list, &f.signature);
  }
  // A new share starts at 1 for the walk, and each target adds one.
  ++f.share->refs;
  target->attribute_list = f.share->tree;
  target->attribute_share = f.share;
  // The target owns no element yet; every one is the template's.
  target->attribute_owned = 0;
  return 1;
}

}  // namespace

// The outer scope's template is saved so that scopes can nest; the new one starts active, with no
// share.
Image_Frame_Trees::Image_Frame_Trees() : saved_(new Frame_Template(std::move(Template))) {
  Template = Frame_Template{};
  Template.active = true;
}

Image_Frame_Trees::~Image_Frame_Trees() {
  // Drops the walk's own reference, so the template lives on only in the records holding it; then
  // the outer state comes back.
  Drop_Share(Error_Window, Template.share);
  Template = std::move(*static_cast<Frame_Template*>(saved_));
  delete static_cast<Frame_Template*>(saved_);
}

void Image_Attributes_Share(Image_Header* target, Image_Header* source) {
  // Does nothing when the source has no tree or the target already has one.
  if (!source->attribute_list || target->attribute_list) return;
  // A frame record's tree is made its own first: a template is shared by
  // frame records alone.
  if (Image_Attributes_Frame_Shared(source) && !Image_Attributes_Own(Error_Window, source)) return;
  if (!source->attribute_share) {
    auto* share = new (std::nothrow) Image_Attribute_Share;
    if (!share) return;  // the target stays without a tree
    share->tree = source->attribute_list;
    source->attribute_share = share;
    // A new share counts the source as its one holder, with no own elements.
    source->attribute_owned = 0;
  }
  // After the first share of a record's tree, refs is 2.
  ++source->attribute_share->refs;
  target->attribute_list = source->attribute_list;
  target->attribute_share = source->attribute_share;
  target->attribute_owned = 0;
}

int Image_Attributes_Own(HWND owner, Image_Header* ima) {
  Image_Attribute_Share* share = ima->attribute_share;
  // An unshared tree is already the record's own.
  if (!share) return 1;
  if (share->frames) {
    // The shared elements are copied field for field after the record's own.
    if (Shared_First(ima) && !Clone_Shared_Through(owner, ima, nullptr)) {
      // After a failed clone the record is left with no tree and 0 is returned.
      Release_Attributes(owner, ima);
      return 0;
    }
    ima->attribute_share = nullptr;
    ima->attribute_owned = 0;
    Drop_Share(owner, share);
    // Settle_Tails fixes last pointers that still refer to template elements.
    Settle_Tails(ima->attribute_list);
    return 1;
  }
  ima->attribute_share = nullptr;
  // The sole holder of a whole-tree share keeps the tree and drops only the share.
  if (share->refs == 1) {
    delete share;
    return 1;
  }
  // Otherwise the record's reference goes and it gets a full copy; the other holders keep the
  // original.
  --share->refs;
  DICOM_Attribute* shared = ima->attribute_list;
  ima->attribute_list = nullptr;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  if (DICOM_Attribute_Copy(owner, &root, &ima->attribute_list, shared)) return 1;
  // On a failed copy the partly copied list is freed and the record has no tree.
  Release_Attributes(owner, ima);
  return 0;
}

int Image_Attributes_Own_Through(HWND owner, Image_Header* ima, uint16_t group, uint16_t element, bool nested) {
  // With a whole-tree share, or none, the record takes the whole tree.
  if (!ima->attribute_share || !ima->attribute_share->frames) return Image_Attributes_Own(owner, ima);
  Image_Attribute_Share* share = ima->attribute_share;
  // Past the header read's removal the records' levels are no longer laid
  // out as their template's.
  if (share->cleaned) return Image_Attributes_Own(owner, ima);
  const Image_Attribute_Share::Reach* reach = nullptr;
  for (const auto& r : share->reaches)
    if (r.group == group && r.element == element && r.nested == nested) reach = &r;
  if (!reach) {
    Image_Attribute_Share::Reach r{group, element, nested, false, 0};
    uint32_t at = 0;
    // Walks the template's top level. place ends at the last element that matches directly or,
    // when nested, at the last sequence holding the tag; with no match it stays 0.
    for (const DICOM_Attribute* e = share->tree; e; e = e->next, ++at) {
      const bool sequence = e->item || e->nb_item > 0;
      const bool match = !sequence && e->group == group && e->element == element;
      r.in_level = r.in_level || match;
      if (match || (sequence && nested && Holds(e, group, element))) r.place = at;
    }
    share->reaches.push_back(r);
    // The pointer into reaches stays valid, since nothing else is pushed in this call.
    reach = &share->reaches.back();
  }
  // Without the element in the level the change inserts one: the whole
  // tree is made the record's own first.
  if (!reach->in_level) return Image_Attributes_Own(owner, ima);
  // place below attribute_owned means the own prefix already covers the element.
  if (reach->place < ima->attribute_owned) return 1;  // already among the record's own elements
  const DICOM_Attribute* through = Shared_First(ima);
  // Worked example: 2 own elements and place 5 start through at level index 2 and step 3 times to
  // index 5. Cloning then makes attribute_owned 6.
  for (uint32_t at = ima->attribute_owned; through && at < reach->place; ++at) through = through->next;
  // If the partial clone fails, making the whole tree the record's own is tried instead.
  return Clone_Shared_Through(owner, ima, through) || Image_Attributes_Own(owner, ima);
}

Image_Own_Level::Image_Own_Level(Image_Header* ima) {
  // Nothing is done for records that are not frame-shared, over cleaned templates, or with no own
  // element.
  if (!Image_Attributes_Frame_Shared(ima) || ima->attribute_share->cleaned) return;
  DICOM_Attribute* last = Own_Last(ima);
  if (!last) return;
  ima_ = ima;
  last_ = last;
  rest_ = last->next;
  // Cutting the level here makes a change see only the record's own elements.
  last->next = nullptr;
}

Image_Own_Level::~Image_Own_Level() {
  if (!ima_) return;
  // An element the change added among the record's own ones is its own too.
  uint32_t own = 0;
  DICOM_Attribute* end = nullptr;
  for (DICOM_Attribute* e = ima_->attribute_list; e; e = e->next, ++own) end = e;
  // Own elements are counted again, including any the change added or removed.
  ima_->attribute_owned = own;
  // The template's elements are linked on again after the new last own element.
  if (end) end->next = rest_;
  else ima_->attribute_list = rest_;
}

bool Image_Attributes_Frame_Shared(const Image_Header* ima) {
  return ima->attribute_share && ima->attribute_share->frames;
}

// list ends with a null entry. Survivors are found for every template first, then each record's
// own elements are filtered and linked to them, and only then are the templates filtered. So every
// survivor is a kept element, still present when records link to it.
void Image_Attributes_Remove_Shared(HWND owner, Image_Header_List list, int filter) {
  std::vector<Image_Attribute_Share*> shares;
  std::unordered_map<const DICOM_Attribute*, DICOM_Attribute*> survivor;
  std::unordered_set<Image_Attribute_Share*> top_removed;
  for (size_t k = 0; list[k]; ++k) {
    Image_Attribute_Share* share = list[k]->attribute_share;
    // Each distinct frame template is handled once.
    if (!share || !share->frames || std::find(shares.begin(), shares.end(), share) != shares.end()) continue;
    shares.push_back(share);
    // The first element at or after each of the template's level that its
    // removal keeps.
    std::vector<DICOM_Attribute*> level;
    for (DICOM_Attribute* e = share->tree; e; e = e->next) level.push_back(e);
    DICOM_Attribute* kept = nullptr;
    // Walking backwards, each element maps to the first kept one at or after it. Example: A, B, C
    // with B removed give C to C, B to C and A to A.
    for (size_t i = level.size(); i-- > 0;) {
      if (!DICOM_Attribute_Remove_Test(owner, level[i], filter)) kept = level[i];
      else top_removed.insert(share);
      survivor[level[i]] = kept;
    }
  }
  if (shares.empty()) return;
  for (size_t k = 0; list[k]; ++k) {
    Image_Header* ima = list[k];
    if (!Image_Attributes_Frame_Shared(ima)) continue;
    DICOM_Attribute* last = Own_Last(ima);
    DICOM_Attribute* first_shared = last ? last->next : ima->attribute_list;
    // The record's shared part resumes at the survivor of its first shared element, or nothing
    // when every later element goes.
    DICOM_Attribute* tail = first_shared ? survivor[first_shared] : nullptr;
    const bool template_removed = top_removed.count(ima->attribute_share) > 0;
    bool removed = false;
    uint32_t own = 0;
    if (last) {
      // Cut so that the removal runs over the record's own elements only.
      last->next = nullptr;
      DICOM_Attribute_Remove(owner, &ima->attribute_list, filter);
      DICOM_Attribute* e = ima->attribute_list;
      for (last = nullptr; e; e = e->next, ++own) last = e;
      // removed is true when the number of own elements changed.
      removed = own != ima->attribute_owned;
    }
    ima->attribute_owned = own;
    if (last) last->next = tail;
    else ima->attribute_list = tail;
    // As the removal over the whole level: a level that lost an element
    // forgets its tail. A template that lost one forgets its own when it is
    // cleaned below; a record that lost only its own elements, its first
    // now the template's, makes the tree its own (cleaned with the records
    // that hold theirs) to forget the tail alone.
    if (!ima->attribute_list) continue;
    if (own && (removed || template_removed)) ima->attribute_list->last = nullptr;
    if (!own && removed && !template_removed && ima->attribute_list->last && Image_Attributes_Own(owner, ima) &&
        ima->attribute_list)
      ima->attribute_list->last = nullptr;
  }
  for (Image_Attribute_Share* share : shares) {
    DICOM_Attribute_Remove(owner, &share->tree, filter);
    // cleaned makes Image_Attributes_Own_Through and Image_Own_Level stop relying on the
    // template's layout.
    share->cleaned = true;
  }
}

int Image_Pixels_Share(HWND owner, Image_Header* target, Image_Header* source, size_t offset) {
  // The target's old pixels are released first. A source without pixels leaves the target without
  // any, and 1 is returned.
  Image_Pixels_Release(target);
  if (!source->data) return 1;
  if (!source->data_block) {
    // The first share wraps the source's buffer in a block, with the source as its one holder.
    auto* block = static_cast<Image_Pixel_Block*>(malloc(sizeof(Image_Pixel_Block)));
    if (!block) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "source->data_block", 1,
                           static_cast<int64_t>(sizeof(Image_Pixel_Block)));
      return 0;
    }
    block->base = source->data;
    block->holders = 1;
    source->data_block = block;
  }
  ++source->data_block->holders;
  target->data_block = source->data_block;
  // The target sees the source's data from offset on; the block keeps the base for the final free.
  target->data = source->data + offset;
  return 1;
}

int Image_Pixels_Own(HWND owner, Image_Header* ima) {
  Image_Pixel_Block* block = ima->data_block;
  if (!block) return 1;
  // The sole holder at the start of the buffer keeps the buffer and drops only the block.
  if (block->holders == 1 && ima->data == block->base) {
    free(block);
    ima->data_block = nullptr;
    return 1;
  }
  // Example: 256 × 256 × 1 × 1 with 2-byte pixels gives 131072 bytes, copied from the record's
  // current data.
  const int64_t bytes = static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type);
  // At least one byte is allocated, even for an empty image.
  auto* own = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes > 0 ? bytes : 1)));
  if (!own) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima->data", bytes, 1);
    return 0;
  }
  if (bytes > 0) memcpy(own, ima->data, static_cast<size_t>(bytes));
  // This record's hold is dropped only after the copy, and the base is freed when it was the last
  // holder.
  Image_Pixels_Release(ima);
  ima->data = own;
  return 1;
}

void Image_Pixels_Release(Image_Header* ima) {
  Image_Pixel_Block* block = ima->data_block;
  // Without a block the data is the record's alone; with one, the last holder frees the base.
  if (!block) {
    free(ima->data);
  } else if (--block->holders == 0) {
    free(block->base);
    free(block);
  }
  ima->data = nullptr;
  ima->data_block = nullptr;
}

void* Image_Copy_Storage(HWND owner, Image_Header* source) {
  const Reader_Row& row = Reader_Row_Of(source->format);
  // The format's own copy, or null when its reader row has none.
  return row.storage_copy ? row.storage_copy(owner, source) : nullptr;
}

int Vald_Image_Copy_Header(HWND owner, Image_Header* target, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE4, "in Vald_Image_Copy_Header()");
  // A null record gives 0 and changes nothing.
  if (!target || !source) return 0;

  // Every value at once; the owned parts are then copied one by one.
  *target = *source;
  Forget_Owned_Pointers(target);
  // mem_size stays 0 until the copy succeeds; at the end it is set from the source only when no
  // hook is installed.
  target->mem_size = 0;
  target->budget = File_Budget_Retain(source->budget);

  // Example: z = 20 and t = 3 give 60 per-image entries, and 60 × 4096 icon elements.
  const size_t images = static_cast<size_t>(source->z) * source->t;

  DUP_ARRAY(ima_offset_vect, images);
  DUP_TEXT(path);
  DUP_TEXT(name);
  DUP_TEXT(ext);
  DUP_TEXT(file_data);
  if (source->input_type == INPUT_FILE) {
    DUP_TEXT(input);
  } else {
    target->input = source->input;  // the caller's buffer, owned by neither record
    Conv_Owned_Stream_Retain(target->input);  // or a copy the pipeline made, shared by both
  }
  DUP_TEXT(DICOM_type);
  if (source->attribute_list) {
    // A frame template is shared when one applies; -1 means a full copy of the source's tree.
    const int shared = Share_Frame_Tree(owner, target, source);
    if (shared == 0) return 0;
    if (shared < 0) {
      DICOM_Sequence_Root root;
      DICOM_Attribute_Sequence_Reset(owner, &root);
      if (!DICOM_Attribute_Copy(owner, &root, &target->attribute_list, source->attribute_list)) return 0;
    }
  }
  DUP_ARRAY(icon, 4096 * images);

  // Group 1.
  DUP_ARRAY(g1.org_vect, source->g1.nb_org_vect ? source->g1.nb_org_vect : images);
  DUP_ARRAY(g1.dim_vect, images);
  DUP_TEXT(g1.study_ID);
  DUP_ARRAY(g1.frame_time_vector, source->t);
  // A zero count leaves both arrays null in the target.
  if (source->g1.nb_dimension_index) {
    DUP_ARRAY(g1.dimension_index_pt, source->g1.nb_dimension_index);
    DUP_ARRAY(g1.dimension_index_val, source->g1.nb_dimension_index);
  }
  Vald_Date_Copy(&target->g1.study_date, &source->g1.study_date);
  Vald_Time_Copy(&target->g1.study_time, &source->g1.study_time);
  Vald_Date_Copy(&target->g1.series_date, &source->g1.series_date);
  Vald_Time_Copy(&target->g1.series_time, &source->g1.series_time);
  Vald_Date_Copy(&target->g1.acquisition_date, &source->g1.acquisition_date);
  Vald_Time_Copy(&target->g1.acquisition_time, &source->g1.acquisition_time);
  Vald_Date_Copy(&target->g1.image_date, &source->g1.image_date);
  Vald_Time_Copy(&target->g1.image_time, &source->g1.image_time);
  DUP_TEXT(g1.study_comment);
  DUP_TEXT(g1.series_comment);
  DUP_TEXT(g1.image_comment);
  DUP_TEXT(g1.patient_comment);
  DUP_TEXT(g1.accession_num);

  // Group 2.
  DUP_TEXT(g2.pix_photometric);
  DUP_TEXT(g2.pix_units);
  // A palette descriptor whose first value is 0 stands for 65536 entries, as in the DICOM
  // lookup-table convention.
  auto entries = [](uint16_t n) { return n ? static_cast<size_t>(n) : static_cast<size_t>(65536); };
  DUP_ARRAY(g2.palette_red, entries(source->g2.palette_desc[0][0]));
  DUP_ARRAY(g2.palette_grn, entries(source->g2.palette_desc[1][0]));
  DUP_ARRAY(g2.palette_blu, entries(source->g2.palette_desc[2][0]));
  DUP_ARRAY(g2.palette_seg_red, source->g2.palette_seg_red_size);
  DUP_ARRAY(g2.palette_seg_grn, source->g2.palette_seg_grn_size);
  DUP_ARRAY(g2.palette_seg_blu, source->g2.palette_seg_blu_size);
  // A null result, for a format without storage_copy or a failed copy, is not treated as a
  // failure.
  target->g2.storage = Image_Copy_Storage(owner, source);

  // Group 3.
  DUP_TEXT(g3.patient_ID);
  DUP_TEXT(g3.patient_other_ID);
  DUP_TEXT(g3.patient_history);
  DUP_TEXT(g3.diagnostic);
  DUP_TEXT(g3.hospital_name);
  DUP_TEXT(g3.referring_physician_phone);
  Vald_Date_Copy(&target->g3.birth_date, &source->g3.birth_date);
  Vald_Name_Copy(&target->g3.patient_name, &source->g3.patient_name);
  Vald_Name_Copy(&target->g3.physician_name, &source->g3.physician_name);
  Vald_Name_Copy(&target->g3.radiologist_name, &source->g3.radiologist_name);
  Vald_Name_Copy(&target->g3.referring_name, &source->g3.referring_name);
  Vald_Name_Copy(&target->g3.operator_name, &source->g3.operator_name);
  // Each of the ten comment texts is copied on its own.
  for (int i = 0; i < 10; ++i) DUP_TEXT(g3.comments[i]);

  // Group 4.
  DUP_TEXT(g4.manufacturer);
  DUP_TEXT(g4.model);
  DUP_TEXT(g4.station);
  DUP_TEXT(g4.serial_number);
  DUP_TEXT(g4.software_version);
  DUP_TEXT(g4.scan_protocol);
  DUP_ARRAY(g4.table_pos_vect, images);
  DUP_TEXT(g4.scan_options);
  DUP_TEXT(g4.contrast_str);
  DUP_TEXT(g4.contrast_oral);
  DUP_TEXT(g4.contrast_IV);
  DUP_TEXT(g4.anatomical_location);
  DUP_TEXT(g4.anatomical_reference);
  DUP_TEXT(g4.scanning_sequence);
  DUP_TEXT(g4.pixel_int_relationship);
  DUP_TEXT(g4.detector_motion);
  DUP_TEXT(g4.collimator_name);
  DUP_TEXT(g4.filter);
  DUP_TEXT(g4.convolution_kernel);
  DUP_TEXT(g4.image_correction);

  DUP_TEXT(g4.us.acq_mode);
  DUP_TEXT(g4.us.technique);
  // A negative count copies no element, though one is still allocated.
  DUP_ARRAY(g4.us.region, source->g4.us.nb_us_region > 0 ? static_cast<size_t>(source->g4.us.nb_us_region) : 0);

  DUP_TEXT(g4.cr.plate_ID);
  DUP_TEXT(g4.cr.radiation_setting);
  DUP_TEXT(g4.cr.plate_type);
  DUP_TEXT(g4.cr.phosphor_type);
  DUP_TEXT(g4.cr.processing_desc);
  DUP_TEXT(g4.cr.processing_code);
  DUP_TEXT(g4.cr.cassette_orient);
  DUP_TEXT(g4.cr.cassette_size);

  DUP_TEXT(g4.mr.sequence_variant);
  DUP_TEXT(g4.mr.acquisition_type);
  DUP_TEXT(g4.mr.pulse_seq);
  DUP_TEXT(g4.mr.angio_flag);
  DUP_TEXT(g4.mr.imaging_nucleus);
  DUP_TEXT(g4.mr.receiving_coil);
  DUP_TEXT(g4.mr.transmitting_coil);
  DUP_TEXT(g4.mr.phase_encoding_dir);

  DUP_TEXT(g4.sc.device_ID);
  DUP_TEXT(g4.sc.manufacturer);
  DUP_TEXT(g4.sc.model);
  DUP_TEXT(g4.sc.software_version);
  DUP_TEXT(g4.sc.image_format_acquired);
  Vald_Date_Copy(&target->g4.sc.capture_date, &source->g4.sc.capture_date);
  Vald_Time_Copy(&target->g4.sc.capture_time, &source->g4.sc.capture_time);
  Vald_Time_Copy(&target->g4.contrast_start, &source->g4.contrast_start);
  Vald_Time_Copy(&target->g4.contrast_stop, &source->g4.contrast_stop);
  Vald_Time_Copy(&target->g4.nm.radiopharmaceutical_start_time, &source->g4.nm.radiopharmaceutical_start_time);
  Vald_Time_Copy(&target->g4.nm.radiopharmaceutical_stop_time, &source->g4.nm.radiopharmaceutical_stop_time);

  Image_NM& tn = target->g4.nm;
  Image_NM& sn = source->g4.nm;
  DUP_TEXT(g4.nm.image_type_3);
  DUP_TEXT(g4.nm.image_type_4);
  if (!Copy_Coded_Entry(owner, &tn.radiopharmaceutical, &sn.radiopharmaceutical, __LINE__) ||
      !Copy_Coded_Entry(owner, &tn.radionuclide, &sn.radionuclide, __LINE__) ||
      !Copy_Coded_Entry(owner, &tn.patient_orientation, &sn.patient_orientation, __LINE__) ||
      !Copy_Coded_Entry(owner, &tn.patient_orientation_modif, &sn.patient_orientation_modif, __LINE__) ||
      !Copy_Coded_Entry(owner, &tn.patient_gantry_relationship, &sn.patient_gantry_relationship, __LINE__))
    return 0;
  DUP_TEXT(g4.nm.units);
  DUP_TEXT(g4.nm.counts_source);
  DUP_TEXT(g4.nm.series_type);
  // Negative counts become 0, so they copy no elements.
  auto count = [](int32_t n) { return n > 0 ? static_cast<size_t>(n) : static_cast<size_t>(0); };
  DUP_TEXTS(g4.nm.image_correction, count(sn.nb_image_corrections));
  DUP_TEXTS(g4.nm.decay_correction, count(sn.nb_decay_corrections));
  DUP_ARRAY(g4.nm.energy_window_lower_limit, sn.nb_energy_windows);
  DUP_ARRAY(g4.nm.energy_window_upper_limit, sn.nb_energy_windows);
  DUP_TEXTS(g4.nm.energy_window_name, sn.nb_energy_windows);
  DUP_ARRAY(g4.nm.energy_window_vector, images);
  DUP_ARRAY(g4.nm.detector_vector, images);
  DUP_ARRAY(g4.nm.phase_vector, images);
  DUP_ARRAY(g4.nm.rotation_vector, images);
  DUP_ARRAY(g4.nm.RR_interval_vector, images);
  DUP_ARRAY(g4.nm.time_slot_vector, images);
  DUP_ARRAY(g4.nm.slice_vector, images);
  DUP_ARRAY(g4.nm.angular_view_vector, images);
  DUP_ARRAY(g4.nm.time_slice_vector, images);
  // nb_frame_in_phases is copied only for a non-zero phase count; the other phase arrays are
  // copied even then.
  if (sn.nb_phases) DUP_ARRAY(g4.nm.nb_frame_in_phases, sn.nb_phases);
  DUP_ARRAY(g4.nm.phase_delay, sn.nb_phases);
  DUP_ARRAY(g4.nm.frame_duration, sn.nb_phases);
  DUP_ARRAY(g4.nm.phase_pause, sn.nb_phases);
  DUP_ARRAY(g4.nm.start_angle, sn.nb_rotations);
  DUP_ARRAY(g4.nm.scan_arc, sn.nb_rotations);
  DUP_ARRAY(g4.nm.angular_step, sn.nb_rotations);
  DUP_ARRAY(g4.nm.table_pos, sn.nb_rotations);
  DUP_ARRAY(g4.nm.table_height, sn.nb_rotations);
  DUP_ARRAY(g4.nm.nb_frame_in_rotation, sn.nb_rotations);
  DUP_ARRAY(g4.nm.nominal_interval, sn.nb_RR_intervals);
  DUP_ARRAY(g4.nm.frame_time, sn.nb_RR_intervals);
  DUP_ARRAY(g4.nm.low_RR_value, sn.nb_RR_intervals);
  DUP_ARRAY(g4.nm.high_RR_value, sn.nb_RR_intervals);
  DUP_ARRAY(g4.nm.interval_acquired, sn.nb_RR_intervals);
  DUP_ARRAY(g4.nm.interval_rejected, sn.nb_RR_intervals);
  DUP_ARRAY(g4.nm.time_slot_time, sn.nb_time_slots);

  Image_Spectro& ts = target->g4.spectro;
  Image_Spectro& ss = source->g4.spectro;
  DUP_TEXTS(g4.spectro.associated_UID, count(ss.nb_associated_UID));
  DUP_TEXT(g4.spectro.nucleus);
  DUP_TEXT(g4.spectro.acq_type);
  DUP_TEXT(g4.spectro.pulse_seq);
  DUP_TEXT(g4.spectro.name);
  if (ss.data) {
    // calloc leaves every entry's pointers null before they are filled.
    ts.data = static_cast<Spectro_Data*>(calloc(ss.nb_spectro_data ? ss.nb_spectro_data : 1, sizeof(Spectro_Data)));
    if (!ts.data) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "target->g4.spectro.data", static_cast<int>(ss.nb_spectro_data), static_cast<int>(sizeof(Spectro_Data)));
      return 0;
    }
    for (size_t i = 0; i < ss.nb_spectro_data; ++i) {
      Spectro_Data& d = ts.data[i];
      const Spectro_Data& s = ss.data[i];
      d.type = s.type;
      // n is kept as it is; a negative n copies no element of x, y or i.
      d.n = s.n;
      size_t n = count(s.n);
      if (!Dup_Array(owner, &d.x, s.x, n, "target->g4.spectro.data[i].x", __LINE__) ||
          !Dup_Array(owner, &d.y, s.y, n, "target->g4.spectro.data[i].y", __LINE__) ||
          !Dup_Array(owner, &d.i, s.i, n, "target->g4.spectro.data[i].i", __LINE__) ||
          !Dup_Text(owner, &d.title_x, s.title_x, "target->g4.spectro.data[i].title_x", __LINE__) ||
          !Dup_Text(owner, &d.title_y, s.title_y, "target->g4.spectro.data[i].title_y", __LINE__) ||
          !Dup_Text(owner, &d.title_i, s.title_i, "target->g4.spectro.data[i].title_i", __LINE__) ||
          !Dup_Text(owner, &d.units_x, s.units_x, "target->g4.spectro.data[i].units_x", __LINE__) ||
          !Dup_Text(owner, &d.units_y, s.units_y, "target->g4.spectro.data[i].units_y", __LINE__) ||
          !Dup_Text(owner, &d.units_i, s.units_i, "target->g4.spectro.data[i].units_i", __LINE__))
        return 0;
    }
  }

  // With a hook installed, its result is returned and mem_size stays 0 here.
  if (Copy_Header_Hook) return Copy_Header_Hook(owner, target, source);
  target->mem_size = source->mem_size;
  return 1;
}

#undef DUP_TEXT
#undef DUP_ARRAY
#undef DUP_TEXTS

void Vald_Image_Free_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Vald_Image_Free_Header()");
  // A null record gives only the trace message.
  if (!ima) return;

  Image_Group_1& g1 = ima->g1;
  Release(&g1.org_vect);
  Release(&g1.dim_vect);
  Release(&g1.frame_time_vector);
  Release(&g1.study_ID);
  Release(&g1.study_comment);
  Release(&g1.series_comment);
  Release(&g1.image_comment);
  Release(&g1.patient_comment);
  Release(&g1.accession_num);
  Release(&g1.dimension_index_pt);
  Release(&g1.dimension_index_val);
  Vald_Date_Free(&g1.study_date);
  Vald_Time_Free(&g1.study_time);
  Vald_Date_Free(&g1.series_date);
  Vald_Time_Free(&g1.series_time);
  Vald_Date_Free(&g1.acquisition_date);
  Vald_Time_Free(&g1.acquisition_time);
  Vald_Date_Free(&g1.image_date);
  Vald_Time_Free(&g1.image_time);

  Image_Group_2& g2 = ima->g2;
  Release(&g2.pix_photometric);
  Release(&g2.pix_units);
  Release(&g2.palette_red);
  Release(&g2.palette_grn);
  Release(&g2.palette_blu);
  Release(&g2.palette_seg_red);
  Release(&g2.palette_seg_grn);
  Release(&g2.palette_seg_blu);
  // Before the top level: a spooled TIFF stream gives its input back here.
  Free_Storage(owner, ima);

  Image_Group_3& g3 = ima->g3;
  Release(&g3.patient_ID);
  Release(&g3.patient_other_ID);
  Release(&g3.patient_history);
  Release(&g3.diagnostic);
  Release(&g3.hospital_name);
  Release(&g3.referring_physician_phone);
  Vald_Date_Free(&g3.birth_date);
  Vald_Name_Free(&g3.patient_name);
  Vald_Name_Free(&g3.physician_name);
  Vald_Name_Free(&g3.radiologist_name);
  Vald_Name_Free(&g3.referring_name);
  Vald_Name_Free(&g3.operator_name);
  for (char*& c : g3.comments) Release(&c);

  Image_Group_4& g4 = ima->g4;
  for (char** text : {&g4.manufacturer, &g4.model, &g4.station, &g4.serial_number, &g4.software_version,
                      &g4.scan_protocol, &g4.scan_options, &g4.contrast_str, &g4.contrast_oral, &g4.contrast_IV,
                      &g4.anatomical_location, &g4.anatomical_reference, &g4.scanning_sequence,
                      &g4.pixel_int_relationship, &g4.detector_motion, &g4.collimator_name, &g4.filter,
                      &g4.convolution_kernel, &g4.image_correction, &g4.us.acq_mode, &g4.us.technique,
                      &g4.cr.plate_ID, &g4.cr.radiation_setting, &g4.cr.plate_type, &g4.cr.phosphor_type,
                      &g4.cr.processing_desc, &g4.cr.processing_code, &g4.cr.cassette_orient,
                      &g4.cr.cassette_size, &g4.mr.sequence_variant, &g4.mr.acquisition_type, &g4.mr.pulse_seq,
                      &g4.mr.angio_flag, &g4.mr.imaging_nucleus, &g4.mr.receiving_coil,
                      &g4.mr.transmitting_coil, &g4.mr.phase_encoding_dir, &g4.sc.device_ID,
                      &g4.sc.manufacturer, &g4.sc.model, &g4.sc.software_version, &g4.sc.image_format_acquired,
                      &g4.nm.image_type_3, &g4.nm.image_type_4, &g4.nm.units, &g4.nm.counts_source,
                      &g4.nm.series_type, &g4.spectro.name, &g4.spectro.nucleus, &g4.spectro.acq_type,
                      &g4.spectro.pulse_seq})
    Release(text);
  Release(&g4.table_pos_vect);
  Release(&g4.us.region);
  Vald_Date_Free(&g4.sc.capture_date);
  Vald_Time_Free(&g4.sc.capture_time);
  Vald_Time_Free(&g4.contrast_start);
  Vald_Time_Free(&g4.contrast_stop);
  Vald_Time_Free(&g4.nm.radiopharmaceutical_start_time);
  Vald_Time_Free(&g4.nm.radiopharmaceutical_stop_time);

  Image_NM& nm = g4.nm;
  Free_Coded_Entry(&nm.radiopharmaceutical);
  Free_Coded_Entry(&nm.radionuclide);
  Free_Coded_Entry(&nm.patient_orientation);
  Free_Coded_Entry(&nm.patient_orientation_modif);
  Free_Coded_Entry(&nm.patient_gantry_relationship);
  // Counts are clamped as in the copy, so negative counts free only the array.
  Free_Text_Array(&nm.image_correction, nm.nb_image_corrections > 0 ? nm.nb_image_corrections : 0);
  Free_Text_Array(&nm.decay_correction, nm.nb_decay_corrections > 0 ? nm.nb_decay_corrections : 0);
  Free_Text_Array(&nm.energy_window_name, nm.nb_energy_windows);
  for (uint16_t** v : {&nm.energy_window_vector, &nm.detector_vector, &nm.phase_vector, &nm.rotation_vector,
                       &nm.RR_interval_vector, &nm.time_slot_vector, &nm.slice_vector, &nm.angular_view_vector,
                       &nm.time_slice_vector, &nm.nb_frame_in_phases, &nm.nb_frame_in_rotation})
    Release(v);
  for (float** v : {&nm.energy_window_lower_limit, &nm.energy_window_upper_limit, &nm.start_angle, &nm.scan_arc,
                    &nm.angular_step, &nm.table_pos, &nm.table_height, &nm.frame_time, &nm.time_slot_time})
    Release(v);
  for (int32_t** v : {&nm.phase_delay, &nm.frame_duration, &nm.phase_pause, &nm.nominal_interval,
                      &nm.low_RR_value, &nm.high_RR_value, &nm.interval_acquired, &nm.interval_rejected})
    Release(v);

  Image_Spectro& sp = g4.spectro;
  Free_Text_Array(&sp.associated_UID, sp.nb_associated_UID > 0 ? sp.nb_associated_UID : 0);
  if (sp.data) {
    for (size_t i = 0; i < sp.nb_spectro_data; ++i) {
      Spectro_Data& d = sp.data[i];
      for (char** text : {&d.title_x, &d.title_y, &d.title_i, &d.units_x, &d.units_y, &d.units_i}) Release(text);
      Release(&d.x);
      Release(&d.y);
      Release(&d.i);
    }
    // Entries are released only when the data array exists.
    Release(&sp.data);
  }

  Release(&ima->path);
  Release(&ima->name);
  Release(&ima->file_data);
  Release(&ima->ext);
  Release(&ima->ima_offset_vect);
  Release(&ima->DICOM_type);
  // Release_Attributes frees shared elements only with their last holder.
  Release_Attributes(owner, ima);
  // A file input is an owned text. A stream's release matches the retain made in
  // Vald_Image_Copy_Header.
  if (ima->input_type == INPUT_FILE) Release(&ima->input);
  else Conv_Owned_Stream_Release(ima->input);
  Release(&ima->icon);
  // Shared pixels are freed only by their last holder.
  Image_Pixels_Release(ima);

  File_Budget_Release(ima->budget);
  ima->budget = nullptr;

  // The hook runs before the record itself is freed, seeing its fields already released.
  if (Free_Header_Hook) Free_Header_Hook(owner, ima);
  ima->mem_size = 0;
  // The record is freed with free, so records passed here come from malloc, calloc or realloc.
  free(ima);
}

void Vald_Image_Header_Free_List(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE4, "in Vald_Image_Header_Free_List()");
  if (!list) return;
  // Called before any record of the list is freed.
  Image_List_Forget(list);
  // The list ends with a null entry.
  for (Image_Header** p = list; *p; ++p) Vald_Image_Free_Header(owner, *p);
  free(list);
}
