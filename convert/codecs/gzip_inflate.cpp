// Inflate decoder: gzip header, stored blocks, and fixed and dynamic Huffman
// blocks decoded through trees of linked nodes.
#include "convert/codecs/gzip_inflate.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/alloc_report.h"
#include "util/message.h"

namespace {

// Source name passed to the allocation-failure report.
constexpr const char* kSource = "compression_GZIP";
constexpr const char* kPrematureEnd = "GZIP: Premature end of file.";

// Header flag bits.
constexpr uint8_t FLAG_HCRC = 0x02;
// Header flag bits: an extra field with its own length comes after the fixed header.
constexpr uint8_t FLAG_EXTRA = 0x04;
// A zero-terminated file name follows the extra field.
constexpr uint8_t FLAG_NAME = 0x08;
// A zero-terminated comment follows the name.
constexpr uint8_t FLAG_COMMENT = 0x10;

// Lengths 3 .. 258 of the symbols 257 .. 285, and their extra bits.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Extra bits per length symbol. Symbol 265 (index 8) gives 11 plus 1 bit, so 11 or 12; symbol 285
// gives exactly 258.
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distances of the symbols 0 .. 29, and their extra bits.
constexpr int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Extra bits per distance symbol. Symbol 4 gives 5 plus 1 bit, so 5 or 6; symbol 29 gives 24577 ..
// 32768.
constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Order in which the code-length code's lengths are stored.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reports a failed malloc or realloc of `count` items of `size` bytes.
void Alloc_Failed(int line, const char* var, int64_t count, int size) {
  Report_Alloc_Failure(Error_Window, line, kSource, ALLOC_MALLOC, var, (int)count, size);
}

// Reads bits from the lowest bit of each byte upward: mask goes 1, 2, … 128, then back to 1 at the
// next byte. Past the end it sets ended and returns 0, so callers read zeros and check ended
// afterwards.
int Bit(GZIP_Reader* r) {
  if (r->pos >= r->size) {
    r->ended = true;
    return 0;
  }
  const int bit = (r->data[r->pos] & r->mask) ? 1 : 0;
  r->mask = (uint8_t)(r->mask << 1);
  if (r->mask == 0) {
    r->mask = 1;
    ++r->pos;
  }
  return bit;
}

// The next byte boundary (nothing when already on one).
void Align(GZIP_Reader* r) {
  // Leaves pos alone when no bit of the current byte was used.
  if (r->mask != 1) {
    r->mask = 1;
    ++r->pos;
  }
}

// Room for `extra` more bytes; the buffer at least doubles when it grows.
bool Reserve(GZIP_Output* out, size_t extra) {
  // Growth takes the largest of capacity + 512, twice the capacity and the size needed, capped at
  // INT32_MAX. From empty, 1 byte grows the buffer to 512; at 1000 bytes it grows to 2000.
  if (out->size + extra <= out->capacity) return true;
  // GZIP_Inflate reports the length as int32_t, so the output stops at INT32_MAX bytes.
  if (out->size + extra > (size_t)INT32_MAX) {
    Error_Fct(Error_Window, KIND_WARNING, "GZIP: output larger than %d bytes.", INT32_MAX);
    return false;
  }
  size_t grown = out->capacity + 512;
  if (grown < out->capacity * 2) grown = out->capacity * 2;
  if (grown < out->size + extra) grown = out->size + extra;
  if (grown > (size_t)INT32_MAX) grown = (size_t)INT32_MAX;
  auto* p = static_cast<uint8_t*>(realloc(out->data, grown));
  if (!p) {
    Alloc_Failed(__LINE__, "out", (int64_t)grown, 1);
    return false;
  }
  out->data = p;
  out->capacity = grown;
  return true;
}

// Walks a tree one bit at a time: the symbol reached, -1 at a missing
// branch (a code the tree does not hold), -2 when the input ran out.
int Decode_Symbol(GZIP_Reader* r, const GZIP_Node* root) {
  // Follows one bit per level, zero to the left and one to the right, until it reaches a node that
  // holds a symbol.
  const GZIP_Node* node = root;
  while (node && node->symbol < 0) {
    node = Bit(r) ? node->one : node->zero;
    // Checked after each bit, so a code cut off by the end of the input gives -2, never a symbol.
    if (r->ended) return -2;
  }
  // The root never counts as a symbol: with no branches at all the result is -1.
  return node && node != root ? node->symbol : -1;
}

// Ranges of a list of code lengths: a new range wherever the length changes.
std::vector<GZIP_Range> Ranges_Of(const int* lengths, int count) {
  // Each range holds the last symbol of a run of equal lengths and that length. For example, {3,
  // 3, 0, 2} gives (last 1, length 3), (2, 0) and (3, 2).
  std::vector<GZIP_Range> ranges;
  for (int s = 0; s < count; ++s) {
    if (!ranges.empty() && ranges.back().length == lengths[s])
      ranges.back().last = s;
    else
      ranges.push_back({s, lengths[s]});
  }
  return ranges;
}

}  // namespace

// The first bit read becomes bit 0. Header fields and extra bits are stored this way.
uint32_t GZIP_Bits_Lsb(GZIP_Reader* reader, int count) {
  uint32_t v = 0;
  for (int k = 0; k < count; ++k) v |= (uint32_t)Bit(reader) << k;
  return v;
}

// The first bit read becomes the highest bit, as for the 5-bit distance codes of fixed blocks.
uint32_t GZIP_Bits_Msb(GZIP_Reader* reader, int count) {
  uint32_t v = 0;
  for (int k = 0; k < count; ++k) v = (v << 1) | (uint32_t)Bit(reader);
  return v;
}

// A new node holds no symbol (-1) and has no children, so a walk that ends on it gives -1.
GZIP_Node* GZIP_New_Node() {
  auto* node = static_cast<GZIP_Node*>(malloc(sizeof(GZIP_Node)));
  if (!node) {
    Alloc_Failed(__LINE__, "tree", 1, (int)sizeof(GZIP_Node));
    return nullptr;
  }
  node->symbol = -1;
  node->zero = nullptr;
  node->one = nullptr;
  return node;
}

// Frees children before their parent. A null root or child is skipped, so partly built trees are
// freed too.
void GZIP_Free_Tree(GZIP_Node* root) {
  if (!root) return;
  GZIP_Free_Tree(root->zero);
  GZIP_Free_Tree(root->one);
  free(root);
}

// Builds the canonical Huffman tree of deflate. It counts the codes of each length, works out the
// first code of each length, gives codes out in symbol order, then inserts each code into the tree
// from its highest bit. A null root or no ranges return 1 with nothing built; a length above 15 or
// a failed allocation returns 0.
int GZIP_Build_Tree(GZIP_Node* root, int range_count, const GZIP_Range* ranges) {
  if (!root || range_count <= 0) return 1;
  root->symbol = -1;
  int max_length = 0;
  for (int k = 0; k < range_count; ++k)
    if (ranges[k].length > max_length) max_length = ranges[k].length;
  // Ranges follow each other in symbol order, so the last range's last symbol gives the symbol
  // count.
  const int symbols = ranges[range_count - 1].last + 1;
  if (max_length > 15 || symbols <= 0) return 0;
  std::vector<int> bl_count((size_t)max_length + 1, 0), next_code((size_t)max_length + 1, 0);
  std::vector<int> code((size_t)symbols, 0), length((size_t)symbols, 0);
  int first = 0;
  for (int k = 0; k < range_count; ++k) {
    // Each range starts where the one before ended; a range whose last lies below `first` adds
    // nothing.
    for (int s = first; s <= ranges[k].last && s < symbols; ++s) length[(size_t)s] = ranges[k].length;
    if (ranges[k].last >= first) bl_count[(size_t)ranges[k].length] += ranges[k].last - first + 1;
    if (ranges[k].last + 1 > first) first = ranges[k].last + 1;
  }
  // Symbols of length 0 have no code and must not move the first codes.
  bl_count[0] = 0;
  int c = 0;
  for (int len = 1; len <= max_length; ++len) {
    // With the fixed lengths there are 24 codes of 7 bits, 152 of 8 and 112 of 9. That gives first
    // codes 0, (0 + 24) << 1 = 48 and (48 + 152) << 1 = 400. So symbol 256 gets 0000000, symbol 0
    // gets 00110000 and symbol 144 gets 110010000.
    c = (c + bl_count[(size_t)len - 1]) << 1;
    next_code[(size_t)len] = c;
  }
  for (int s = 0; s < symbols; ++s) {
    const int len = length[(size_t)s];
    if (len) code[(size_t)s] = next_code[(size_t)len]++;
  }
  for (int s = 0; s < symbols; ++s) {
    const int len = length[(size_t)s];
    if (!len) continue;
    GZIP_Node* node = root;
    for (int b = len - 1; b >= 0; --b) {
      GZIP_Node** child = (code[(size_t)s] >> b) & 1 ? &node->one : &node->zero;
      if (!*child) {
        *child = GZIP_New_Node();
        // On failure the part built so far stays attached to root, for the caller's
        // GZIP_Free_Tree.
        if (!*child) return 0;
      }
      node = *child;
    }
    node->symbol = s;
  }
  return 1;
}

int GZIP_Fixed_Tree(GZIP_Node* root) {
  // Fixed lengths: 0 .. 143 use 8 bits, 144 .. 255 use 9, 256 .. 279 use 7 and 280 .. 287 use 8.
  static constexpr GZIP_Range kFixed[4] = {{143, 8}, {255, 9}, {279, 7}, {287, 8}};
  return GZIP_Build_Tree(root, 4, kFixed);
}

int GZIP_Dynamic_Trees(GZIP_Reader* reader, GZIP_Node* literals_root, GZIP_Node* distances_root) {
  // 257 + hlit literal/length codes follow, 1 + hdist distance codes and 4 + hclen code-length
  // codes.
  const int hlit = (int)GZIP_Bits_Lsb(reader, 5);
  const int hdist = (int)GZIP_Bits_Lsb(reader, 5);
  const int hclen = (int)GZIP_Bits_Lsb(reader, 4);
  int cl_lengths[19] = {};
  // Code-length lengths come in kCodeLengthOrder; those not sent stay 0.
  for (int k = 0; k < hclen + 4; ++k) cl_lengths[kCodeLengthOrder[k]] = (int)GZIP_Bits_Lsb(reader, 3);
  GZIP_Node* code_lengths_root = GZIP_New_Node();
  if (!code_lengths_root) return 0;
  const std::vector<GZIP_Range> cl_ranges = Ranges_Of(cl_lengths, 19);
  if (!GZIP_Build_Tree(code_lengths_root, (int)cl_ranges.size(), cl_ranges.data())) {
    GZIP_Free_Tree(code_lengths_root);
    return 0;
  }
  // (hlit + 257) literal/length lengths plus (hdist + 1) distance lengths, read as one run so
  // repeats may cross from one to the other.
  const int total = hlit + hdist + 258;
  std::vector<int> lengths((size_t)total, 0);
  int n = 0;
  bool bad = false;
  while (n < total && !bad) {
    const int sym = Decode_Symbol(reader, code_lengths_root);
    if (sym == -2) {
      Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
      bad = true;
    } else if (sym < 0 || sym > 18) {
      Error_Fct(Error_Window, KIND_WARNING, "GZIP: bad \x22node\x22 code.");
      bad = true;
    } else if (sym < 16) {
      lengths[(size_t)n++] = sym;
    } else {
      int repeat = 0, value = 0;
      if (sym == 16) {
        if (n == 0) {
          Error_Fct(Error_Window, KIND_WARNING, "GZIP: repeat code with no previous length.");
          bad = true;
          break;
        }
        value = lengths[(size_t)n - 1];
        // Symbol 16 repeats the last length 3 .. 6 times.
        repeat = 3 + (int)GZIP_Bits_Lsb(reader, 2);
      } else if (sym == 17) {
        // Symbol 17 writes 3 .. 10 zeros; value stays 0.
        repeat = 3 + (int)GZIP_Bits_Lsb(reader, 3);
      } else {
        // Symbol 18 writes 11 .. 138 zeros; the 7 bits 127 give 138.
        repeat = 11 + (int)GZIP_Bits_Lsb(reader, 7);
      }
      if (n + repeat > total) {
        Error_Fct(Error_Window, KIND_WARNING, "GZIP: repeat code past the code lengths.");
        bad = true;
        break;
      }
      for (int k = 0; k < repeat; ++k) lengths[(size_t)n++] = value;
    }
  }
  // The code-length tree is needed only for these lengths and is freed on every path.
  GZIP_Free_Tree(code_lengths_root);
  if (bad) return 0;
  // The first hlit + 257 lengths are for literals and lengths, the rest for distances.
  const std::vector<GZIP_Range> lit = Ranges_Of(lengths.data(), hlit + 257);
  const std::vector<GZIP_Range> dist = Ranges_Of(lengths.data() + hlit + 257, hdist + 1);
  return GZIP_Build_Tree(literals_root, (int)lit.size(), lit.data()) &&
         GZIP_Build_Tree(distances_root, (int)dist.size(), dist.data());
}

// Skips to the byte boundary and reads LEN and NLEN, then copies LEN bytes. Input that ran out
// returns 1 and keeps what was decoded. A LEN that does not match NLEN, or a failed Reserve,
// returns 0.
int GZIP_Stored_Block(GZIP_Output* output, GZIP_Reader* reader) {
  Align(reader);
  const uint32_t len = GZIP_Bits_Lsb(reader, 16);
  const uint32_t nlen = GZIP_Bits_Lsb(reader, 16);
  Error_Fct(Error_Window, KIND_TRACE1, "GZIP: (uncompressed) len: %04X, nlen: %04X ", len, nlen);
  if (reader->ended) {
    Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
    return 1;
  }
  // NLEN must be LEN with all 16 bits flipped; LEN 0x0005 needs NLEN 0xFFFA.
  if ((len ^ 0xFFFF) != nlen) {
    Error_Fct(Error_Window, KIND_WARNING, "GZIP: stored block length %04X does not match its complement %04X.", len,
              nlen);
    return 0;
  }
  if (len == 0) return 1;
  // The length fields ended on a byte boundary: the block's bytes follow.
  size_t n = len;
  // A block cut short copies the bytes there are and sets ended, which stops GZIP_Inflate after
  // this block.
  if (reader->pos + n > reader->size) {
    n = reader->size - reader->pos;
    Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
    reader->ended = true;
  }
  if (!Reserve(output, n)) return 0;
  // Nothing left to copy: the output may not have a buffer yet.
  if (n > 0) memcpy(output->data + output->size, reader->data + reader->pos, n);
  output->size += n;
  reader->pos += n;
  return 1;
}

// Decodes symbols until end-of-block (256). Bad codes and input that ran out also stop it, and
// keep the output. Only a failed Reserve returns -1, which GZIP_Inflate treats as failure.
int64_t GZIP_Huffman_Block(GZIP_Output* output, GZIP_Reader* reader, GZIP_Node* literals_root,
                           GZIP_Node* distances_root) {
  for (;;) {
    if (reader->pos >= reader->size) {
      Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
      reader->ended = true;
      return (int64_t)output->size;
    }
    const int sym = Decode_Symbol(reader, literals_root);
    if (sym == -2) {
      Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
      return (int64_t)output->size;
    }
    if (sym < 0 || sym > 285) {
      Error_Fct(Error_Window, KIND_WARNING, "GZIP: bad \x22node\x22 code.");
      return (int64_t)output->size;
    }
    if (sym < 256) {
      if (!Reserve(output, 1)) return -1;
      output->data[output->size++] = (uint8_t)sym;
      continue;
    }
    if (sym == 256) return (int64_t)output->size;
    const int li = sym - 257;
    const int length = kLengthBase[li] + (int)GZIP_Bits_Lsb(reader, kLengthExtra[li]);
    // A null distance tree means a fixed block, whose distance codes are plain 5 bits read from
    // the highest bit.
    const int dsym = distances_root ? Decode_Symbol(reader, distances_root) : (int)GZIP_Bits_Msb(reader, 5);
    if (dsym == -2 || reader->ended) {
      Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
      return (int64_t)output->size;
    }
    // Symbols 30 and 31 can be coded but have no distance.
    if (dsym < 0 || dsym > 29) {
      Error_Fct(Error_Window, KIND_WARNING, "GZIP: bad \x22" "dist\x22 code.");
      return (int64_t)output->size;
    }
    const size_t distance = (size_t)kDistBase[dsym] + GZIP_Bits_Lsb(reader, kDistExtra[dsym]);
    // A distance must not reach before the first byte decoded.
    if (distance > output->size) {
      Error_Fct(Error_Window, KIND_WARNING, "GZIP: bad \x22" "dist\x22 code.");
      return (int64_t)output->size;
    }
    if (!Reserve(output, (size_t)length)) return -1;
    // Byte by byte, so that a copy may overlap what it writes.
    uint8_t* dst = output->data + output->size;
    const uint8_t* src = dst - distance;
    // Reading and writing one byte at a time lets a copy overlap its own output: distance 1 with
    // length 5 writes the last byte five times.
    for (int k = 0; k < length; ++k) dst[k] = src[k];
    output->size += (size_t)length;
  }
}

// Decodes raw deflate blocks until one has its final bit set or the input runs out. Returns a
// malloc'd buffer of exactly the decoded size, with its length in out_length. Returns nullptr on
// failure or when nothing was decoded.
uint8_t* GZIP_Inflate(const uint8_t* data, int32_t length, int32_t* out_length) {
  if (out_length) *out_length = 0;
  // Bit reading starts at bit 0 of the first byte; null data or a length of 0 or less gives an
  // empty input.
  GZIP_Reader reader{data, data && length > 0 ? (size_t)length : 0, 0, 1, false};
  GZIP_Output out{nullptr, 0, 0};
  bool failed = false;
  bool final = false;
  while (!final && !failed) {
    // Each block starts with the final-block bit, then a 2-bit block type.
    final = Bit(&reader) != 0;
    const uint32_t type = GZIP_Bits_Lsb(&reader, 2);
    // A block header cut off by the end stops decoding, but keeps what earlier blocks produced.
    if (reader.ended) {
      Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
      break;
    }
    if (type == 0) {
      Error_Fct(Error_Window, KIND_TRACE1, "GZIP: ***** [%04X]  Uncompressed block", (unsigned)out.size);
      failed = !GZIP_Stored_Block(&out, &reader);
    } else if (type == 1) {
      Error_Fct(Error_Window, KIND_TRACE1, "GZIP: ***** [%04X]  Fixed block", (unsigned)out.size);
      GZIP_Node* literals_root = GZIP_New_Node();
      if (!literals_root) {
        failed = true;
        break;
      }
      // Decoding errors inside a Huffman block keep the output; only a failed tree or a failed
      // Reserve counts as failure.
      failed = !GZIP_Fixed_Tree(literals_root) || GZIP_Huffman_Block(&out, &reader, literals_root, nullptr) < 0;
      GZIP_Free_Tree(literals_root);
    } else if (type == 2) {
      Error_Fct(Error_Window, KIND_TRACE1, "GZIP: ***** [%04X]  Dynamic block", (unsigned)out.size);
      GZIP_Node* literals_root = GZIP_New_Node();
      GZIP_Node* distances_root = GZIP_New_Node();
      // If one node could not be made, the other is still freed below, as GZIP_Free_Tree skips
      // null.
      failed = !literals_root || !distances_root || !GZIP_Dynamic_Trees(&reader, literals_root, distances_root) ||
               GZIP_Huffman_Block(&out, &reader, literals_root, distances_root) < 0;
      GZIP_Free_Tree(literals_root);
      GZIP_Free_Tree(distances_root);
    } else {
      Error_Fct(Error_Window, KIND_WARNING, "GZIP: unsupported block type.");
      failed = true;
    }
    // Input that ran out ends the member with what was decoded.
    if (reader.ended) break;
  }
  if (failed) {
    free(out.data);
    return nullptr;
  }
  Error_Fct(Error_Window, KIND_TRACE1, "GZIP: decode %d bytes.", (int)out.size);
  // An empty result is treated like a failure: nullptr, with out_length left at 0.
  if (out.size == 0) {
    free(out.data);
    return nullptr;
  }
  // Shrinks the buffer to the decoded size; if that realloc fails, the larger buffer is returned.
  auto* exact = static_cast<uint8_t*>(realloc(out.data, out.size));
  if (!exact) exact = out.data;
  if (out_length) *out_length = (int32_t)out.size;
  return exact;
}

// Checks the gzip member header, skips its optional fields and inflates the deflate data that
// follows.
uint8_t* GZIP_Decompress(const uint8_t* data, int32_t length, int32_t* out_length) {
  if (out_length) *out_length = 0;
  // The first two bytes must be 1F 8B and the method byte must be 8 (deflate).
  if (!data || length < 2 || data[0] != 0x1F || data[1] != 0x8B) {
    fprintf(stderr, "Input not in gzip format.\n");
    return nullptr;
  }
  if (length < 3 || data[2] != 8) {
    fprintf(stderr, "Unrecognized compression method.\n");
    return nullptr;
  }
  const int64_t n = length;
  // The fixed header is 10 bytes; the optional fields follow it.
  int64_t h = 10;
  const uint8_t flags = n > 3 ? data[3] : 0;
  bool cut = n < h;
  if (!cut && (flags & FLAG_EXTRA)) {
    cut = n < 12;
    // The extra field's 2-byte length is stored low byte first; bytes 06 00 move the end of the
    // header to 18.
    if (!cut) h = 12 + (data[10] | (data[11] << 8));
  }
  // Name and comment: zero-terminated texts.
  for (uint8_t text : {FLAG_NAME, FLAG_COMMENT}) {
    if (cut || !(flags & text)) continue;
    while (h < n && data[h] != 0) ++h;
    ++h;
    // A text with no zero before the end leaves h past n, marking the header cut off.
    cut = h > n;
  }
  // The header CRC's 2 bytes are skipped, not checked.
  if (!cut && (flags & FLAG_HCRC)) h += 2;
  // A header cut off anywhere is reported as a premature end, and nothing is decoded.
  if (cut || h > n) {
    Error_Fct(Error_Window, KIND_WARNING, kPrematureEnd);
    return nullptr;
  }
  return GZIP_Inflate(data + h, (int32_t)(n - h), out_length);
}
