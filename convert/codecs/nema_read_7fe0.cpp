// The pixel-data element read into the record's pixels: every entry of the
// frame table read whole, item wrapping removed, fragments grouped into
// frames, frames decoded, short results padded.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/codecs/nema_decoders.h"
#include "convert/codecs/nema_frames.h"
#include "convert/codecs/nema_photometric.h"
#include "convert/core/hooks.h"
#include "convert/core/reformat.h"
#include "convert/core/stream_input.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "NEMA_Read_Group_7FE0";

void Alloc_Failed(HWND owner, int line, const char* var, int64_t n) {
  Report_Alloc_Failure(owner, line, kSource, ALLOC_MALLOC, var, (int)n, 1);
}

bool Seek(HWND owner, int kind, NEMA_Handle h, const char* path, int64_t pos, int line) {
  if (kind == INPUT_FILE) {
    if (!NEMA_File_Seek(h, pos)) {
      Conv_Report_Seek_Failure(owner, kSource, line, path, pos, errno);
      return false;
    }
    return true;
  }
  if (pos < 0 || pos > h.size) return false;
  *h.offset = (int32_t)pos;
  return true;
}

bool Is_Item_Tag(uint8_t mode, const uint8_t* p) {
  return NEMA_Get_UShort(mode, p) == 0xFFFE && NEMA_Get_UShort(mode, p + 2) == 0xE000;
}

// Removes the item wrapping of one entry's bytes; item lengths are kept
// inside the entry.
void Unwrap_Items(HWND owner, uint8_t mode, uint8_t*& data, int32_t& n) {
  int64_t off = 0;
  uint8_t* gathered = nullptr;
  int64_t got = 0;
  while (off + 8 <= n && Is_Item_Tag(mode, data + off)) {
    const int32_t len = NEMA_Get_Int(mode, data + off + 4);
    const int64_t start = off + 8;
    Error_Fct(owner, KIND_TRACE2, "NEMA_Read_7FE0: --> Item_Size=%d (at offset=%d)", len, (int)start);
    int64_t value = 0;
    bool undefined = len < 0;
    if (undefined) {
      while (start + value + 4 <= n && !(NEMA_Get_UShort(mode, data + start + value) == 0xFFFE &&
                                          NEMA_Get_UShort(mode, data + start + value + 2) == 0xE00D))
        value += 2;
      if (start + value + 4 > n) value = n - start;
    } else {
      value = std::min<int64_t>(len, n - start);
    }
    if (value > 0) {
      auto* grown = static_cast<uint8_t*>(realloc(gathered, (size_t)(got + value)));
      if (!grown) {
        Alloc_Failed(owner, __LINE__, "buf", got + value);
        break;
      }
      gathered = grown;
      memcpy(gathered + got, data + start, (size_t)value);
      got += value;
    }
    off = start + value + (undefined ? 8 : 0);
  }
  if (got > 0) {
    free(data);
    data = gathered;
    n = (int32_t)got;
  } else {
    free(gathered);
  }
}

// Native samples narrower than a 16-bit word in an OW value of a big-endian
// data set: the value is a run of words, so the two bytes of every word are
// exchanged in the file, whatever the samples' width.
bool Words_Exchanged(uint8_t mode, uint16_t vr, const Image_Header* ima) {
  return vr == VR_OW && (mode & NEMA_BIG_ENDIAN) && (ima->g2.compression & 0x7F) == 0 && ima->g2.pix_store <= 8;
}

// `n` bytes of such a value from file offset `at` (where the input stands),
// each word's bytes put back in order. The words start at the value's start
// (the element's 12-byte explicit header after the record's pixel element
// offset): a read that starts or ends inside a word takes the whole word.
uint8_t* Read_Exchanged_Words(HWND owner, int kind, NEMA_Handle h, const char* path, uint8_t mode,
                              const Image_Header* ima, int64_t at, int32_t n) {
  const int64_t phase = (at - ((int64_t)ima->ima_offset + 12)) & 1;
  int64_t m = n + phase;
  if ((m & 1) && at + n < ima->file_size) ++m;
  if (m > INT32_MAX) return nullptr;
  if (phase && !Seek(owner, kind, h, path, at - 1, __LINE__)) return nullptr;
  uint8_t* data = NEMA_Read_Buffer(owner, kind, h, path, (uint8_t)(mode | NEMA_SWAP_PAIRS), (int32_t)m);
  if (data && phase) memmove(data, data + 1, (size_t)n);
  return data;
}

// Moves packed samples (the first in the lowest bit) down by `bits` (1 to
// 7): the image that started at that bit of the first byte starts at bit 0.
void Drop_Leading_Bits(uint8_t* data, int64_t n, int bits) {
  for (int64_t j = 0; j < n; ++j)
    data[j] = (uint8_t)((data[j] >> bits) | (j + 1 < n ? data[j + 1] << (8 - bits) : 0));
}

// Whether a JPEG stream's bytes end with its end-of-image marker (an item's
// padding byte after it allowed).
bool Stream_Ends(const uint8_t* data, int32_t n) {
  if (n >= 3 && data[n - 1] == 0x00) --n;
  return n >= 2 && data[n - 2] == 0xFF && data[n - 1] == 0xD9;
}

// Plain data of a cut file, `size` bytes of the record's frames read: the
// frames read whole keep their samples, and so does the frame the cut runs
// through as far as its pixels are whole (the bytes of a pixel the cut
// splits are cleared; the pixels after it are padded with zeros after, as
// are the later frames). One message says how many rows of the cut frame
// the file holds whole and which frames are missing (unless the header read
// said it).
void Keep_Cut_Rows(HWND owner, const Image_Header* ima, const Storage_NEMA* table, uint8_t* buffer, int64_t size) {
  const int64_t planes = ima->g2.pix_plane > 0 ? ima->g2.pix_plane : 1;
  const int64_t head_bits = (int64_t)ima->image_head * 8;
  const int64_t frame_bits = (int64_t)ima->x * ima->y * planes * ima->g2.pix_store + head_bits;
  const int64_t frames = (int64_t)ima->z * ima->t;
  if (frame_bits <= 0 || frames <= 0 || size < 0) return;
  const int64_t whole = std::min(frames, size * 8 / frame_bits);
  if (whole >= frames) return;
  // A pixel's samples lie side by side unless the planes follow one
  // another; samples narrower than a byte start in its lowest bit.
  const int64_t pixel_bits = (int64_t)ima->g2.pix_store * (ima->g2.pix_config == 0 ? planes : 1);
  const int64_t start = whole * frame_bits;
  int64_t kept = start;
  if (pixel_bits > 0 && size * 8 - start > head_bits)
    kept = start + head_bits + (size * 8 - start - head_bits) / pixel_bits * pixel_bits;
  int64_t at = kept / 8;
  const int rest = (int)(kept % 8);
  if (rest && at < size) buffer[at++] &= (uint8_t)((1u << rest) - 1);
  if (at < size) memset(buffer + at, 0, (size_t)(size - at));
  if (!table->cut_reported) NEMA_Report_Cut(owner, ima, (int)whole + 1, (int)frames, kept - start - head_bits);
}

const char* Decoder_Name(int code, int planes) {
  if ((code >= 2 && code <= 8) || (code >= 11 && code <= 16)) return planes > 1 ? "GDI+" : "PVRG";
  if (code == 9 || code == 10 || (code >= 17 && code <= 19) || code == 27) return "Brantholme";
  if (code == 24 || code == 25) return "GDI+";
  if (code == 26) return "JasPer";
  return nullptr;
}

// Decodes one frame; `name` (the decoder chosen) is changed to the one
// that gave the frame.
uint8_t* Decode_Frame(HWND owner, Image_Header* ima, int code, uint8_t* buffer, int32_t size, const char** name) {
  if ((code >= 2 && code <= 8) || (code >= 11 && code <= 16)) {
    uint8_t* r = ima->g2.pix_plane > 1 ? NEMA_Decoders_Get().gdi(owner, ima, buffer, size) : nullptr;
    if (r) return r;
    *name = "PVRG";
    return NEMA_Decoders_Get().pvrg(owner, ima, buffer, size);
  }
  if (code == 9 || code == 10 || (code >= 17 && code <= 19) || code == 27)
    return NEMA_Decoders_Get().lossless(owner, ima, buffer, size);
  if (code == 24 || code == 25) return NEMA_Decoders_Get().gdi(owner, ima, buffer, size);
  if (code == 26) return NEMA_Decoders_Get().jasper(owner, ima, buffer, size);
  return nullptr;
}

void Unknown_Compression(HWND owner, int code) {
  Error_Fct(owner, Error_Kind, MK_ERROR "Unknown compression (" MK_BLUE "%02x" MK_BLACK ") in DICOM stream!", code);
}

// One frame of several decoded into its place of the output (`frame`
// bytes): true when a decoder gave it, `*used` naming that decoder.
bool Decode_Frame_Into(HWND owner, Image_Header* ima, int code, int planes, uint8_t* data, int32_t size,
                       uint8_t* place, int64_t frame, const char** used) {
  const char* name = Decoder_Name(code, planes);
  if (code == 0) return false;
  if (!name) {
    Unknown_Compression(owner, code);
    return false;
  }
  *used = name;
  uint8_t* out = Decode_Frame(owner, ima, code, data, size, used);
  if (!out) return false;
  // A decoder returns one frame of the record as it stands after the call;
  // a frame that came out smaller is copied as far as it goes.
  const int64_t produced = (int64_t)ima->x * ima->y * ima->g2.pix_plane * ima->g2.pix_store / 8;
  memcpy(place, out, (size_t)std::clamp<int64_t>(produced, 0, frame));
  free(out);
  return true;
}

// Whether frames of this coding may be decoded side by side: their
// decoders keep their state per call, and are the program's own (a decoder
// put in their place may not).
bool Frames_Side_By_Side(int code, int planes) {
  const NEMA_Decoders& d = NEMA_Decoders_Get();
  if ((code >= 2 && code <= 8) || (code >= 11 && code <= 16))
    return d.pvrg == NEMA_Decompress_PVRG && (planes <= 1 || d.gdi == NEMA_Decompress_GDI);
  if (code == 9 || code == 10 || (code >= 17 && code <= 19) || code == 27) return d.lossless == NEMA_Decompress_Lossless;
  if (code == 24 || code == 25) return d.gdi == NEMA_Decompress_GDI;
  if (code == 26) return d.jasper == NEMA_Decompress_JasPer;
  return false;
}

// The frames (`chunk_data`, `chunk_size`; those at or after `cut_chunk` not
// there) decoded, one after the other or side by side, each into its place
// of `buffer` (`frame` bytes each); the chunks are freed. `read_size` grows
// by a frame for every frame decoded. The messages, the record's fields and
// the claims come out as one after the other.
void Decode_Frames(HWND owner, Image_Header* ima, int code, int planes, uint8_t** chunk_data, const int32_t* chunk_size,
                   int nb_chunk, int cut_chunk, uint8_t* buffer, int64_t frame, int64_t* read_size) {
  NEMA_Frame_Photometric model(ima);
  auto there = [&](int k) { return chunk_data[k] && !(cut_chunk >= 0 && k >= cut_chunk); };
  // One frame on this thread, messages given as they come.
  auto one = [&](int k) {
    model.Before(ima, k);
    const char* used = nullptr;
    if (Decode_Frame_Into(owner, ima, code, planes, chunk_data[k], chunk_size[k], buffer + k * frame, frame, &used)) {
      model.Decoded(ima);
      Error_Fct(owner, KIND_REPORT, "Decode frame %d with %s", k, used);
      *read_size += frame;
    }
  };
  // The first frame is decoded alone: the later ones start from the record
  // as it leaves.
  int k = 0;
  for (; k < nb_chunk; ++k) {
    if (Progress_Callback) Progress_Callback(0.1);
    if (there(k)) {
      one(k);
      free(chunk_data[k]);
      chunk_data[k] = nullptr;
      ++k;
      break;
    }
  }
  std::vector<int> later;
  for (int j = k; j < nb_chunk; ++j)
    if (there(j)) later.push_back(j);
  const int threads = NEMA_Frame_Threads();
  std::unique_ptr<NEMA_Frame_Pool> pool;
  if (threads > 1 && later.size() >= 2 && Frames_Side_By_Side(code, ima->g2.pix_plane)) {
    NEMA_Record_Copy start(ima);
    model.Before(start.get(), 1);
    pool = std::make_unique<NEMA_Frame_Pool>((int64_t)later.size(), start.get());
    pool->Run(threads, [&](int64_t i, NEMA_Frame_Pool::Frame& f, Image_Header* record) {
      const int j = later[(size_t)i];
      f.decoded = Decode_Frame_Into(owner, record, code, planes, chunk_data[j], chunk_size[j], buffer + j * frame,
                                    frame, &f.used);
    });
  }
  // In order: each frame taken from the pool while the record is the one
  // it was decoded from, decoded again here from the first that was not.
  bool alone = !pool;
  size_t next = 0;
  for (; k < nb_chunk; ++k) {
    if (Progress_Callback) Progress_Callback(0.1);
    if (!there(k)) continue;
    const size_t i = next++;
    if (!alone) {
      model.Before(ima, k);
      if (pool->Takes((int64_t)i, ima)) {
        NEMA_Frame_Pool::Frame& f = (*pool)[(int64_t)i];
        pool->Take((int64_t)i, ima);
        if (f.decoded) {
          model.Decoded(ima);
          Error_Fct(owner, KIND_REPORT, "Decode frame %d with %s", k, f.used);
          *read_size += frame;
        }
      } else {
        alone = true;
      }
    }
    if (alone) {
      // The frames decoded side by side from here on are decoded again.
      if (pool)
        for (size_t j = i; j < later.size(); ++j) memset(buffer + later[j] * frame, 0, (size_t)frame);
      pool.reset();
      one(k);
    }
    free(chunk_data[k]);
    chunk_data[k] = nullptr;
  }
  model.End(ima);
}

// Hands raw bytes to the pipeline's reformatting. In a DICOM record
// `pix_swap` is the byte order of the samples; the reformatting reads it, for
// colour data, as a red/blue exchange, and keeps one sample per pixel of
// two-sample data when it swaps, so samples of records with several samples
// per pixel are put in host order here and reach it unswapped.
// `out_size` receives the bytes the returned buffer holds: the buffer given,
// or a new one of one sample per pixel at the record's final width.
uint8_t* Process_Pixels(HWND owner, Image_Header* ima, uint8_t* buffer, int64_t size, int64_t* out_size) {
  const bool samples_swap = ima->g2.pix_plane >= 2 && ima->g2.pix_swap;
  const int64_t width = ima->g2.pix_store / 8;
  if (samples_swap && width >= 2)
    for (int64_t i = 0; i + width <= size; i += width) std::reverse(buffer + i, buffer + i + width);
  const uint8_t saved = ima->g2.pix_swap;
  if (samples_swap) ima->g2.pix_swap = 0;
  uint8_t* out = Image_Read_Process(owner, ima, buffer);
  ima->g2.pix_swap = saved;
  *out_size = size;
  if (out && out != buffer) {
    const int64_t planes = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;
    *out_size = (int64_t)ima->x * ima->y * ima->z * ima->t * planes * (ima->g2.pix_store / 8);
  }
  return out;
}

}  // namespace

// One image of plain data at `image_offset` into the value at `file_offset`:
// a buffer of the image's bytes, and in `got` how many of them the input
// held. Only a cut file (`cut`) may hold fewer: the rest are zeros.
uint8_t* NEMA_Read_7FE0_Direct(HWND owner, int input_kind, NEMA_Handle input, const char* path, uint8_t mode,
                               uint16_t vr, Image_Header* ima, int32_t file_offset, int32_t image_offset, bool cut,
                               int64_t* got) {
  if (!Seek(owner, input_kind, input, path, file_offset, __LINE__)) return nullptr;
  uint8_t* head = NEMA_Read_Buffer(owner, input_kind, input, path, mode, 4);
  if (!head) return nullptr;
  const bool wrapped = Is_Item_Tag(mode, head) || (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE0);
  free(head);
  if (wrapped) return nullptr;
  const int64_t n = (int64_t)ima->g2.pix_plane * ima->g2.pix_store * ima->y * ima->x / 8;
  if (n <= 0 || n > INT32_MAX) return nullptr;
  const int64_t at = (int64_t)file_offset + image_offset;
  const int64_t held = std::clamp<int64_t>((int64_t)ima->file_size - at, 0, n);
  if (held < n && !cut) return nullptr;
  *got = held;
  if (held == 0) {
    auto* blank = static_cast<uint8_t*>(calloc((size_t)n, 1));
    if (!blank) Alloc_Failed(owner, __LINE__, "ima_pt", n);
    return blank;
  }
  if (!Seek(owner, input_kind, input, path, at, __LINE__)) return nullptr;
  uint8_t* data = Words_Exchanged(mode, vr, ima)
                      ? Read_Exchanged_Words(owner, input_kind, input, path, mode, ima, at, (int32_t)held)
                      : NEMA_Read_Buffer(owner, input_kind, input, path, mode, (int32_t)held);
  if (!data || held == n) return data;
  auto* grown = static_cast<uint8_t*>(realloc(data, (size_t)n));
  if (!grown) {
    Alloc_Failed(owner, __LINE__, "ima_pt", n);
    free(data);
    return nullptr;
  }
  memset(grown + held, 0, (size_t)(n - held));
  return grown;
}

int NEMA_Read_7FE0(HWND owner, int input_kind, NEMA_Handle input, const char* path, uint8_t mode, uint16_t group,
                   uint16_t element, uint16_t vr, int32_t length, Image_Header* ima) {
  (void)group;
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Read_7FE0()");
  if (element == 0x0000) {
    if (!NEMA_Skip(owner, input_kind, input, path, length)) return 0;
    Error_Fct(owner, Dump_Kind, "---- ---- Group 7FE0: Image Data ---- ----");
    return 1;
  }
  // The pixel data, or the float or double float pixel data.
  if (element != 0x0010 && element != 0x0008 && element != 0x0009) return 1;
  auto* table = static_cast<Storage_NEMA*>(ima->g2.storage);
  if (!table) return 0;
  const int32_t count = std::max(table->count, 0);

  const int code = ima->g2.compression & 0x7F;
  // Plain data whose element runs past the input's end come from a cut file.
  const bool cut_input =
      code == 0 && length > 0 && (int64_t)ima->ima_offset + (vr ? 12 : 8) + length > ima->file_size;

  if (count == 1 && ima->g2.compression == 0x80 && table->image_offset[0] != 0) {
    int64_t got = 0;
    uint8_t* one = NEMA_Read_7FE0_Direct(owner, input_kind, input, path, mode, vr, ima, table->file_offset[0],
                                         table->image_offset[0], cut_input, &got);
    if (one) {
      int64_t n = (int64_t)ima->g2.pix_plane * ima->g2.pix_store * ima->y * ima->x / 8;
      if (got < n) Keep_Cut_Rows(owner, ima, table, one, got);
      // One image is read; a record of several images gets zeros after it.
      const int64_t raw = Image_Raw_Size(ima);
      if (raw > n) {
        auto* grown = static_cast<uint8_t*>(realloc(one, (size_t)raw));
        if (!grown) {
          Alloc_Failed(owner, __LINE__, "ima_pt", raw);
          free(one);
          return 0;
        }
        memset(grown + n, 0, (size_t)(raw - n));
        one = grown;
        n = raw;
      }
      int64_t held = 0;
      uint8_t* data = Process_Pixels(owner, ima, one, n, &held);
      if (!data) {
        free(one);
        return 0;
      }
      ima->data = data;
      return 1;
    }
  }

  // Gathering: chunks of one or more entries each.
  uint8_t** chunk_data = static_cast<uint8_t**>(calloc(1, sizeof(uint8_t*)));
  int32_t* chunk_size = static_cast<int32_t*>(calloc(1, sizeof(int32_t)));
  int nb_chunk = 1;
  auto free_chunks = [&]() {
    for (int c = 0; c < nb_chunk; ++c) free(chunk_data ? chunk_data[c] : nullptr);
    free(chunk_data);
    free(chunk_size);
    chunk_data = nullptr;
    chunk_size = nullptr;
  };
  if (!chunk_data || !chunk_size) {
    Alloc_Failed(owner, __LINE__, !chunk_data ? "chunk_data" : "chunk_size", 1);
    free_chunks();
    return 0;
  }
  int current = 0;
  // The bytes allocated for the current chunk, grown by doubling: a chunk
  // of n entries grown by each entry's bytes was copied n times over.
  int64_t room = 0;
  // Encapsulated data whose last entry reaches the input's end (no room is
  // left for the sequence delimiter) were cut: the chunk it ends in.
  const bool encapsulated = (ima->g2.compression & 0x7F) != 0;
  int cut_chunk = -1;
  bool invalid_entry = false;
  const bool exchanged = Words_Exchanged(mode, vr, ima);
  for (int32_t i = 0; i < count; ++i) {
    if (Progress_Callback) Progress_Callback(0.1);
    const int32_t fo = table->file_offset[i];
    if (fo < 0) {
      Error_Fct(owner, Warning_Kind, MK_WARNING "Invalid image offset (offset=" MK_BLUE "%d" MK_BLACK ")", fo);
      invalid_entry = true;
      continue;
    }
    if (fo > ima->file_size) {
      invalid_entry = true;
      Error_Fct(owner, Warning_Kind,
                MK_WARNING "Invalid image offset (offset=" MK_BLUE "%d" MK_BLACK " > file size=" MK_BLUE "%d" MK_BLACK
                           ")",
                fo, ima->file_size);
      continue;
    }
    Error_Fct(owner, KIND_TRACE2, "NEMA_Read_7FE0: --> [frame=%3d]: file_offset=%d", i, fo);
    Error_Fct(owner, KIND_TRACE2, "%33simage_offset=%d", "", table->image_offset[i]);
    Error_Fct(owner, KIND_TRACE2, "%33simages_size=%d", "", table->image_size[i]);
    if (table->image_size[i] <= 0) continue;
    if (!Seek(owner, input_kind, input, path, fo, __LINE__)) {
      free_chunks();
      return 0;
    }
    int32_t n = table->image_size[i];
    if (length > 0 && length < n) n = length;
    // Never past the input's end.
    n = (int32_t)std::min<int64_t>(n, (int64_t)ima->file_size - fo);
    if (n <= 0) continue;
    uint8_t* data = exchanged ? Read_Exchanged_Words(owner, input_kind, input, path, mode, ima, fo, n)
                              : NEMA_Read_Buffer(owner, input_kind, input, path, mode, n);
    if (!data) break;
    Unwrap_Items(owner, mode, data, n);
    if (i == 0 && !chunk_data[0]) {
      chunk_data[0] = data;
      room = n;
    } else {
      if (i > 0 && n >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        auto* grown_data = static_cast<uint8_t**>(realloc(chunk_data, (size_t)(nb_chunk + 1) * sizeof(uint8_t*)));
        if (grown_data) chunk_data = grown_data;
        auto* grown_size = static_cast<int32_t*>(realloc(chunk_size, (size_t)(nb_chunk + 1) * sizeof(int32_t)));
        if (grown_size) chunk_size = grown_size;
        if (!grown_data || !grown_size) {
          Alloc_Failed(owner, __LINE__, "chunk_data[nb_chunk]", nb_chunk + 1);
          free(data);
          free_chunks();
          return 0;
        }
        chunk_data[nb_chunk] = nullptr;
        chunk_size[nb_chunk] = 0;
        current = nb_chunk++;
        room = 0;
      }
      const int64_t need = (int64_t)chunk_size[current] + n;
      if (need > room) {
        const int64_t want = std::max(need, std::min<int64_t>(2 * room, INT32_MAX));
        auto* grown = static_cast<uint8_t*>(realloc(chunk_data[current], (size_t)want));
        if (!grown) {
          Alloc_Failed(owner, __LINE__, "chunk_data", need);
          free(data);
          free_chunks();
          return 0;
        }
        chunk_data[current] = grown;
        room = want;
      }
      memcpy(chunk_data[current] + chunk_size[current], data, (size_t)n);
      free(data);
    }
    chunk_size[current] += n;
    Error_Fct(owner, KIND_TRACE2, "NEMA_Read_7FE0: chunk_size[%d]=%d", current, chunk_size[current]);
    if (encapsulated && (int64_t)fo + table->image_size[i] >= ima->file_size) cut_chunk = current;
  }

  // A single chunk becomes the record's buffer: it keeps no room past its bytes.
  if (nb_chunk == 1 && chunk_data[0] && chunk_size[0] > 0 && room > chunk_size[0]) {
    if (auto* fitted = static_cast<uint8_t*>(realloc(chunk_data[0], (size_t)chunk_size[0]))) chunk_data[0] = fitted;
  }
  Error_Fct(owner, KIND_TRACE2, "-> nb_chunk=%d, nb_frame=%d", nb_chunk, count);
  const int64_t planes = ima->g2.pix_plane;
  const int64_t data_size64 =
      (int64_t)ima->x * ima->y * ima->z * ima->t * planes * ima->g2.pix_store / 8 + (int64_t)ima->image_head * ima->z * ima->t;
  // A whole-data decoder may learn the sizes from its stream; plain data and
  // frame-by-frame decoding need them now.
  if (data_size64 < 0 || data_size64 > INT32_MAX || (data_size64 == 0 && (code == 0 || nb_chunk > 1))) {
    NEMA_Report_Resolution(owner, ima);
    free_chunks();
    return 0;
  }
  int32_t data_size = (int32_t)data_size64;
  uint8_t* buffer = nullptr;
  int64_t read_size = 0;
  int64_t framed = -1;  // bytes of the buffer already in place, when more than read

  bool cut_reported = false;
  if (nb_chunk > 1) {
    // A cut file: the frames before the cut are whole, the frame it ends
    // in is not (unless its stream ends with its end marker), and the
    // later ones are missing; their pictures stay blank.
    if (cut_chunk >= 0 && Stream_Ends(chunk_data[cut_chunk], chunk_size[cut_chunk])) cut_chunk = nb_chunk;
    const int64_t frames = (int64_t)ima->z * ima->t;
    if (cut_chunk >= 0 && cut_chunk < frames) {
      NEMA_Report_Cut(owner, ima, cut_chunk + 1, (int)frames, 0);
      cut_reported = true;
    }
    const int64_t frame = (int64_t)ima->x * ima->y * planes * ima->g2.pix_store / 8;
    buffer = static_cast<uint8_t*>(calloc((size_t)std::max<int64_t>(frame * nb_chunk, 1), 1));
    if (!buffer) {
      Alloc_Failed(owner, __LINE__, "ima_pt", frame * nb_chunk);
      free_chunks();
      return 0;
    }
    Decode_Frames(owner, ima, code, (int)planes, chunk_data, chunk_size, nb_chunk, cut_chunk, buffer, frame,
                  &read_size);
    free_chunks();
    // Frames stand at their own places, the undecoded ones zero.
    framed = frame * nb_chunk;
  } else {
    buffer = chunk_data[0];
    const int32_t size = chunk_size[0];
    chunk_data[0] = nullptr;
    free_chunks();
    // A file cut before the first byte of its plain data: none of its
    // pictures is there.
    if (!buffer && cut_input && !invalid_entry) buffer = static_cast<uint8_t*>(calloc(1, 1));
    if (!buffer) return 0;
    if (code == 0 && size >= 4 && buffer[0] == 0xFF && buffer[1] == 0xD8 && buffer[2] == 0xFF && buffer[3] == 0xE0) {
      Error_Fct(owner, KIND_REPORT, "    Despite what the header says, the image look compressed");
      ima->g2.compression |= 0x02;
    }
    const int now = ima->g2.compression & 0x7F;
    bool decoded = false;
    if (now == 0) {
      read_size = size;
      if (table->first_bit > 0) Drop_Leading_Bits(buffer, size, table->first_bit);
      if (cut_input && size < data_size && !Photometric_Stored_422(ima)) {
        Keep_Cut_Rows(owner, ima, table, buffer, size);
        cut_reported = true;
      }
      if (Photometric_Stored_422(ima) && size < data_size) {
        // 4:2:2 pairs, two bytes a pixel: spread into the record's three
        // samples a pixel.
        int64_t spread = 0;
        uint8_t* full = Photometric_Spread_422(owner, ima, buffer, size, &spread);
        free(buffer);
        if (!full) return 0;
        buffer = full;
        read_size = spread;
        framed = data_size;
      }
    } else if (now == 1) {
      buffer = NEMA_Decoders_Get().rle(owner, ima, buffer, size);
      decoded = true;
    } else if ((now >= 2 && now <= 19) || (now >= 24 && now <= 27)) {
      buffer = NEMA_Decoders_Get().jpg(owner, ima, buffer, size);
      decoded = true;
    } else {
      Unknown_Compression(owner, now);
      read_size = size;
    }
    if (!buffer) return 0;
    if (decoded) {
      // The decoder's buffer holds every image of the record as it now stands.
      const int64_t now_size = Image_Raw_Size(ima);
      if (now_size <= 0 || now_size > INT32_MAX) {
        NEMA_Report_Resolution(owner, ima);
        free(buffer);
        return 0;
      }
      if (data_size == 0) data_size = (int32_t)now_size;
      read_size = std::max<int64_t>(data_size, now_size);
    }
  }

  // Sizes may have changed in a decoder.
  Error_Fct(owner, KIND_TRACE3, "NEMA_Read_7FE0: read_size=%d  data_size=%d", (int)read_size, data_size);
  const int32_t v = count > 0 ? table->image_offset[0] : 0;
  if (v > 0 && read_size - v == data_size) {
    auto* moved = static_cast<uint8_t*>(malloc((size_t)data_size));
    if (!moved) {
      Alloc_Failed(owner, __LINE__, "mom", data_size);
      free(buffer);
      return 0;
    }
    memcpy(moved, buffer + v, (size_t)data_size);
    free(buffer);
    buffer = moved;
    read_size -= v;
  }
  // The pipeline's reformatting reads a whole raw image set.
  const int64_t raw = std::max<int64_t>(Image_Raw_Size(ima), data_size);
  const int64_t in_place = std::max(read_size, framed);
  if (in_place < raw) {
    auto* grown = static_cast<uint8_t*>(realloc(buffer, (size_t)raw));
    if (!grown) {
      Alloc_Failed(owner, __LINE__, "new_buff", raw);
      free(buffer);
      return 0;
    }
    buffer = grown;
    memset(buffer + in_place, 0, (size_t)(raw - in_place));
  }
  if (read_size < data_size && !cut_reported) {
    if (std::max<int64_t>(read_size, raw) >= 4 && memcmp(buffer, "EKMM", 4) == 0) {
      Error_Fct(owner, Warning_Kind, MK_ERROR "Kodak proprietary format!");
      if (ima->name) Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t file: " MK_BLUE "%s ", ima->name);
      Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t\t I can not uncompress this \x22" "EKMM\x22 image.");
    } else {
      Error_Fct(owner, Warning_Kind, MK_ERROR "Image appears to be compressed!");
      if (ima->name) Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t file: " MK_BLUE "%s ", ima->name);
      Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t I can not uncompress this image.");
    }
  }
  int64_t held = 0;
  uint8_t* data = Process_Pixels(owner, ima, buffer, std::max(in_place, raw), &held);
  if (!data) {
    free(buffer);
    return 0;
  }
  ima->data = data;
  Error_Fct(owner, KIND_TRACE5, "NEMA_Read_7FE0: --> read %d bytes (data=%d, elem=%d)", (int)read_size, data_size,
            length);

  if (ima->g2.pix_plane == 2) {
    const int64_t bytes = ima->g2.pix_store / 8;
    const int64_t pixels = (int64_t)ima->x * ima->y * ima->z;
    if (ima->g2.pix_config != 0) {
      ima->g2.pix_plane = 1;
      if (pixels < 1) {
        free(ima->data);
        ima->data = nullptr;
      } else {
        auto* cut = static_cast<uint8_t*>(realloc(ima->data, (size_t)(pixels * bytes)));
        if (cut) {
          ima->data = cut;
          if (held < pixels * bytes) memset(cut + held, 0, (size_t)(pixels * bytes - held));
        }
      }
    } else if (ima->format == 21 && ima->g4.manufacturer && strncmp(ima->g4.manufacturer, "Philips", 7) == 0 &&
               bytes >= 2) {
      const int64_t n = (int64_t)ima->x * ima->y;
      const int64_t have = std::min<int64_t>(held, n * 2 * bytes);  // two samples per pixel
      auto* merged = static_cast<uint8_t*>(malloc((size_t)std::max<int64_t>(n * bytes, 1)));
      if (!merged) {
        Alloc_Failed(owner, __LINE__, "buf2", n * bytes);
        return 0;
      }
      for (int64_t i = 0; i < n; ++i) {
        const int64_t low = 2 + i * (bytes * 2);
        const int64_t high = 4 + i * (bytes * 2);
        // Parts past the samples (the last pixel's high part) are taken as 0.
        if (low + bytes <= have)
          memcpy(merged + i * bytes, ima->data + low, (size_t)bytes);
        else
          memset(merged + i * bytes, 0, (size_t)bytes);
        const int16_t hi = high + 2 <= have ? (int16_t)(ima->data[high] | (ima->data[high + 1] << 8)) : 0;
        uint16_t w = (uint16_t)(merged[i * bytes] | (merged[i * bytes + 1] << 8));
        w = (uint16_t)(w + 4096 * hi);
        merged[i * bytes] = (uint8_t)w;
        merged[i * bytes + 1] = (uint8_t)(w >> 8);
      }
      free(ima->data);
      ima->data = merged;
      ima->g2.pix_plane = 1;
    } else {
      ima->g2.pix_plane = 1;
    }
  }
  return 1;
}
