// The frame table of the pixel-data element: one entry per image of plain
// data, or per fragment of encapsulated data.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/core/readers.h"
#include "convert/core/format_codes.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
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

}  // namespace

void NEMA_Report_Resolution(HWND owner, const Image_Header* ima) {
  Error_Fct(owner, Error_Kind,
            MK_ERROR "Invalid image resolution (x:" MK_BLUE "%d" MK_BLACK ",y:" MK_BLUE "%d" MK_BLACK ",z:" MK_BLUE
                     "%d" MK_BLACK ",t:" MK_BLUE "%d" MK_BLACK ")",
            ima->x, ima->y, ima->z, ima->t);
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
  if (tag->element != 0x0010) return list;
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
  int64_t s = (int64_t)R->y * R->x * planes * R->g2.pix_store / 8;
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
      if (it->length <= 0) continue;
      if (items == k + 1) {
        if (i == 0) continue;
        if (!One_Entry(owner, list[i - 1], it->offset, it->length)) return nullptr;
        last_table = static_cast<Storage_NEMA*>(list[i - 1]->g2.storage);
      } else if (items == k) {
        if (!One_Entry(owner, list[i], it->offset, it->length)) return nullptr;
        last_table = static_cast<Storage_NEMA*>(list[i]->g2.storage);
      } else {
        if (!NEMA_Storage_Reserve(owner, t, t->count + 1)) return nullptr;
        t->file_offset[t->count] = it->offset;
        t->image_offset[t->count] = running;
        t->image_size[t->count] = it->length;
        running += it->length;
        ++t->count;
        last_table = t;
      }
    }
    images = 1;
    if (!last_table) last_table = t;
  } else if (k > 1) {
    int64_t running = 0;
    for (int i = 0; i < k; ++i) {
      Image_Header* r = list[i];
      if (r->g2.compression != 255) r->g2.compression = R->g2.compression;
      int64_t rs = (int64_t)r->y * r->x * (r->g2.pix_plane ? r->g2.pix_plane : 1) * r->g2.pix_store / 8;
      Storage_NEMA* t = Table_Of(owner, r, m);
      if (!t) return nullptr;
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
    if (s <= 0) {
      // No sample bytes per image (zero samples or bits): the element cannot
      // be cut into images.
      NEMA_Report_Resolution(owner, R);
      return list;
    }
    Error_Fct(owner, KIND_TRACE3, "--> actual size:%d image size:%d", len, (int)s);
    Error_Fct(owner, KIND_TRACE3, "--> nb_frame:%d", m);
    if (m == 1 && len > s) {
      // The frame count lives in 16 bits: a longer element is capped there.
      if (!Image_Resize_Image_Vectors(owner, R, (uint16_t)std::min<int64_t>(len / s, 0xFFFF), R->t)) return nullptr;
      m = (int32_t)R->z * R->t;
      Error_Fct(owner, KIND_TRACE3, "--> nb_frame:%d", m);
    }
    Storage_NEMA* t = Table_Of(owner, R, m);
    if (!t) return nullptr;
    if ((R->g2.compression & 0x7F) != 0 || len < 2 * s) {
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
    }
    last_table = t;
  }

  Storage_NEMA* t = last_table;
  if (t && t->count > 0 && t->image_size[0] >= 4 && t->image_size[0] / 4 <= t->count) {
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
