// Per-frame strip tables of the DEFF and DSR ultrasound kinds: many frames
// stand behind one image directory, their strips listed by the private data
// (DEFF: offset and byte count pairs; DSR: the two field offsets of every
// frame, the fields lying one after the other inside the first strip).
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "convert/core/readers.h"
#include "convert/readers/tiff/tiff_image.h"
#include "convert/readers/tiff/tiff_private.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_TIFF_preproc";

// A zero-filled array from the library's allocator; reported when it fails.
template <typename T>
T* Table(size_t n, const char* var, int line) {
  // With n of zero, one element's worth is still allocated (and zeroed below), so a valid pointer
  // comes back and a failure is always a real allocation failure.
  auto* p = static_cast<T*>(_TIFFmalloc(static_cast<tmsize_t>(n ? n * sizeof(T) : sizeof(T))));
  if (!p) {
    Report_Alloc_Failure(Error_Window, line, kSource, ALLOC_MALLOC, var, static_cast<int64_t>(n), sizeof(T));
    return nullptr;
  }
  memset(p, 0, n ? n * sizeof(T) : sizeof(T));
  return p;
}

// Stays 0 when the directory has no image-length tag, since TIFFGetField then leaves `rows`
// untouched.
uint32_t Directory_Rows(TIFF* tif) {
  uint32_t rows = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &rows);
  return rows;
}

}  // namespace

// Builds the DEFF per-frame strip tables once, from `deff->strip_array`, read as consecutive
// (offset, byte count) pairs taken frame after frame. Returns 1 on success or when the tables
// already exist, 0 otherwise.
int TIFF_DEFF_New_Strip_Setup(int frames, Image_Header* ima) {
  Error_Fct(Error_Window, KIND_TRACE4, "TIFF_DEFF_New_Strip_Setup for %d frames ", frames);
  TIFF* tif = static_cast<TIFF*>(ima->g2.storage);
  DEFF_Header* deff = tif ? TIFF_DEFF(tif) : nullptr;
  if (!deff) return 0;
  // Non-null counts mean a previous call built the tables, so a repeat call keeps them.
  if (deff->counts) return 1;
  const uint32_t n = frames > 0 ? static_cast<uint32_t>(frames) : 0;
  deff->rows_per_strip = Directory_Rows(tif);
  // The offsets array is tried only after the counts array succeeds; if either fails, whatever was
  // allocated is freed and `deff` is left untouched.
  auto** counts = Table<uint32_t*>(n, "deff->counts", __LINE__);
  auto** offsets = counts ? Table<uint32_t*>(n, "deff->offsets", __LINE__) : nullptr;
  if (!offsets) {
    if (counts) _TIFFfree(counts);
    return 0;
  }
  deff->counts = counts;
  deff->offsets = offsets;
  deff->nb_strip_tables = n;

  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint32_t fields = deff->interlaced ? 2 : 1;
  // Interlacing doubles the strips of a frame and separate planes multiply them by the sample
  // count. For example, interlaced with 3 separate samples gives 6 pairs per frame.
  const uint32_t per_frame = fields * (planar == PLANARCONFIG_CONTIG ? 1u : samples);
  // Frames whose pairs the strip array does not hold get no table.
  const uint64_t pairs = deff->strip_array ? deff->nb_strip_array / 2 : 0;
  uint64_t m = 0;
  // A frame is filled only if all its pairs are present. With 6 pairs per frame and 12 pairs in
  // the array, frames 0 and 1 are filled and later frames keep null tables.
  for (uint32_t i = 0; i < n && m + per_frame <= pairs; ++i) {
    counts[i] = Table<uint32_t>(per_frame, "deff->counts[i]", __LINE__);
    offsets[i] = counts[i] ? Table<uint32_t>(per_frame, "deff->offsets[i]", __LINE__) : nullptr;
    // Returns 0 with the tables of earlier frames still attached to `deff`.
    if (!offsets[i]) return 0;
    for (uint32_t k = 0; k < per_frame; ++k, ++m) {
      offsets[i][k] = deff->strip_array[2 * m];
      counts[i][k] = deff->strip_array[2 * m + 1];
    }
  }
  return 1;
}

int TIFF_DSR_New_Strip_Setup(int frames, Image_Header* ima) {
  Error_Fct(Error_Window, KIND_TRACE4, "TIFF_DSR_New_Strip_Setup for %d frames ", frames);
  TIFF* tif = static_cast<TIFF*>(ima->g2.storage);
  DSR_Header* dsr = tif ? TIFF_DSR(tif) : nullptr;
  if (!dsr) return 0;
  // A non-null `nb_field` means the tables were already built.
  if (dsr->nb_field) return 1;
  const uint32_t n = frames > 0 ? static_cast<uint32_t>(frames) : 0;
  const uint32_t known = dsr->frame_info && dsr->nb_frame > 0 ? static_cast<uint32_t>(dsr->nb_frame) : 0;

  uint64_t* byte_counts = nullptr;
  // Only the first strip's byte count is used, because every field lies inside that strip. It is 0
  // when the tag is missing, so any present field then fails the bound check below.
  const uint64_t strip_bytes = TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &byte_counts) && byte_counts
                                   ? byte_counts[0] : 0;
  // Every present field offset, the first field's before the second's; the
  // fields lie one after the other, the last one ending where the strip's
  // bytes, counted from the first field, end.
  std::vector<uint32_t> all_offsets, all_counts;
  for (uint32_t k = 0; k < known; ++k)
    for (uint32_t o : {dsr->frame_info[k].first_field_offset, dsr->frame_info[k].second_field_offset})
      if (o != kDsrNoField) all_offsets.push_back(o);
  const size_t d = all_offsets.size();
  // Strictly ascending offsets keep every field length computed below positive.
  for (size_t i = 1; i < d; ++i)
    if (all_offsets[i] <= all_offsets[i - 1]) {
      Error_Fct(Error_Window, Error_Kind,
                MK_ERROR "DSR field offsets are not ascending (" MK_BLUE "%u" MK_BLACK " after " MK_BLUE "%u" MK_BLACK
                         ")",
                all_offsets[i], all_offsets[i - 1]);
      return 0;
    }
  // The last field must start before the strip's bytes, counted from the first field, run out. For
  // example, offsets 1000, 1500, 2000 with 1600 strip bytes pass.
  if (d && static_cast<uint64_t>(all_offsets[d - 1]) - all_offsets[0] >= strip_bytes) {
    Error_Fct(Error_Window, Error_Kind,
              MK_ERROR "DSR fields run past their strip of " MK_BLUE "%llu" MK_BLACK " bytes",
              static_cast<unsigned long long>(strip_bytes));
    return 0;
  }
  // Each field's length is the gap to the next field, and the last field takes the remainder.
  // Offsets 1000, 1500, 2000 with 1600 bytes give 500, 500 and 600.
  for (size_t i = 0; i + 1 < d; ++i) all_counts.push_back(all_offsets[i + 1] - all_offsets[i]);
  if (d) all_counts.push_back(static_cast<uint32_t>(strip_bytes - (all_offsets[d - 1] - all_offsets[0])));

  dsr->rows_per_strip = Directory_Rows(tif);
  // Sized for the larger of the requested and the described frame counts. Zeroed slots beyond the
  // frames filled below keep `nb_field` at 0 and null tables.
  const uint32_t slots = known > n ? known : n;
  auto* nb_field = Table<int32_t>(slots, "dsr->nb_field", __LINE__);
  auto** counts = nb_field ? Table<uint32_t*>(slots, "dsr->counts", __LINE__) : nullptr;
  auto** offsets = counts ? Table<uint32_t*>(slots, "dsr->offsets", __LINE__) : nullptr;
  if (!offsets) {
    if (nb_field) _TIFFfree(nb_field);
    if (counts) _TIFFfree(counts);
    return 0;
  }
  dsr->nb_field = nb_field;
  dsr->counts = counts;
  dsr->offsets = offsets;
  dsr->nb_strip_tables = slots;

  // `next` walks the collected offsets in the same frame, first-field-then-second order as they
  // were gathered, so each frame takes its own consecutive entries.
  size_t next = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t first = k < known ? dsr->frame_info[k].first_field_offset : kDsrNoField;
    const uint32_t second = k < known ? dsr->frame_info[k].second_field_offset : kDsrNoField;
    const int fields = (first != kDsrNoField) + (second != kDsrNoField);
    nb_field[k] = fields;
    Error_Fct(Error_Window, KIND_TRACE4, "frame[%d] -> %d strips (%08x %08x)", k, fields, first, second);
    if (!fields) continue;
    counts[k] = Table<uint32_t>(static_cast<size_t>(fields), "dsr->counts[k]", __LINE__);
    offsets[k] = counts[k] ? Table<uint32_t>(static_cast<size_t>(fields), "dsr->offsets[k]", __LINE__) : nullptr;
    if (!offsets[k]) return 0;
    int slot = 0;
    if (first != kDsrNoField) {
      offsets[k][slot] = all_offsets[next];
      counts[k][slot] = all_counts[next++];
      Error_Fct(Error_Window, KIND_TRACE4, "E[%d][%d] offset:%8d  count:%8d", k, slot, offsets[k][slot],
                counts[k][slot]);
      ++slot;
    }
    if (second != kDsrNoField) {
      offsets[k][slot] = all_offsets[next];
      counts[k][slot] = all_counts[next++];
      Error_Fct(Error_Window, KIND_TRACE4, "O[%d][%d] offset:%8d  count:%8d", k, slot, offsets[k][slot],
                counts[k][slot]);
    }
  }
  return 1;
}

// Uses `ima->t` as the frame count and returns 1 whatever the strip setups return.
int TIFF_PreProc(HWND /*owner*/, Image_Header* ima) {
  TIFF* tif = static_cast<TIFF*>(ima->g2.storage);
  if (!tif) return 1;
  if (TIFF_DEFF(tif)) TIFF_DEFF_New_Strip_Setup(ima->t, ima);
  if (TIFF_DSR(tif)) TIFF_DSR_New_Strip_Setup(ima->t, ima);
  return 1;
}
