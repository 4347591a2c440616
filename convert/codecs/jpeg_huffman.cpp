// Huffman tables of the JPEG codec: reading a table from a DHT segment,
// building the decoder limits and the look-up table, selecting tables and
// decoding symbols.
#include <cstring>

#include "convert/codecs/jpeg_internal.h"

namespace {
// Turns a DHT segment's sixteen code counts and symbol list into canonical codes and per-length
// decoder limits, then decodes symbols from the bit stream with them. ReadHuffman fills the
// current Xhuff, then SizeTable, CodeTable and BuildDhuff run in that order through the
// thread-local Huff_Size, Huff_Code and NumberCodes scratch arrays and the Current pointers, which
// MakeXhuff and MakeDhuff must have set. Selecting a table through UseACHuffman or UseDCHuffman
// builds its look-up and coefficient tables once, and DecodeHuffman then tries the look-up before
// the bit-wise walk over maxcode.
const char kJpegModule[] = "jpeg_huffman.cpp";

// Code length of each symbol in order, ended by a 0 entry; 258 slots hold up to 257 lengths plus
// that terminator.
constinit thread_local int Huff_Size[258] = {};
constinit thread_local int Huff_Code[258] = {};
constinit thread_local int NumberCodes = 0;

// Lists one length per code, shortest first, from the counts in bits[1..16]. For example,
// bits[2]=1 and bits[3]=2 give sizes 2, 3, 3 and NumberCodes 3. The cap at 257 keeps the writes in
// bounds whatever the counts are.
void SizeTable() {
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < CurrentXhuff->bits[l] && k < 257; ++i) {
      Huff_Size[k] = l;
      JpegTraceMessage("SizeTable() --> Huff_Size[%d] = %d", k, l);
      ++k;
    }
  }
  Huff_Size[k] = 0;
  NumberCodes = k;
}

// Assigns canonical codes: consecutive values within one length, and the next value shifted left
// once per added bit when the length grows. Sizes 2, 3, 3 give code 0 at length 2, then 1 shifted
// to 2, so 2 and 3 at length 3 (00, 010, 011).
void CodeTable() {
  if (NumberCodes == 0) return;
  int code = 0;
  int k = 0;
  int size = Huff_Size[0];
  for (;;) {
    do {
      Huff_Code[k] = code;
      JpegTraceMessage("CodeTable() --> Huff_Code[%d] = %d", k, code);
      ++code;
      ++k;
    } while (Huff_Size[k] == size && k < 257);
    // The 0 after the last size ends the table.
    if (Huff_Size[k] == 0) return;
    // Sizes rise between groups, so this loop stops at the next group's length.
    do {
      code <<= 1;
      ++size;
    } while (Huff_Size[k] != size);
  }
}

// What the bit-wise decoder makes of the first `width` bits of `bits`.
uint16_t LookEntry(const Dhuff& d, const Xhuff& x, int bits, int width = kHuffLookBits) {
  int code = (bits >> (width - 1)) & 1;
  int l = 1;
  // Follows the bit-wise decoder step by step over the given bits; a code that would need more
  // than `width` bits yields 0.
  while (code > d.maxcode[l] && l < 16) {
    if (l == width) return 0;
    code = 2 * code + ((bits >> (width - 1 - l)) & 1);
    ++l;
  }
  // The same refusal as DecodeHuffman: maxcode[ml] was raised by one in BuildDhuff, so a code at
  // or above it lies past the last code.
  if (code >= d.maxcode[d.ml] || code > d.maxcode[l]) return 0;
  const int j = d.valptr[l] + code - d.mincode[l];
  if (j < 0 || j > 256) return 0;
  // The length sits in the high byte and is at least 1, so a found code never packs to 0.
  return static_cast<uint16_t>((l << 8) | (x.huffval[j] & 0xFF));
}

// True when the bit-wise decoder reads past the first kHuffLookBits bits
// `bits` without finding a code in them.
bool FirstBitsUnresolved(const Dhuff& d, int bits) {
  int code = (bits >> (kHuffLookBits - 1)) & 1;
  for (int l = 1; l < kHuffLookBits; ++l) {
    if (code <= d.maxcode[l]) return false;
    code = 2 * code + ((bits >> (kHuffLookBits - 1 - l)) & 1);
  }
  // The last step compares without extending; true means the code is longer than kHuffLookBits
  // rather than refused.
  return code > d.maxcode[kHuffLookBits];
}

// The AC coefficient entry of the first kHuffCoefficientBits bits of `bits`.
int32_t CoefficientEntry(const Dhuff& d, const Xhuff& x, int bits) {
  // A code the first kHuffLookBits bits decode (or refuse) is decoded the
  // same from more bits: the look-up table has it.
  const int first = bits >> (kHuffCoefficientBits - kHuffLookBits);
  int look = d.look[first];
  // A zero look entry means either a refused code or a longer one; only the longer kind is decoded
  // again from all 12 bits.
  if (!look && FirstBitsUnresolved(d, first)) look = LookEntry(d, x, bits, kHuffCoefficientBits);
  if (!look) return 0;
  // The low nibble of the run/size symbol is the count of additional bits that follow the code.
  const int length = look >> 8, rs = look & 0xFF, size = rs & 15;
  int32_t entry = length | rs << 8;
  // A coefficient is stored only when the code and its additional bits both fit in the 12 bits;
  // size 0 symbols carry none.
  if (size != 0 && length + size <= kHuffCoefficientBits) {
    const int extra = (bits >> (kHuffCoefficientBits - length - size)) & ((1 << size) - 1);
    // A value below 2^(size-1) is negative. With size 3, bits 010 give 2 - 8 + 1 = -5, while bits
    // 110 give 6.
    const int value = extra < (1 << (size - 1)) ? extra - (1 << size) + 1 : extra;
    // Bit 16 marks the coefficient as present; going through unsigned lets a negative value shift
    // into bits 16..31.
    entry |= 16 | static_cast<int32_t>(static_cast<uint32_t>(value) << 16);
  }
  return entry;
}

// Sets valptr (index of the length's first symbol), mincode and maxcode from the canonical codes.
// Lengths with no codes get maxcode -1, so every code extends past them, and ml ends as the
// longest used length.
void BuildDhuff() {
  Dhuff& d = *CurrentDhuff;
  const Xhuff& x = *CurrentXhuff;
  d.ml = 1;
  int p = 0;
  for (int l = 1; l <= 16; ++l) {
    if (x.bits[l] != 0) {
      d.valptr[l] = p;
      d.mincode[l] = Huff_Code[p];
      p += x.bits[l];
      d.maxcode[l] = Huff_Code[p - 1];
      d.ml = l;
    } else {
      d.maxcode[l] = -1;
    }
  }
  // With no code at all every bit string is refused.
  if (p == 0) d.maxcode[d.ml] = -1;
  // Turns the longest length's maxcode into an exclusive bound, which the decoders test with >=.
  d.maxcode[d.ml]++;
  // The quick tables now describe an older table; Select rebuilds them the next time this table is
  // chosen.
  d.ready = false;
  if (JpegTraceLevel > 3) {
    for (int l = 1; l <= 16; ++l)
      JpegTraceMessage("BuildDhuff() --> Length %d  MaxCode %d  MinCode %d  ValPtr %d", l, d.maxcode[l],
                       d.mincode[l], d.valptr[l]);
  }
}

void TableCut() {
  JPEG_WHERE(JpegErrorMessage, "ReadHuffman");
  JpegErrorMessage("Huffman table cut off by the end of the stream.");
  CodecError = 2;
}

// Makes the three tables current and, for a decoder table not yet ready, fills all 512 look
// entries and then all 4096 coefficient entries. The order matters because CoefficientEntry reads
// `look`.
void Select(Dhuff* d, Xhuff* x, Ehuff* e) {
  CurrentDhuff = d;
  CurrentXhuff = x;
  CurrentEhuff = e;
  if (d && x && !d->ready) {
    for (int bits = 0; bits < (1 << kHuffLookBits); ++bits) d->look[bits] = LookEntry(*d, *x, bits);
    for (int bits = 0; bits < (1 << kHuffCoefficientBits); ++bits) d->coefficient[bits] = CoefficientEntry(*d, *x, bits);
    d->ready = true;
  }
}

}  // namespace

// Each thread has its own current tables, set by Make* and Select.
constinit thread_local Xhuff* CurrentXhuff = nullptr;
constinit thread_local Dhuff* CurrentDhuff = nullptr;
constinit thread_local Ehuff* CurrentEhuff = nullptr;

namespace {

// A zeroed table kept by the decode's store.
template <typename T>
T* MakeTable(std::vector<std::unique_ptr<T>>& store) {
  auto table = std::make_unique<T>();
  // Zeroing leaves `ready` false and every count 0.
  std::memset(table.get(), 0, sizeof(T));
  store.push_back(std::move(table));
  // The store owns the table; the returned pointer lives as long as the store does.
  return store.back().get();
}

}  // namespace

// Allocates a zeroed table in the current store and makes it current; CurrentStore must be set.
int MakeXhuff() {
  CurrentXhuff = MakeTable(CurrentStore->xhuff);
  return 0;
}

int MakeDhuff() {
  CurrentDhuff = MakeTable(CurrentStore->dhuff);
  return 0;
}

// Reads the sixteen counts and then the symbols into the current Xhuff and derives the current
// Dhuff from them. On a cut-off stream or too many codes it sets CodecError and returns before the
// Dhuff is rebuilt.
void ReadHuffman() {
  Xhuff& x = *CurrentXhuff;
  int total = 0;
  for (int l = 1; l <= 16; ++l) {
    const int count = StreamGetByte();
    if (count < 0) return TableCut();
    x.bits[l] = count;
    total += count;
  }
  if (JpegTraceLevel > 3) JpegTraceMessage("ReadHuffman() --> number of codes:%d", total);
  // The limit keeps the symbol loop and the scratch arrays within their sizes.
  if (total > 256) {
    JPEG_WHERE(JpegErrorMessage, "ReadHuffman");
    JpegErrorMessage("Huffman table of %d codes is damaged.", total);
    CodecError = 2;
    return;
  }
  for (int i = 0; i < total; ++i) {
    const int value = StreamGetByte();
    if (value < 0) return TableCut();
    x.huffval[i] = value;
  }
  SizeTable();
  CodeTable();
  BuildDhuff();
}

void UseACHuffman(int table) {
  // Keeps the index within the 16 table slots.
  table &= 15;
  Select(CurrentImage->ACDhuff[table], CurrentImage->ACXhuff[table], CurrentImage->ACEhuff[table]);
  // A warning only when neither a decoder nor an encoder table exists; the null pointers have
  // already been made current.
  if (!CurrentDhuff && !CurrentEhuff) {
    JPEG_WHERE(JpegWarningMessage, "MakeDhuff");
    JpegWarningMessage("Reference to nonexistent table %d.", table);
  }
}

void UseDCHuffman(int table) {
  table &= 15;
  Select(CurrentImage->DCDhuff[table], CurrentImage->DCXhuff[table], CurrentImage->DCEhuff[table]);
  if (!CurrentDhuff && !CurrentEhuff) {
    JPEG_WHERE(JpegWarningMessage, "UseDCHuffman");
    JpegWarningMessage("Reference to nonexistent table %d.", table);
  }
}

// When a scan names DC table 1 but only decoder table 0 exists, with no encoder table for either,
// table 0 is used and *ge_flag is set to 1 to tell the caller. Otherwise the flag is 0 and the
// named table is used.
void UseDCHuffmanCheckingGEMSBug(int table, int* ge_flag) {
  const JpegImage& image = *CurrentImage;
  if (table == 1 && !image.DCDhuff[1] && !image.DCEhuff[1] && image.DCDhuff[0] && !image.DCEhuff[0]) {
    *ge_flag = 1;
    UseDCHuffman(0);
    JpegTraceMessage("GE table selection bug detected - assuming predictor bug also");
    JpegWarningMessage("GE JPEG bug detected.");
    return;
  }
  *ge_flag = 0;
  UseDCHuffman(table);
}

// Returns the next symbol, or 0 with CodecError set. Tracing above level 1 skips the quick path,
// so the bit-wise walk is traced.
int DecodeHuffman() {
  const Dhuff* d = CurrentDhuff;
  if (!d) {
    JPEG_WHERE(JpegErrorMessage, "DecodeHuffman");
    JpegErrorMessage("Unreferenced decoder Huffman table.");
    CodecError = 2;
    return 0;
  }
  if (JpegTraceLevel <= 1 && d->ready) {
    // FillBits fetches only plain data bytes, so fewer than 9 bits may be buffered near a marker;
    // then GetBit decodes bit by bit.
    if (BitCount < kHuffLookBits) FillBits();
    if (BitCount >= kHuffLookBits) {
      const int entry = d->look[ShowBits(kHuffLookBits)];
      if (entry) {
        // Consumes only the code's own bits; the bits after it stay buffered.
        BitCount -= entry >> 8;
        return entry & 0xFF;
      }
    }
  }
  // Extends the code one bit at a time until it is within its length's maxcode. With codes 00,
  // 010, 011, the bits 011 give 0 > -1, then 1 > maxcode[2]=0, then 3 <= 4, so j = 1 + 3 - 2 = 2,
  // the third symbol.
  int code = GetBit();
  int l = 1;
  while (code > d->maxcode[l] && l < 16) {
    if (CodecError) return 0;
    code = 2 * code + GetBit();
    ++l;
    if (JpegTraceLevel > 1)
      JpegTraceMessage("DecodeHuffman() --> CurrentCode=%4d Length=%4d Dhuff->Maxcode=%4d", code, l, d->maxcode[l]);
  }
  if (CodecError) return 0;
  const int j = d->valptr[l] + code - d->mincode[l];
  // Refuses a code past the last one, a code outside its length's range, or an index outside
  // huffval.
  if (code >= d->maxcode[d->ml] || code > d->maxcode[l] || j < 0 || j > 256) {
    JpegWarningMessage("Huffman read error: l=%d code=%d (max=%d) (ml=%d)", l, code, d->maxcode[d->ml], d->ml);
    CodecError = 2;
    return 0;
  }
  const int value = CurrentXhuff ? CurrentXhuff->huffval[j] : 0;
  if (JpegTraceLevel > 1) JpegTraceMessage("DecodeHuffman() --> HuffmanDecoded code:%4d  value:%4d", code, value);
  return value;
}

// Traces the current tables: the counts per length, all 256 symbol slots in 16 rows, then the
// decoder limits. Each pointer is shown cut to 32 bits.
void PrintHuffman() {
  if (CurrentXhuff) {
    const Xhuff& x = *CurrentXhuff;
    JpegTraceMessage("PrintHuffman() --> Xhuff ID: 0x%08x ---",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(CurrentXhuff)));
    JpegTraceMessage("Bits length     1    2    3    4    5    6    7    8    9   10   11   12   13   14   15   16");
    JpegTraceMessage("Bits number  %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d", x.bits[1],
                     x.bits[2], x.bits[3], x.bits[4], x.bits[5], x.bits[6], x.bits[7], x.bits[8], x.bits[9],
                     x.bits[10], x.bits[11], x.bits[12], x.bits[13], x.bits[14], x.bits[15], x.bits[16]);
    JpegTraceMessage("PrintHuffman() --> Huffval table (16x16)");
    for (int r = 0; r < 16; ++r) {
      char line[128];
      int n = 0;
      for (int c = 0; c < 16; ++c)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "0x%02x ", x.huffval[r * 16 + c] & 0xFF);
      JpegTraceMessage("%s", line);
    }
  }
  if (CurrentDhuff) {
    const Dhuff& d = *CurrentDhuff;
    JpegTraceMessage("PrintHuffman() --> Dhuff ID: 0x%08x ---",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(CurrentDhuff)));
    JpegTraceMessage("MaxLength: %d", d.ml);
    const int* rows[3] = {d.maxcode, d.mincode, d.valptr};
    const char* names[3] = {"MaxCode", "MinCode", "ValPtr"};
    for (int k = 0; k < 3; ++k) {
      char line[256];
      int n = std::snprintf(line, sizeof line, "%s", names[k]);
      for (int l = 1; l <= 16; ++l)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %4d", rows[k][l]);
      JpegTraceMessage("%s", line);
    }
  }
}
