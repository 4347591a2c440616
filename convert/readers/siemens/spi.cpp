// Siemens SPI compressed pixel data. The compressed bytes follow the data set
// in a chain of groups 7F00..7FFF that starts at the record's data offset:
// (gggg,0010) holds bytes, (gggg,0011) names the next group (0 ends the
// chain). Format 60 codes the differences between successive pixels with the
// Huffman code table of group 1000 (Storage_SPI on g2.storage); format 61
// codes the residuals of a fixed two-dimensional prediction with a
// Lempel-Ziv dictionary of 16-bit values.
#include "convert/readers/siemens/spi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "dicom/dicom_attribute.h"
#include "dicom/nema_input.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_NEMA_SPI";
constexpr const char kReadingFailed[] = MK_ERROR "reading compressed data";

struct Free_Deleter {
  void operator()(void* p) const { free(p); }
};
template <class T>
using C_Buffer = std::unique_ptr<T[], Free_Deleter>;

// A zeroed buffer of n elements; an allocation failure is reported with `var`.
template <class T>
C_Buffer<T> Calloc(HWND owner, int line, const char* var, int64_t n) {
  T* p = static_cast<T*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
  if (!p) Report_Alloc_Failure(owner, line, kSource, ALLOC_CALLOC, var, n, static_cast<int64_t>(sizeof(T)));
  return C_Buffer<T>(p);
}

// ---- storage record ----

void Free_Storage(Storage_SPI* s) {
  if (!s) return;
  free(s->Huffman);
  free(s);
}

// A copy of a storage record with a code table of its own; none after an
// allocation failure (reported with `var` for the record).
Storage_SPI* Copy_Storage(HWND owner, const Storage_SPI* from, const char* var) {
  auto* to = static_cast<Storage_SPI*>(malloc(sizeof(Storage_SPI)));
  if (!to) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, var, 1, static_cast<int64_t>(sizeof(Storage_SPI)));
    return nullptr;
  }
  *to = *from;
  to->Huffman = nullptr;
  if (from->Huffman) {
    const size_t values = static_cast<size_t>(from->nb_Huffman) * 3;
    to->Huffman = static_cast<uint16_t*>(malloc(values ? values * sizeof(uint16_t) : 1));
    if (!to->Huffman) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "t_comp->Huffman", from->nb_Huffman, 6);
      free(to);
      return nullptr;
    }
    if (values) memcpy(to->Huffman, from->Huffman, values * sizeof(uint16_t));
  }
  return to;
}

// ---- group walk ----

enum Walk_Rule : uint8_t {
  // Each group must be the one the previous group named (7F00 first); an
  // unreadable element header or another group fails the image.
  WALK_NAMED,
  // Any group 7F00..7FFF; an unreadable element header or a group outside
  // that range ends the walk with the bytes gathered so far.
  WALK_7FXX,
};

// The compressed bytes of all groups of the chain, in chain order.
struct Chain_Bytes {
  C_Buffer<uint8_t> data;
  int64_t size = 0;
};

bool Append(HWND owner, Chain_Bytes* out, const uint8_t* part, int32_t n) {
  if (n <= 0) return true;
  const int64_t size = out->size + n;
  auto* grown = static_cast<uint8_t*>(realloc(out->data.get(), static_cast<size_t>(size)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "comp_data", size, 1);
    return false;
  }
  (void)out->data.release();
  out->data.reset(grown);
  memcpy(grown + out->size, part, static_cast<size_t>(n));
  out->size = size;
  return true;
}

// Walks the chain of groups from the record's data offset and gathers the
// compressed bytes. The input from the data offset on is read whole and the
// element headers are read from that block; messages name the record's input.
bool Walk_Chain(HWND owner, const Image_Header* ima, Walk_Rule rule, Chain_Bytes* out) {
  const uint8_t mode = ima->NEMA_transfert;
  Error_Fct(owner, KIND_TRACE3, "--> mode = %s %s", (mode & NEMA_EXPLICIT_VR) ? "EXPLICIT_VR" : "IMPLICIT_VR",
            (mode & NEMA_BIG_ENDIAN) ? "BIG_ENDIAN" : "LITTLE_ENDIAN");
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__)) return false;
  const int64_t left = std::min<int64_t>(in.Remaining(), INT32_MAX);
  C_Buffer<uint8_t> block(in.Read_New(left, "block", __LINE__));
  const std::string name = in.Is_File() ? in.Name() : std::string();
  in.Close();
  if (!block) return false;

  int32_t pos = 0;
  NEMA_Handle h = NEMA_Memory_Handle(&pos, left);
  if (!name.empty()) h.name = name.c_str();
  const void* input = block.get();
  uint16_t expected = 0x7F00;
  while (expected != 0) {
    uint16_t group = 0, element = 0, vr = 0;
    int32_t length = 0;
    if (!NEMA_Get_Data_Element(owner, NEMA_INPUT_MEMORY, h, input, mode, &group, &element, &vr, &length, left)) {
      if (rule == WALK_7FXX) break;
      Error_Fct(owner, KIND_TRACE1, "Expecting group 0x%04x got nothing", expected);
      return false;
    }
    if (rule == WALK_NAMED && group != expected) {
      Error_Fct(owner, KIND_TRACE1, "file:%s, line:%d", kSource, __LINE__);
      Error_Fct(owner, KIND_TRACE1, "Expecting group 0x%04x got 0x%04x", expected, group);
      return false;
    }
    if (rule == WALK_7FXX && (group >> 8) != 0x7F) {
      Error_Fct(owner, KIND_TRACE1, "file:%s, line:%d", kSource, __LINE__);
      Error_Fct(owner, KIND_TRACE1, "Expecting group 0x7Fxx got 0x%04x", group);
      break;
    }
    switch (element) {
      case 0x0000:
        if (!NEMA_Skip(owner, NEMA_INPUT_MEMORY, h, input, length)) return false;
        Error_Fct(owner, KIND_TRACE1, MK_BOLD "---- ---- Group %04x: ---- ----", group);
        break;
      case 0x0010: {
        // A value that cannot be read adds nothing; the service said why.
        C_Buffer<uint8_t> part(NEMA_Read_Buffer(owner, NEMA_INPUT_MEMORY, h, input, mode, length));
        if (part && !Append(owner, out, part.get(), length)) return false;
        break;
      }
      case 0x0011: {
        // The next group of the chain; 0 ends it. A value that cannot be
        // read leaves the expected group as it was.
        uint16_t next = 0;
        if (NEMA_Read_Short(owner, NEMA_INPUT_MEMORY, h, input, mode, length, &next)) expected = next;
        break;
      }
      default:
        Error_Fct(owner, Error_Kind, kReadingFailed);
        return false;
    }
  }
  return true;
}

// ---- Huffman differences ----

constexpr int kWindowBits = 17;

// The decoding tables of a code table, one element per code in table order.
struct Huffman_Tables {
  C_Buffer<uint8_t> bits;
  C_Buffer<int32_t> min, max, value;
};

// Builds the decoding tables; false after a reported failure (a code length
// outside 1..17, or an allocation failure).
bool Build_Tables(HWND owner, const Storage_SPI* table, Huffman_Tables* t) {
  const int n = table->nb_Huffman;
  t->bits = Calloc<uint8_t>(owner, __LINE__, "Huff_bits", n);
  if (!t->bits) return false;
  t->min = Calloc<int32_t>(owner, __LINE__, "Huff_min", n);
  if (!t->min) return false;
  t->max = Calloc<int32_t>(owner, __LINE__, "Huff_max", n);
  if (!t->max) return false;
  t->value = Calloc<int32_t>(owner, __LINE__, "Huff_value", n);
  if (!t->value) return false;
  for (int k = 0; k < n; ++k) {
    const uint16_t* entry = table->Huffman + 3 * k;
    const int length = static_cast<int8_t>(entry[1] & 0xFF);
    if (length < 1 || length > kWindowBits) {
      Error_Fct(owner, Error_Kind, MK_ERROR "Huffman code %d has a length of %d bits", k, length);
      return false;
    }
    // A code wider than its length begins no 17-bit window: it never matches.
    const int64_t lo = static_cast<int64_t>(entry[2]) << (kWindowBits - length);
    const int64_t hi = (static_cast<int64_t>(entry[2]) + 1) * (int64_t{1} << (kWindowBits - length)) - 1;
    t->bits[k] = static_cast<uint8_t>(length);
    t->min[k] = static_cast<int32_t>(std::min<int64_t>(lo, INT32_MAX));
    t->max[k] = static_cast<int32_t>(std::min<int64_t>(hi, INT32_MAX));
    t->value[k] = static_cast<int16_t>(entry[0]);
  }
  return true;
}

// Decodes `count` pixels from the bit stream (most significant bit first).
// Bytes past the end of the stream read as zero, so that the last codes of a
// stream decode whatever their length; a code that needs bits beyond the
// stream fails the decoding (false).
bool Huffman_Decode(const Huffman_Tables& t, int n_codes, const uint8_t* stream, int64_t size, uint16_t* out,
                    int64_t count) {
  const int64_t total_bits = 8 * size;
  uint32_t B = 0;  // bit buffer; its low N bits are unread
  int N = 0;
  int64_t P = 0;
  uint32_t S = 0;  // running value; only its low 15 bits are stored
  for (int64_t i = 0; i < count; ++i) {
    if (N < kWindowBits) {
      const int n = ((16 - N) >> 3) + 1;
      for (int k = 0; k < n; ++k, ++P) B = ((B & 0x1FFFF) << 8) + (P < size ? stream[P] : 0);
      N += 8 * n;
    }
    const int32_t W = static_cast<int32_t>((B >> (N - kWindowBits)) & 0x1FFFF);
    int k = 0;
    while (k < n_codes && !(t.min[k] <= W && W <= t.max[k])) ++k;
    if (k < n_codes) {
      S += static_cast<uint32_t>(t.value[k]);
      N -= t.bits[k];
    } else {
      // An escape: bit 13 is the sign, bits 12..0 the magnitude.
      N -= kWindowBits;
      if (W & 0x2000) S -= static_cast<uint32_t>(W & 0x1FFF);
      else S += static_cast<uint32_t>(W & 0x1FFF);
    }
    if (8 * P - N > total_bits) return false;
    out[i] = static_cast<uint16_t>(S & 0x7FFF);
  }
  return true;
}

// ---- Lempel-Ziv residuals ----

constexpr int32_t kDictSlots = 0x7FFF;  // entries 0..0x7FFE; code 0x7FFF is the reset
constexpr uint16_t kReset = 0xFFFF;

// A dictionary entry: the sequence of another entry (or of one literal when
// `prefix` is -1) followed by one value.
struct LZ_Entry {
  int32_t prefix;
  int32_t length;
  int16_t prefix_literal;
  int16_t last;
  int16_t first;
};

enum LZ_Result : uint8_t { LZ_OK, LZ_BAD_DATA, LZ_NO_MEMORY };

// The previous word's sequence: none, one literal, or an entry.
struct LZ_Previous {
  bool exists = false;
  int32_t entry = -1;  // -1: the literal
  int16_t literal = 0;
};

class LZ_Decoder {
 public:
  LZ_Decoder(int16_t* out, int64_t count) : out_(out), count_(count) {}

  LZ_Result Run(HWND owner, const uint8_t* bytes, int64_t words) {
    dict_ = Calloc<LZ_Entry>(owner, __LINE__, "dict_val", kDictSlots);
    if (!dict_) return LZ_NO_MEMORY;
    for (int64_t w = 0; w < words && produced_ < count_; ++w) {
      const uint16_t word = static_cast<uint16_t>(bytes[2 * w] | (bytes[2 * w + 1] << 8));
      if (word == kReset) {
        dict_pos_ = 0;
        prev_ = LZ_Previous();
      } else if (!(word & 0x8000)) {
        Literal(static_cast<int16_t>((word & 0x4000) ? static_cast<int>(word) - 0x8000 : word));
      } else if (!Code(word & 0x7FFF)) {
        return LZ_BAD_DATA;
      }
    }
    return produced_ < count_ ? LZ_BAD_DATA : LZ_OK;
  }

 private:
  int16_t First_Of_Previous() const { return prev_.entry < 0 ? prev_.literal : dict_[prev_.entry].first; }
  int32_t Length_Of_Previous() const { return prev_.entry < 0 ? 1 : dict_[prev_.entry].length; }

  // Defines the next entry as the previous sequence followed by `value`,
  // while there is a previous sequence and room in the dictionary.
  void Define(int16_t value) {
    if (!prev_.exists || dict_pos_ >= kDictSlots) return;
    LZ_Entry& e = dict_[dict_pos_++];
    e.prefix = prev_.entry;
    e.prefix_literal = prev_.literal;
    e.length = Length_Of_Previous() + 1;
    e.first = First_Of_Previous();
    e.last = value;
  }

  void Put(int64_t at, int16_t value) {
    if (at < count_) out_[at] = value;
  }

  void Literal(int16_t value) {
    Put(produced_++, value);
    Define(value);
    prev_.exists = true;
    prev_.entry = -1;
    prev_.literal = value;
  }

  // A code names a defined entry, or the entry about to be defined (the
  // previous sequence and its own first value); anything else is bad data.
  bool Code(int32_t K) {
    int16_t first;
    if (K < dict_pos_) first = dict_[K].first;
    else if (K == dict_pos_ && prev_.exists) first = First_Of_Previous();
    else return false;
    Define(first);
    // The sequence is written from its end back to its start; values past
    // the image are dropped.
    const LZ_Entry& e = dict_[K];
    int64_t at = produced_ + e.length - 1;
    int32_t k = K;
    while (k >= 0) {
      Put(at--, dict_[k].last);
      if (dict_[k].prefix < 0) Put(at--, dict_[k].prefix_literal);
      k = dict_[k].prefix;
    }
    produced_ += e.length;
    prev_.exists = true;
    prev_.entry = K;
    return true;
  }

  int16_t* out_;
  int64_t count_;
  int64_t produced_ = 0;
  C_Buffer<LZ_Entry> dict_;
  int32_t dict_pos_ = 0;
  LZ_Previous prev_;
};

// Rebuilds the pixels from the residuals: each pixel is its residual plus the
// prediction from its left, upper and upper-left neighbours.
void Predict(const int16_t* residual, uint16_t* data, int x, int y) {
  auto px = [&](int64_t n) { return static_cast<int32_t>(static_cast<int16_t>(data[n])); };
  for (int r = 0; r < y; ++r) {
    for (int c = 0; c < x; ++c) {
      const int64_t n = static_cast<int64_t>(r) * x + c;
      int32_t P = 0;
      if (r == 0 && c > 0) P = px(n - 1);
      else if (r > 0 && c == 0) P = px(n - x);
      else if (r > 0) P = px(n - x) + px(n - 1) - px(n - x - 1);
      data[n] = static_cast<uint16_t>(residual[n] + P);
    }
  }
}

}  // namespace

int SPI_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE1, "in SPI_Read_Image()");
  if (!ima) return 0;
  const auto* table = static_cast<const Storage_SPI*>(ima->g2.storage);
  if (!table || (table->nb_Huffman && !table->Huffman)) {
    Error_Fct(owner, Error_Kind, MK_ERROR "no Huffman code table");
    return 0;
  }
  Chain_Bytes comp;
  if (!Walk_Chain(owner, ima, WALK_NAMED, &comp)) return 0;

  // The bit stream is the gathered bytes with the two bytes of every pair
  // exchanged; an odd last byte is dropped.
  const int64_t size = comp.size & ~int64_t{1};
  C_Buffer<uint8_t> swapped(static_cast<uint8_t*>(malloc(static_cast<size_t>(size ? size : 1))));
  if (!swapped) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "comp_swap", comp.size, 1);
    return 0;
  }
  for (int64_t k = 0; k < size; ++k) swapped[k] = comp.data[k ^ 1];
  comp.data.reset();

  const int64_t count = static_cast<int64_t>(ima->x) * ima->y;
  C_Buffer<uint16_t> data = Calloc<uint16_t>(owner, __LINE__, "ima->data", count);
  if (!data) return 0;
  Huffman_Tables t;
  if (!Build_Tables(owner, table, &t)) return 0;
  if (!Huffman_Decode(t, table->nb_Huffman, swapped.get(), size, data.get(), count)) {
    Error_Fct(owner, Error_Kind, kReadingFailed);
    return 0;
  }
  free(ima->data);
  ima->data = reinterpret_cast<uint8_t*>(data.release());
  return 1;
}

int SPI_Read_Image_Lempel_Ziv(HWND owner, Image_Header* ima) {
  if (!ima) return 0;
  Chain_Bytes comp;
  if (!Walk_Chain(owner, ima, WALK_7FXX, &comp)) return 0;

  const int64_t count = static_cast<int64_t>(ima->x) * ima->y;
  C_Buffer<int16_t> residuals = Calloc<int16_t>(owner, __LINE__, "Lempel_Ziv", count);
  if (!residuals) return 0;
  const LZ_Result decoded = LZ_Decoder(residuals.get(), count).Run(owner, comp.data.get(), comp.size / 2);
  comp.data.reset();
  if (decoded == LZ_NO_MEMORY) return 0;
  if (decoded == LZ_BAD_DATA) {
    Error_Fct(owner, Error_Kind, kReadingFailed);
    return 0;
  }

  C_Buffer<uint16_t> data = Calloc<uint16_t>(owner, __LINE__, "ima->data", count);
  if (!data) return 0;
  Predict(residuals.get(), data.get(), ima->x, ima->y);
  free(ima->data);
  ima->data = reinterpret_cast<uint8_t*>(data.release());
  return 1;
}

void SPI_Free_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in SPI_Free_Header()");
  if (!ima || !ima->g2.storage) return;
  Free_Storage(static_cast<Storage_SPI*>(ima->g2.storage));
  ima->g2.storage = nullptr;
}

void* SPI_Copy_Compression(HWND owner, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in SPI_Copy_Compression()");
  if (!source || !source->g2.storage) return nullptr;
  return Copy_Storage(owner, static_cast<const Storage_SPI*>(source->g2.storage), "data");
}

int SPI_Copy_Header(HWND owner, Image_Header* target, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in SPI_Copy_Header()");
  if (!source || !source->g2.storage) return 1;
  Storage_SPI* copy = Copy_Storage(owner, static_cast<const Storage_SPI*>(source->g2.storage), "target->g2.storage");
  if (!copy) return 0;
  Free_Storage(static_cast<Storage_SPI*>(target->g2.storage));
  target->g2.storage = copy;
  return 1;
}
