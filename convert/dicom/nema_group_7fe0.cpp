// The frame table of the pixel-data element: one entry per image of plain
// data, or per fragment of encapsulated data.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/codecs/nema_photometric.h"
#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/nema_input.h"
#include "dicom/nema_value.h"
#include "dicom/value_source.h"
#include "util/files.h"
#include "util/message.h"

namespace {

Storage_NEMA* Table_Of(HWND owner, Image_Header* ima, int32_t n) {
  auto* s = static_cast<Storage_NEMA*>(ima->g2.storage);
  if (!s) {
    s = NEMA_Storage_New(owner, std::max(n, 1));
    ima->g2.storage = s;
  } else if (!NEMA_Storage_Reserve(owner, s, std::max(n, 1))) {
    return nullptr;
  }
  return s;
}

// Makes the single entry of a record's table.
bool One_Entry(HWND owner, Image_Header* ima, int32_t file_offset, int32_t size) {
  Storage_NEMA* s = Table_Of(owner, ima, 1);
  if (!s) return false;
  s->count = 1;
  s->file_offset[0] = file_offset;
  s->image_offset[0] = 0;
  s->image_size[0] = size;
  return true;
}

bool Starts_With(const char* text, const char* prefix) {
  return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

// ---- Frames of encapsulated data made of several fragments ----------------

inline uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The first bytes of item values, from the value held or else from the
// element's input (a file read at the value's position, or the caller's
// memory block): a few bytes of each fragment, not the fragments themselves.
class Item_Bytes {
 public:
  // Up to n bytes from the start of the item's value: fewer when the value
  // is shorter or cannot be read.
  std::vector<uint8_t> Head(const DICOM_Attribute* it, int32_t n) {
    n = std::min(n, it->length);
    if (n <= 0 || it->offset < 0) return {};
    if (it->data) return std::vector<uint8_t>(it->data, it->data + n);
    if (!looked_) {
      looked_ = true;
      source_ = NEMA_Value_Source_Of(it);
    }
    std::vector<uint8_t> b((size_t)n);
    const int kind = source_ ? source_->kind : NEMA_Input_Type;
    if (kind == NEMA_INPUT_FILE) {
      const char* path = source_ ? source_->path.c_str() : static_cast<const char*>(NEMA_Input);
      const int fd = path ? Conv_Kept_File(path) : -1;
      const int64_t got = fd >= 0 ? File_Read_At(fd, it->offset, b.data(), n) : -1;
      b.resize(got > 0 ? (size_t)got : 0);
    } else {
      const auto* block = static_cast<const uint8_t*>(source_ ? source_->block : NEMA_Input);
      const int64_t size = source_ ? source_->size : NEMA_Input_Size;
      const int64_t got = block ? std::clamp<int64_t>(size - it->offset, 0, n) : 0;
      if (got > 0) memcpy(b.data(), block + it->offset, (size_t)got);
      b.resize((size_t)got);
    }
    return b;
  }

 private:
  bool looked_ = false;
  std::shared_ptr<const NEMA_Value_Source> source_;
};

// Whether a fragment's first bytes begin a frame of the record's coding: a
// JPEG stream's start of image, a JPEG-2000 code stream's SOC and SIZ
// markers (or a JP2 signature box), an RLE header whose segment count is the
// record's bytes per pixel and whose first segment follows the header.
bool Begins_Frame(const Image_Header* ima, const std::vector<uint8_t>& h) {
  const int code = ima->g2.compression & 0x7F;
  if (code == 26)
    return (h.size() >= 4 && h[0] == 0xFF && h[1] == 0x4F && h[2] == 0xFF && h[3] == 0x51) ||
           (h.size() >= 8 && Le32(h.data()) == 0x0C000000u && memcmp(h.data() + 4, "jP  ", 4) == 0);
  if ((code >= 2 && code <= 19) || code == 24 || code == 25 || code == 27)
    return h.size() >= 2 && h[0] == 0xFF && h[1] == 0xD8;
  if (code == 1) {
    const uint32_t segments = (uint32_t)std::max(ima->g2.pix_store / 8, 1) * std::max<uint32_t>(ima->g2.pix_plane, 1);
    return h.size() >= 8 && Le32(h.data()) == segments && Le32(h.data() + 4) == 64;
  }
  return false;
}

// The fragments grouped into `frames` frames: the index of each frame's
// first fragment. By the offset table (`table`, the first item, none when it
// is a fragment itself) when its offsets fall on the fragments' item headers,
// counted from the item after the table; else by the coding's start marker at
// a fragment's start. `*sure` is false when neither rule gives `frames`
// frames: the starts the markers gave are returned, as far as they go, the
// first fragment always starting the first frame. `*cut` is set when the
// offset table names frames past the end of the items present (a cut file):
// the frames before them are sure, the later ones are missing.
std::vector<size_t> Frame_Starts(HWND owner, const Image_Header* R, Item_Bytes& bytes, const DICOM_Attribute* table,
                                 const std::vector<DICOM_Attribute*>& items, size_t first,
                                 const std::vector<DICOM_Attribute*>& fragments, int32_t frames, bool* sure,
                                 bool* cut) {
  *sure = false;
  *cut = false;
  std::vector<size_t> starts;
  if (table && table->length == 4 * (int64_t)frames && first < items.size()) {
    const std::vector<uint8_t> offsets = bytes.Head(table, table->length);
    const int64_t base = items[first]->pos;
    const int64_t present_end = (int64_t)items.back()->offset + std::max(items.back()->length, 0);
    bool fits = (int64_t)offsets.size() == 4 * (int64_t)frames;
    // Offsets rise: the item and fragment cursors only move on.
    size_t i = first, j = 0;
    for (int32_t f = 0; fits && f < frames; ++f) {
      const int64_t at = base + Le32(offsets.data() + 4 * f);
      if (f > 0 && at >= present_end && at > items.back()->pos) {
        *cut = true;
        break;
      }
      // The item there, or the first fragment after it when it is empty.
      while (i < items.size() && items[i]->pos < at) ++i;
      while (j < fragments.size() && fragments[j]->pos < at) ++j;
      fits = i < items.size() && items[i]->pos == at && j < fragments.size() &&
             (f == 0 ? j == 0 : j > starts.back());
      if (fits) starts.push_back(j);
    }
    if (fits) {
      *sure = true;
      return starts;
    }
    Error_Fct(owner, KIND_TRACE3, "--> offset table does not fit the fragments");
    starts.clear();
  }
  for (size_t j = 0; j < fragments.size(); ++j)
    if (Begins_Frame(R, bytes.Head(fragments[j], 8))) starts.push_back(j);
  *sure = !starts.empty() && starts[0] == 0 && starts.size() == (size_t)frames;
  if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
  if (starts.size() > (size_t)frames) starts.resize((size_t)frames);
  return starts;
}

// Entry `e` of the table: the frame made of fragments a .. b - 1. A frame of
// one fragment is that fragment's value; a frame of several starts at the
// item header of its first fragment and runs to the end of its last, so
// that the read gathers the values of its items. `image_offset` counts the
// values of the frames before it.
void Frame_Entry(Storage_NEMA* t, int32_t e, const std::vector<DICOM_Attribute*>& fragments, size_t a, size_t b,
                 int64_t* running) {
  int64_t values = 0;
  for (size_t j = a; j < b; ++j) values += fragments[j]->length;
  const DICOM_Attribute* last = fragments[b - 1];
  t->file_offset[e] = b - a == 1 ? fragments[a]->offset : fragments[a]->pos;
  t->image_size[e] = (int32_t)std::min<int64_t>(
      b - a == 1 ? fragments[a]->length : (int64_t)last->offset + last->length - fragments[a]->pos, INT32_MAX);
  t->image_offset[e] = (int32_t)std::min<int64_t>(*running, INT32_MAX);
  *running += values;
}

// Encapsulated data of more fragments than frames: each frame record (or,
// for a record of several frames, each entry of its table) takes the
// fragments of its own frame. When no rule tells the frames apart, the
// frames that the start markers gave are the image: frame records beyond
// them are removed, a record of several frames keeps that many. False when
// the data need no grouping (no more fragments than frames, or records of
// several frames each); the tables are then built as the items come.
// `*failed` after an allocation failure.
bool Group_Fragments(HWND owner, Image_Header_List list, int k, DICOM_Attribute* tag, bool* failed) {
  *failed = false;
  Image_Header* R = list[0];
  const int32_t items = tag->item ? tag->nb_item : 0;
  int64_t frames = k;
  if (k > 1) {
    for (int i = 0; i < k; ++i)
      if ((int64_t)list[i]->z * list[i]->t != 1) return false;
  } else {
    frames = (int64_t)R->z * R->t;
  }
  if (frames < 2 || items < 2) return false;
  std::vector<DICOM_Attribute*> all;
  int32_t after_first = 0;  // items of a value after the first item
  for (int32_t i = 0; i < items && tag->item[i]; ++i) {
    all.push_back(tag->item[i]);
    if (i > 0 && tag->item[i]->length > 0) ++after_first;
  }
  if (after_first <= frames) return false;
  Item_Bytes bytes;
  // The first item is the offset table, unless it begins a frame itself.
  const bool table = !Begins_Frame(R, bytes.Head(all[0], 8));
  const size_t first = table ? 1 : 0;
  std::vector<DICOM_Attribute*> fragments;
  for (size_t i = first; i < all.size(); ++i)
    if (all[i]->length > 0) fragments.push_back(all[i]);
  bool sure = false, cut = false;
  const std::vector<size_t> starts =
      Frame_Starts(owner, R, bytes, table ? all[0] : nullptr, all, first, fragments, (int32_t)frames, &sure, &cut);
  const size_t found = starts.size();
  // The last item reaching the input's end (no room left for the sequence
  // delimiter): the file was cut, and the frames not found are past the cut.
  const DICOM_Attribute* last = all.back();
  if (!sure && found < (size_t)frames && (int64_t)last->offset + std::max(last->length, 0) + 8 > R->file_size)
    cut = true;
  if (!sure && !cut)
    Error_Fct(owner, Warning_Kind,
              MK_WARNING "No offset table or start marker tells the frames of the pixel data apart (" MK_BLUE
                         "%d" MK_BLACK " fragments for " MK_BLUE "%d" MK_BLACK " frames): " MK_BLUE "%d" MK_BLACK
                         " frame(s) loaded",
              (int)fragments.size(), (int)frames, (int)found);
  auto end_of = [&](size_t f) { return f + 1 < found ? starts[f + 1] : fragments.size(); };
  *failed = true;
  if (k > 1) {
    // Records of frames past the cut of a cut file have no pixels to hold.
    if (cut) NEMA_Report_Cut(owner, R, (int)found + 1, k, 0);
    for (int i = 0; i < k; ++i) {
      if ((size_t)i >= found) {
        Vald_Image_Free_Header(owner, list[i]);
        list[i] = nullptr;
        continue;
      }
      Storage_NEMA* t = Table_Of(owner, list[i], 1);
      if (!t) return true;
      t->count = 1;
      int64_t running = 0;
      Frame_Entry(t, 0, fragments, starts[(size_t)i], end_of((size_t)i), &running);
    }
  } else {
    Storage_NEMA* t = Table_Of(owner, R, (int32_t)found);
    if (!t) return true;
    t->count = (int32_t)found;
    int64_t running = 0;
    for (size_t f = 0; f < found; ++f) Frame_Entry(t, (int32_t)f, fragments, starts[f], end_of(f), &running);
    // A cut file keeps its frames: those past the cut stay blank.
    if (found < (size_t)frames && !cut) {
      const bool by_time = R->t > 1 && R->z == 1;
      if (!Image_Resize_Image_Vectors(owner, R, by_time ? 1 : (uint16_t)found, by_time ? (uint16_t)found : 1))
        return true;
    }
  }
  *failed = false;
  return true;
}

// Whether the first entry of an encapsulated element's table is its offset
// table: the entry of the element's first item (an empty first item is the
// offset table without offsets and made no entry: the first entry is then a
// frame, however small), no larger than four bytes per entry, or (in a file
// cut before all frames) one offset for each of the record's `frames`
// frames, where the item does not begin a frame itself.
bool Offset_Table_First(const Image_Header* R, const DICOM_Attribute* tag, const Storage_NEMA* t, int64_t frames) {
  const DICOM_Attribute* first = tag->item && tag->nb_item > 0 ? tag->item[0] : nullptr;
  if (!first || first->length <= 0 || t->file_offset[0] != first->offset) return false;
  if (t->image_size[0] / 4 <= t->count) return true;
  if (first->length != t->image_size[0] || (int64_t)t->image_size[0] != 4 * frames) return false;
  Item_Bytes bytes;
  return !Begins_Frame(R, bytes.Head(first, 8));
}

// Records made from the items of Per-frame Functional Groups (5200,9230) are
// no more than the frames the data set holds (Number of Frames, or 1): the
// records beyond are removed, with a warning naming both counts. Returns the
// number of records left.
int Records_Of_Frames(HWND owner, Image_Header_List list, int k) {
  if (k < 2) return k;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute* tree = list[0]->attribute_list;
  if (!tree || !DICOM_Attribute_Get(owner, &root, tree, 0x5200, 0x9230, 0)) return k;
  DICOM_Attribute* count = DICOM_Attribute_Get(owner, &root, tree, 0x0028, 0x0008, 0);
  const int32_t* v = count && count->length > 0 ? NEMA_Read_Value_Int(owner, count, 0) : nullptr;
  const int64_t frames = v && v[0] > 0 ? v[0] : 1;
  if (k <= frames) return k;
  Error_Fct(owner, Warning_Kind,
            MK_WARNING "Per-frame Functional Groups of " MK_BLUE "%d" MK_BLACK " items for " MK_BLUE "%d" MK_BLACK
                       " frame(s): the items beyond the frames are not loaded",
            k, (int)frames);
  for (int i = (int)frames; i < k; ++i) {
    Vald_Image_Free_Header(owner, list[i]);
    list[i] = nullptr;
  }
  return (int)frames;
}

// The records of a float pixel-data element take its sample kind; false
// (after a message naming float pixel data) when the element cannot be read
// as such.
bool Float_Samples(HWND owner, Image_Header_List list, const DICOM_Attribute* tag) {
  const int bits = tag->element == 0x0008 ? 32 : 64;
  const char* name = tag->element == 0x0008 ? "Float" : "Double Float";
  const Image_Header* R = list[0];
  if (tag->length < 0 || R->g2.pix_plane > 1) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "%s Pixel Data (7FE0,%04X) %s cannot be read", name, tag->element,
              tag->length < 0 ? "of undefined length" : "of several samples per pixel");
    // The element was reached: the records take their pixels through the
    // frame table it did not give, and their image read refuses them
    // without a second message.
    for (int i = 0; list[i]; ++i) {
      if (list[i]->ima_offset == 0) list[i]->ima_offset = tag->pos;
      list[i]->g2.compression |= 0x80;
    }
    return false;
  }
  for (int i = 0; list[i]; ++i) {
    Image_Group_2& g2 = list[i]->g2;
    g2.pix_type = bits == 32 ? PIX_FLOAT_IEEE : PIX_DOUBLE;
    g2.pix_store = g2.pix_size = (uint16_t)bits;
    g2.pix_high_bit = (uint8_t)(bits - 1);
    g2.pix_sign = 0;
    g2.pix_plane = 1;
  }
  return true;
}

}  // namespace

void NEMA_Report_Resolution(HWND owner, const Image_Header* ima) {
  Error_Fct(owner, Error_Kind,
            MK_ERROR "Invalid image resolution (x:" MK_BLUE "%d" MK_BLACK ",y:" MK_BLUE "%d" MK_BLACK ",z:" MK_BLUE
                     "%d" MK_BLACK ",t:" MK_BLUE "%d" MK_BLACK ")",
            ima->x, ima->y, ima->z, ima->t);
}

int64_t NEMA_Whole_Rows(const Image_Header* ima, int64_t present_bits) {
  const int64_t planes = ima->g2.pix_plane > 0 ? ima->g2.pix_plane : 1;
  const int64_t store = ima->g2.pix_store, x = ima->x, y = ima->y;
  if (present_bits <= 0 || store <= 0 || x <= 0 || y <= 0) return 0;
  // Planes that follow one another: a row is whole once the last plane has it.
  if (planes > 1 && ima->g2.pix_config != 0)
    return std::min(y, std::max<int64_t>(present_bits - (planes - 1) * x * y * store, 0) / (x * store));
  return std::min(y, present_bits / (x * planes * store));
}

void NEMA_Report_Cut(HWND owner, const Image_Header* ima, int cut, int last, int64_t present_bits) {
  static const char kCut[] = MK_WARNING "The file is cut inside its pixel data: ";
  if (present_bits <= 0) {
    if (cut >= last)
      Error_Fct(owner, Warning_Kind, "%sthe picture of frame " MK_BLUE "%d" MK_BLACK " is missing", kCut, cut);
    else
      Error_Fct(owner, Warning_Kind,
                "%sthe pictures of frames " MK_BLUE "%d" MK_BLACK " to " MK_BLUE "%d" MK_BLACK " are missing", kCut,
                cut, last);
    return;
  }
  const int rows = (int)NEMA_Whole_Rows(ima, present_bits);
  if (cut >= last)
    Error_Fct(owner, Warning_Kind,
              "%sframe " MK_BLUE "%d" MK_BLACK " holds " MK_BLUE "%d" MK_BLACK " of its " MK_BLUE "%d" MK_BLACK
              " rows whole",
              kCut, cut, rows, ima->y);
  else if (cut + 1 == last)
    Error_Fct(owner, Warning_Kind,
              "%sframe " MK_BLUE "%d" MK_BLACK " holds " MK_BLUE "%d" MK_BLACK " of its " MK_BLUE "%d" MK_BLACK
              " rows whole; the picture of frame " MK_BLUE "%d" MK_BLACK " is missing",
              kCut, cut, rows, ima->y, last);
  else
    Error_Fct(owner, Warning_Kind,
              "%sframe " MK_BLUE "%d" MK_BLACK " holds " MK_BLUE "%d" MK_BLACK " of its " MK_BLUE "%d" MK_BLACK
              " rows whole; the pictures of frames " MK_BLUE "%d" MK_BLACK " to " MK_BLUE "%d" MK_BLACK " are missing",
              kCut, cut, rows, ima->y, cut + 1, last);
}

Image_Header_List NEMA_Parse_7FE0(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  (void)root;
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_7FE0()");
  Image_Header* R = list[0];
  // The SPI formats keep their pixels in groups 7F00.. and their code table
  // on the storage: a pixel-data element neither releases that table as a
  // frame table nor hangs a frame table their storage release would misread.
  if (R->format == FORMAT_SPI_COMPRESSED || R->format == FORMAT_SPI_LEMPEL_ZIV) return list;
  if (tag->element == 0x0000) {
    NEMA_Free_Header(owner, R);
    return list;
  }
  // Float Pixel Data (0008) and Double Float Pixel Data (0009) hold one
  // IEEE sample of 32 or 64 bits per pixel in the data set's byte order.
  const bool floats = tag->element == 0x0008 || tag->element == 0x0009;
  if (tag->element != 0x0010 && !floats) return list;
  if (floats && !Float_Samples(owner, list, tag)) return list;
  const int32_t len = tag->length;
  if (len == 0 && (R->format == 63 || R->format == 73)) return list;
  if (R->format == 73) R->format = 23;
  if (R->x == 0 || R->y == 0 || R->z == 0 || R->t == 0) {
    NEMA_Report_Resolution(owner, R);
    return list;
  }
  int32_t m = (int32_t)R->z * R->t;
  int k = 0;
  while (list[k]) ++k;
  k = Records_Of_Frames(owner, list, k);
  for (int i = 0; i < k; ++i) {
    if (list[i]->ima_offset == 0) {
      list[i]->ima_offset = tag->pos;
      list[i]->g2.compression |= 0x80;
    }
  }
  const int64_t planes = R->g2.pix_plane ? R->g2.pix_plane : 1;
  if (R->g2.pix_store < R->g2.pix_size) {
    const float per = (float)planes * R->y * R->x * m;
    const float bits = len > 0 && per > 0 ? (float)len / per * 8.0f : 0.0f;
    // Only a width a sample can have is taken from the element's length.
    if (bits >= 1.0f && bits <= 64.0f)
      R->g2.pix_store = (uint16_t)bits;
    else
      R->g2.pix_store = (uint16_t)(((R->g2.pix_size - 1) / 8 + 1) * 8);
  }
  // Plain 4:2:2 colour data take two bytes a pixel.
  int64_t s = Photometric_Stored_422(R) ? Photometric_Stored_422_Size(R)
                                        : (int64_t)R->y * R->x * planes * R->g2.pix_store / 8;
  if (R->image_head) s += R->image_head;
  if (planes == 2 && len > 0 && s == 2 * (int64_t)len) {
    if (R->format == 21 && Starts_With(R->g4.manufacturer, "Philips")) R->g2.pix_plane = 1;
    s /= 2;
  }
  Error_Fct(owner, Dump_Kind, MK_BLACK "(7FE0,0010)" MK_BLUE " offset: %d  size: %dx%d x %d x %d/8", R->ima_offset,
            R->x, R->y, (int)planes, R->g2.pix_store);

  int32_t images = 0;
  Storage_NEMA* last_table = nullptr;
  if (len == -1) {
    Error_Fct(owner, KIND_TRACE5, "Variable size element");
    Storage_NEMA* t = Table_Of(owner, R, m);
    if (!t) return nullptr;
    const int32_t items = tag->item ? tag->nb_item : 0;
    int32_t running = 0;
    // The entries the table has room for, grown by doubling: growing it by
    // one entry an item copied it n times over.
    int32_t room = std::max({m, t->count, 1});
    for (int32_t i = 0; i < items; ++i) {
      DICOM_Attribute* it = tag->item[i];
      if (!it) break;
      Error_Fct(owner, KIND_TRACE5, "Item[%d]", i);
      Error_Fct(owner, KIND_TRACE5, "= (%04x,%04x) size=%d", it->group, it->element, it->length);
      if (it->group != 0xFFFE) {
        Error_Fct(owner, Error_Kind,
                  MK_ERROR "Expecting group 0xFFFE in image data but got:" MK_BLUE " 0x%04x in NEMA_Parse_7FE0",
                  it->group);
        return nullptr;
      }
      if (it->element != 0xE000) {
        Error_Fct(owner, Error_Kind,
                  MK_ERROR "Expecting element 0xE000 in image data but got:" MK_BLUE " 0x%04x in NEMA_Parse_7FE0()",
                  it->element);
        return nullptr;
      }
      Error_Fct(owner, Dump_Kind, MK_BLACK "(7FE0,0010)" MK_BLUE " size: -1 -> (%04x, %04x) size: %d", it->group,
                it->element, it->length);
    }
    // Frames of several fragments take theirs; otherwise the items are
    // taken one by one.
    bool failed = false;
    const bool grouped = Group_Fragments(owner, list, k, tag, &failed);
    if (failed) return nullptr;
    for (int32_t i = 0; i < items && !grouped; ++i) {
      DICOM_Attribute* it = tag->item[i];
      if (!it) break;
      if (it->length <= 0) continue;
      if (items == k + 1) {
        if (i == 0) continue;
        if (!One_Entry(owner, list[i - 1], it->offset, it->length)) return nullptr;
        last_table = static_cast<Storage_NEMA*>(list[i - 1]->g2.storage);
      } else if (items == k) {
        if (!One_Entry(owner, list[i], it->offset, it->length)) return nullptr;
        last_table = static_cast<Storage_NEMA*>(list[i]->g2.storage);
      } else {
        if (t->count >= room) {
          room = (int32_t)std::min<int64_t>(std::max<int64_t>(int64_t{t->count} + 1, 2 * int64_t{room}), INT32_MAX);
          if (!NEMA_Storage_Reserve(owner, t, room)) return nullptr;
        }
        t->file_offset[t->count] = it->offset;
        t->image_offset[t->count] = running;
        t->image_size[t->count] = it->length;
        running += it->length;
        ++t->count;
        last_table = t;
      }
    }
    images = 1;
    // Grouped frames have no offset table among their entries.
    if (grouped) last_table = nullptr;
    else if (!last_table) last_table = t;
  } else if (k > 1) {
    int64_t running = 0, running_bits = 0;
    // Plain data of a cut file (the element's length, cut to the input's
    // end, ran past it): the records whose frames begin past the cut have
    // no pixels to hold.
    const bool cut = len > 0 && (tag->flags & TAG_SYNTAX_ERROR) && (int64_t)tag->offset + len >= R->file_size;
    for (int i = 0; i < k && list[i]; ++i) {
      Image_Header* r = list[i];
      if (r->g2.compression != 255) r->g2.compression = R->g2.compression;
      const int64_t bits = (int64_t)r->y * r->x * (r->g2.pix_plane ? r->g2.pix_plane : 1) * r->g2.pix_store;
      int64_t rs = bits / 8;
      const int64_t start = running_bits + running * 8;
      const bool cut_here = cut && (r->g2.compression & 0x7F) == 0 && start + std::max(m, 1) * bits > (int64_t)len * 8;
      if (cut_here) {
        // The frame of the record the cut runs through, and its bits present.
        const int64_t per = std::max(m, 1), present = std::max<int64_t>((int64_t)len * 8 - start, 0);
        const int64_t frame = bits > 0 ? std::min(present / bits, per - 1) : 0;
        NEMA_Report_Cut(owner, r, (int)(i * per + frame + 1), (int)(k * per), present - frame * bits);
        // The record the cut runs through stays with the rows the file
        // holds of its frame; so does the first record (blank when none).
        for (int j = std::max(start < (int64_t)len * 8 ? i + 1 : i, 1); j < k; ++j) {
          Vald_Image_Free_Header(owner, list[j]);
          list[j] = nullptr;
        }
        if (!list[i]) break;
      }
      Storage_NEMA* t = Table_Of(owner, r, m);
      if (!t) return nullptr;
      t->cut_reported = cut_here ? 1 : 0;
      if (bits % 8 != 0 && m == 1 && !r->image_head && (r->g2.compression & 0x7F) == 0) {
        // Frames of one bit follow one another bit by bit: the record's entry
        // holds the bytes its frame touches, from the bit where it starts.
        t->file_offset[0] = (int32_t)std::min<int64_t>(tag->offset + running_bits / 8, INT32_MAX);
        t->image_offset[0] = 0;
        t->image_size[0] = (int32_t)std::min<int64_t>((running_bits % 8 + bits + 7) / 8, INT32_MAX);
        t->first_bit = (int32_t)(running_bits % 8);
        t->count = 1;
        running_bits += bits;
        continue;
      }
      for (int32_t p = 0; p < m; ++p) {
        t->file_offset[p] = tag->offset;
        t->image_offset[p] = (int32_t)std::min<int64_t>(running, INT32_MAX);
        t->image_size[p] = (int32_t)rs;
        running += rs;
      }
      t->count = std::max(m, 1);
    }
    return list;
  } else {
    // Images of samples narrower than a byte whose bits do not fill whole
    // bytes follow one another bit by bit (DICOM packs one-bit frames as one
    // stream): the element is one entry, which the reformatting unpacks image
    // after image.
    const int64_t image_bits = (int64_t)R->y * R->x * planes * R->g2.pix_store;
    const bool by_bits = image_bits % 8 != 0 && !R->image_head;
    if (s <= 0 && !(by_bits && image_bits > 0)) {
      // No sample bytes per image (zero samples or bits): the element cannot
      // be cut into images.
      NEMA_Report_Resolution(owner, R);
      return list;
    }
    Error_Fct(owner, KIND_TRACE3, "--> actual size:%d image size:%d", len, (int)s);
    Error_Fct(owner, KIND_TRACE3, "--> nb_frame:%d", m);
    if (m == 1 && (by_bits ? (int64_t)len * 8 >= 2 * image_bits : len > s)) {
      // The frame count lives in 16 bits: a longer element is capped there.
      const int64_t fit = by_bits ? (int64_t)len * 8 / image_bits : len / s;
      if (!Image_Resize_Image_Vectors(owner, R, (uint16_t)std::min<int64_t>(fit, 0xFFFF), R->t)) return nullptr;
      m = (int32_t)R->z * R->t;
      Error_Fct(owner, KIND_TRACE3, "--> nb_frame:%d", m);
    }
    Storage_NEMA* t = Table_Of(owner, R, m);
    if (!t) return nullptr;
    if ((R->g2.compression & 0x7F) != 0 || len < 2 * s || by_bits) {
      t->count = 1;
      t->file_offset[0] = tag->offset;
      t->image_offset[0] = 0;
      t->image_size[0] = len;
      images = 1;
    } else {
      const int32_t fit = (int32_t)(len / s);
      if (fit > m && !NEMA_Storage_Reserve(owner, t, fit)) return nullptr;
      t->count = m;
      int64_t p = 0;
      for (; p < fit && (p + 1) * s <= len; ++p) {
        t->file_offset[p] = (int32_t)(tag->offset + p * s);
        t->image_offset[p] = (int32_t)(p * s);
        t->image_size[p] = (int32_t)s;
        Error_Fct(owner, KIND_TRACE3, "--> pos[%d]:%d", (int)p, t->file_offset[p]);
        Error_Fct(owner, KIND_TRACE3, "--> remaining:%d", (int)(len - (p + 1) * s));
      }
      images = (int32_t)p;
      // Entries beyond those cut from the element stay unused.
      t->count = std::min<int32_t>(t->count, images);
      // Plain data of a cut file (the element's length cut to the input's
      // end): the frame the cut runs through has an entry of the bytes the
      // file holds of it.
      const bool cut = (tag->flags & TAG_SYNTAX_ERROR) && (int64_t)tag->offset + len >= R->file_size;
      if (cut && p < m && p * s < len) {
        t->file_offset[p] = (int32_t)(tag->offset + p * s);
        t->image_offset[p] = (int32_t)(p * s);
        t->image_size[p] = (int32_t)(len - p * s);
        t->count = (int32_t)p + 1;
      }
    }
    last_table = t;
  }

  // Only encapsulated data begin with an offset table: the first image of
  // plain data cut into images is an image, however small.
  Storage_NEMA* t = len == -1 ? last_table : nullptr;
  if (t && t->count > 0 && t->image_size[0] >= 4 && Offset_Table_First(R, tag, t, m)) {
    Error_Fct(owner, KIND_TRACE3, "--> Skip index block (b)");
    const int32_t old_count = t->count;
    const int32_t base = old_count > 1 ? t->image_offset[1] : 0;
    t->count = std::max(old_count - 1, 1);
    images = std::max(images - 1, 1);
    for (int32_t p = 0; p < t->count && p + 1 < old_count; ++p) {
      t->file_offset[p] = t->file_offset[p + 1];
      t->image_offset[p] = t->image_offset[p + 1] - base;
      t->image_size[p] = t->image_size[p + 1];
    }
    if (k > 1 && k == t->count && Starts_With(R->g4.manufacturer, "Philips")) {
      for (int i = 1; i < k; ++i) {
        Vald_Image_Free_Header(owner, list[i]);
        list[i] = nullptr;
      }
    }
  }
  Error_Fct(owner, KIND_TRACE1, "--> %d images", images);
  // Dimensions are 16-bit: image counts beyond that are capped. The per-image
  // vectors read with the header follow the count.
  uint16_t nz = R->z, nt = R->t;
  if (nz > 1 && nt > 1)
    nt = (uint16_t)std::max<int32_t>(nt, std::min(images / nz, 0xFFFF));
  else if (nt > 1)
    nt = (uint16_t)std::max<int32_t>(nt, std::min(images, 0xFFFF));
  else
    nz = (uint16_t)std::max<int32_t>(nz, std::min(images, 0xFFFF));
  if ((nz != R->z || nt != R->t) && !Image_Resize_Image_Vectors(owner, R, nz, nt)) return nullptr;
  return list;
}
