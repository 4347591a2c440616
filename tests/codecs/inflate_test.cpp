// Inflate: members compressed by zlib and by the gzip program decode byte for
// byte; hand-made members cover the header fields, each block type and the
// damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "convert/codecs/gzip_inflate.h"
#include "fixtures/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Deflate with gzip framing (windowBits 31) at the given level and strategy.
Bytes Zlib_Gzip(const Bytes& in, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 31, 8, strategy), Z_OK);
  // deflateBound gives the most the whole member can need, and the 64 spare bytes add room, so one
  // Z_FINISH call can end the stream. With a short buffer, deflate would stop without Z_STREAM_END
  // and the expectation would fail.
  Bytes out(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = (uInt)in.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out is the member's length in bytes, wrapper included, so the vector is cut to exactly
  // the member.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Decodes a member; the output as a vector, `ok` false when none came back.
Bytes Decode(const Bytes& member, bool* ok = nullptr) {
  int32_t n = -1;
  // The result buffer is released with free here, and its length comes back through n. A null
  // result leaves the vector empty, so callers that must tell no output from empty output pass ok.
  uint8_t* out = GZIP_Decompress(member.data(), (int32_t)member.size(), &n);
  if (ok) *ok = out != nullptr;
  Bytes r;
  if (out) r.assign(out, out + n);
  free(out);
  return r;
}

// Bits least significant first, as deflate packs them.
struct Bit_Writer {
  Bytes bytes;
  // Starts at 8 so the first bit opens a new byte; each later bit goes into the lowest free bit of
  // the last byte. Example: Bits(1, 1) then Bits(1, 2) leave the single byte 0b011.
  int used = 8;
  void Bits(uint32_t value, int count) {
    for (int k = 0; k < count; ++k) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((value >> k) & 1) bytes.back() |= (uint8_t)(1 << used);
      ++used;
    }
  }
  // A Huffman code, its top bit first.
  void Code(uint32_t code, int length) {
    // Deflate packs Huffman codes from their most significant bit, unlike its other fields, so
    // each bit is sent alone from the top down; Code(2, 5) writes 0, 0, 0, 1, 0.
    for (int k = length - 1; k >= 0; --k) Bits((code >> k) & 1, 1);
  }
};

// A gzip header with the given flags and optional fields.
Bytes Header(uint8_t flags, const Bytes& extra = {}, const std::string& name = "", const std::string& comment = "") {
  // Fixed part: magic 1F 8B, method 8 (deflate), the flags, four zero time bytes, zero extra flags
  // and an OS byte. Optional fields follow in gzip order: extra, name, comment, header CRC.
  Bytes h = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
  if (flags & 0x04) {
    // XLEN, the extra field's length, little-endian in two bytes.
    h.push_back((uint8_t)extra.size());
    h.push_back((uint8_t)(extra.size() >> 8));
    h.insert(h.end(), extra.begin(), extra.end());
  }
  // The name and comment are copied with their terminating zero byte, which is how the decoder
  // finds their end.
  if (flags & 0x08) h.insert(h.end(), name.c_str(), name.c_str() + name.size() + 1);
  if (flags & 0x10) h.insert(h.end(), comment.c_str(), comment.c_str() + comment.size() + 1);
  // Two bytes in the header-CRC slot; OptionalHeaderFieldsAreSkipped expects decoding to go on
  // past them.
  if (flags & 0x02) h.insert(h.end(), {0xAB, 0xCD});
  return h;
}

// First byte: BFINAL in bit 0, BTYPE 00, and zero bits for the padding to a byte boundary that a
// stored block needs. Then LEN and its complement NLEN, each little-endian, then the data. LEN is
// 16 bits, so data must stay under 65536 bytes; 300 bytes give 2C 01 D3 FE.
Bytes Stored_Block(const Bytes& data, bool final) {
  Bytes b = {(uint8_t)(final ? 1 : 0), (uint8_t)data.size(), (uint8_t)(data.size() >> 8),
             (uint8_t)~data.size(), (uint8_t)(~data.size() >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  // Byte k is (7k + 3) mod 256, so any prefix of a longer pattern equals the shorter pattern; the
  // truncated stored-block case relies on this.
  for (size_t k = 0; k < n; ++k) b[k] = (uint8_t)(k * 7 + 3);
  return b;
}

// Fixed-code writers: literals 0..143 are 8 bits from 0x30, 144..255 9 bits
// from 0x190, 256..279 7 bits from 0, 280..287 8 bits from 0xC0.
void Fixed_Symbol(Bit_Writer& w, int sym) {
  // Example: 'a' (97) is 0x91 in 8 bits, end-of-block 256 is seven zero bits, and length symbol
  // 260 is 0000100.
  if (sym < 144) w.Code(0x30 + sym, 8);
  else if (sym < 256) w.Code(0x190 + sym - 144, 9);
  else if (sym < 280) w.Code(sym - 256, 7);
  else w.Code(0xC0 + sym - 280, 8);
}

// Canonical codes of a list of code lengths.
std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
  int count[16] = {}, next[16] = {};
  // Per-length counts. count[0] is cleared because unused symbols take no code and must not shift
  // the others.
  for (int l : lengths) ++count[l];
  count[0] = 0;
  // First code of each length, built as deflate builds its canonical codes: the previous length's
  // first code plus its count, shifted left once.
  for (int l = 1, code = 0; l < 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// A dynamic block header whose code lengths are written one by one, each
// 0..15 with a 4-bit code-length code.
void Dynamic_Header(Bit_Writer& w, const std::vector<int>& lit, const std::vector<int>& dist, bool final) {
  w.Bits(final, 1);
  w.Bits(2, 2);
  // HLIT and HDIST: lit must hold 257 to 288 lengths and dist 1 to 32, or the subtraction wraps.
  w.Bits((uint32_t)lit.size() - 257, 5);
  w.Bits((uint32_t)dist.size() - 1, 5);
  w.Bits(15, 4);  // all 19 code-length lengths follow
  const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // Symbols 0..15 get length 4 and the repeat codes 16..18 get none. The code-length code is then
  // complete, and each symbol's canonical code is its own 4-bit value, which is why the lengths
  // below are written with Code(l, 4).
  for (int s : order) w.Bits(s < 16 ? 4 : 0, 3);
  for (int l : lit) w.Code((uint32_t)l, 4);
  for (int l : dist) w.Code((uint32_t)l, 4);
}

class Inflate : public Message_Capture {};

TEST_F(Inflate, ZlibMembersRoundTripByteForByte) {
  // Fixed seed, so the inputs are the same on every run.
  std::mt19937 rng(1952);
  // 70000 random bytes exceed the 65535 a stored block can hold, so level 0 must write more than
  // one block for them.
  Bytes random(70000), text;
  for (auto& b : random) b = (uint8_t)rng();
  // Words from a small vocabulary: long matches at many distances.
  const char* words[] = {"pixel ", "frame ", "segment ", "header ", "palette ", "\n"};
  while (text.size() < 120000) {
    const char* w = words[rng() % 6];
    text.insert(text.end(), w, w + strlen(w));
  }
  // Z_FIXED forces fixed-code blocks, Z_HUFFMAN_ONLY literals only, Z_RLE matches at distance 1
  // only, and level 0 stored blocks. Together they reach each block kind the decoder reads.
  struct Case {
    const char* name;
    int level, strategy;
  } cases[] = {{"stored", 0, Z_DEFAULT_STRATEGY}, {"fixed", 6, Z_FIXED},   {"huffman only", 6, Z_HUFFMAN_ONLY},
               {"default", 6, Z_DEFAULT_STRATEGY}, {"best", 9, Z_DEFAULT_STRATEGY}, {"rle", 6, Z_RLE}};
  for (const Case& c : cases) {
    for (const Bytes* data : {&random, &text}) {
      for (size_t n : {(size_t)1, (size_t)300, data->size()}) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(n));
        const Bytes in(data->begin(), data->begin() + (long)n);
        bool ok = false;
        const Bytes out = Decode(Zlib_Gzip(in, c.level, c.strategy), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, in);
      }
    }
  }
}

TEST_F(Inflate, FilesOfTheGzipProgramDecodeWithTheirRecordedName) {
  const char* tmp = getenv("BRANTHOLME_TEST_TMP");
  // Unset, the scratch files go to the current directory.
  const std::string dir = tmp ? tmp : ".";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/inflate_sample_named.txt";
  Bytes content;
  // The numbers k*k mod 977 repeat across the 5000 lines, so gzip finds matches.
  for (int k = 0; k < 5000; ++k) {
    const std::string line = "line " + std::to_string(k * k % 977) + " of the sample\n";
    content.insert(content.end(), line.begin(), line.end());
  }
  std::ofstream(path, std::ios::binary).write((const char*)content.data(), (std::streamsize)content.size());
  for (const char* options : {"-9", "-1", "-n -6"}) {
    SCOPED_TRACE(options);
    const std::string gz = path + ".gz";
    // gzip -c writes the member to stdout, redirected into the .gz file. The single quotes keep
    // each path one shell argument.
    const std::string cmd = std::string("gzip -c ") + options + " '" + path + "' > '" + gz + "' 2>/dev/null";
    // Any failing command, a missing gzip included, skips the rest of the test.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "gzip program missing";
    std::ifstream in(gz, std::ios::binary);
    const Bytes member((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(member.size(), 10u);
    // Every option but -n records the file's name (flag 0x08).
    EXPECT_EQ((member[3] & 0x08) != 0, std::string(options) != "-n -6");
    EXPECT_EQ(Decode(member), content);
    remove(gz.c_str());
  }
  remove(path.c_str());
}

TEST_F(Inflate, OptionalHeaderFieldsAreSkipped) {
  const Bytes data = Pattern(300);
  const Bytes block = Stored_Block(data, true);
  // The extra field 'A','B',4,0,1,2,3,4 is one subfield: two ID bytes, a length of 4 and four data
  // bytes. Flags 0x1E in the "all" case set every optional field.
  struct Case {
    const char* name;
    Bytes header;
  } cases[] = {
      {"none", Header(0)},
      {"extra", Header(0x04, {'A', 'B', 4, 0, 1, 2, 3, 4})},
      {"header crc", Header(0x02)},
      {"name", Header(0x08, {}, "scan.vol")},
      {"comment", Header(0x10, {}, "", "made by hand")},
      {"all", Header(0x1E, {'x', 'y', 0, 0}, "a", "b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every header is followed by the same final stored block, so a misread field shifts the block
    // and changes the output.
    EXPECT_EQ(Decode(Concat(c.header, block)), data);
  }
}

TEST_F(Inflate, FixedBlockCopiesOverlapWhatTheyWrite) {
  Bit_Writer w;
  w.Bits(1, 1);  // final
  w.Bits(1, 2);  // fixed
  for (int c : {'a', 'b', 'c'}) Fixed_Symbol(w, c);
  Fixed_Symbol(w, 260);  // length 6
  w.Code(2, 5);          // distance 3
  Fixed_Symbol(w, 256);
  // Length 6 from distance 3 reads bytes the same copy writes. After abc, the copy yields abc and
  // then the abc it just produced, so the decoder must copy in order, byte by byte.
  const Bytes out = Decode(Concat(Header(0), w.bytes));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabc");
}

TEST_F(Inflate, DynamicBlockOfHandWrittenLengths) {
  // Literals 'a' (2 bits), end (2 bits), length 3 (1 bit); distances 1 and
  // the symbol 30, which has no distance.
  std::vector<int> lit(258, 0), dist(31, 0);
  // With 258 literal/length lengths HLIT is 1, so 257 (length 3, no extra bits) is the last
  // symbol. With 31 distance lengths HDIST is 30, and symbol 30 gets a code although deflate
  // defines distances only for 0..29.
  lit['a'] = 2;
  lit[256] = 2;
  lit[257] = 1;
  dist[0] = 1;
  dist[30] = 1;
  // Canonical codes: 257 → 0, 'a' → 10, 256 → 11; distance 0 → 0, distance 30 → 1.
  const std::vector<uint32_t> lc = Canonical(lit), dc = Canonical(dist);
  for (int bad : {0, 1}) {
    SCOPED_TRACE(bad ? "distance symbol 30" : "distance 1");
    Log().clear();
    Bit_Writer w;
    Dynamic_Header(w, lit, dist, true);
    w.Code(lc['a'], 2);
    w.Code(lc[257], 1);
    w.Code(dc[bad ? 30 : 0], 1);
    w.Code(lc[256], 2);
    const Bytes out = Decode(Concat(Header(0), w.bytes));
    // Distance 1 with length 3 repeats 'a' three times after the literal. The bad distance stops
    // decoding after the first "a".
    EXPECT_EQ(std::string(out.begin(), out.end()), bad ? "a" : "aaaa");
    EXPECT_EQ(Count("GZIP: bad \"dist\" code."), bad);
  }
}

TEST_F(Inflate, DamagedMembersStopInsideTheirInput) {
  struct Case {
    const char* name;
    Bytes member;
    bool has_output;
    Bytes output;
    const char* message;
  };
  std::vector<Case> cases;
  {
    Bit_Writer w;
    w.Bits(1, 1);
    // BTYPE 3 is reserved in deflate.
    w.Bits(3, 2);
    cases.push_back({"block type 3", Concat(Header(0), w.bytes), false, {}, "GZIP: unsupported block type."});
  }
  {
    Bytes b = Stored_Block(Pattern(10), true);
    b[3] ^= 0x01;  // NLEN no longer ~LEN
    cases.push_back({"stored complement", Concat(Header(0), b), false, {}, "does not match its complement"});
  }
  {
    Bytes b = Stored_Block(Pattern(300), true);
    // LEN still says 300 but only 200 data bytes remain. The decoder returns those 200, which
    // equal Pattern(200), together with the message.
    b.resize(b.size() - 100);  // LEN past the input
    cases.push_back({"stored past input", Concat(Header(0), b), true, Pattern(200), "GZIP: Premature end of file."});
  }
  {
    Bytes b = Stored_Block(Pattern(300), true);
    b.resize(5);  // the block's lengths end the input, before any output
    cases.push_back({"stored with no bytes", Concat(Header(0), b), false, {}, "GZIP: Premature end of file."});
  }
  {
    Bit_Writer w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    Fixed_Symbol(w, 'a');
    Fixed_Symbol(w, 257);  // length 3 at distance 2, before the output's start
    w.Code(1, 5);
    Fixed_Symbol(w, 256);
    // Fixed distance code 1 is distance 2, but only one byte has been written; the 'a' already
    // decoded is kept.
    cases.push_back({"distance before start", Concat(Header(0), w.bytes), true, {'a'}, "GZIP: bad \"dist\" code."});
  }
  {
    Bit_Writer w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (int c : {'x', 'y'}) Fixed_Symbol(w, c);
    Fixed_Symbol(w, 286);  // no such length
    // Symbol 286 is fixed code 0xC6 in 8 bits. Symbols 286 and 287 exist in the fixed code but
    // stand for no length.
    cases.push_back({"symbol 286", Concat(Header(0), w.bytes), true, {'x', 'y'}, "GZIP: bad \"node\" code."});
  }
  {
    Bit_Writer w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (int c : {'p', 'q', 'r'}) Fixed_Symbol(w, c);  // no end-of-block
    // The 3 header bits and three 8-bit literals fill 27 of 32 bits. The 5 zero bits left are too
    // few for the 7-bit end-of-block code 0000000, so the input ends mid-symbol.
    cases.push_back({"no end of block", Concat(Header(0), w.bytes), true, {'p', 'q', 'r'}, "GZIP: Premature end of file."});
  }
  {
    // The code-length code holds 0 and 16; the first length is a repeat.
    Bit_Writer w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    // HLIT 0 and HDIST 0 ask for 257 literal/length and 1 distance lengths; HCLEN 0 gives four
    // code-length lengths.
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(0, 4);  // lengths of 16, 17, 18, 0
    // Symbols 16 and 0 get 1 bit each; canonically 0 is code 0 and 16 is code 1.
    for (int l : {1, 0, 0, 1}) w.Bits((uint32_t)l, 3);
    w.Code(1, 1);  // 16
    // Two extra bits of 0: repeat the previous length 3 times, though no length has been read yet.
    w.Bits(0, 2);
    cases.push_back({"repeat first", Concat(Header(0), w.bytes), false, {}, "GZIP: repeat code with no previous length."});
  }
  {
    Bit_Writer w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(0, 4);
    for (int l : {0, 0, 1, 1}) w.Bits((uint32_t)l, 3);  // 0 and 18
    // Symbol 0 is code 0 and 18 is code 1. Each 18 writes 11 + 127 = 138 zeros. Only 257 + 1 = 258
    // lengths are wanted, and the second run would reach 276.
    for (int k = 0; k < 3; ++k) {
      w.Code(1, 1);  // 18: 11 + 127 zeros, three times passes 259 lengths
      w.Bits(127, 7);
    }
    cases.push_back({"repeat past lengths", Concat(Header(0), w.bytes), false, {}, "GZIP: repeat code past the code lengths."});
  }
  // The header with its 2-byte extra field is whole, but no deflate data follows it.
  cases.push_back({"extra with no data", Concat(Header(0x04, {1, 2}), {}), false, {}, "GZIP: Premature end of file."});
  {
    Bytes h = Header(0x04, {1, 2});
    // Byte 10 is XLEN's low byte. 255 asks for far more than the 11 bytes that follow.
    h[10] = 0xFF;  // XLEN far past the input
    cases.push_back({"extra length", Concat(h, Stored_Block(Pattern(4), true)), false, {}, "GZIP: Premature end of file."});
  }
  {
    Bytes h = Header(0x08, {}, "unterminated");
    // Drops the name's terminating zero, so the name runs to the end of the input.
    h.pop_back();
    cases.push_back({"name without end", h, false, {}, "GZIP: Premature end of file."});
  }
  // Nothing is decoded, so no buffer is expected. Message is nullptr, so the log is not examined.
  cases.push_back({"empty member", Concat(Header(0), Stored_Block({}, true)), false, {}, nullptr});
  cases.push_back({"empty last block", Concat(Header(0), Concat(Stored_Block(Pattern(5), false), Stored_Block({}, true))),
                   true, Pattern(5), nullptr});
  // Header only: the first block header is missing.
  cases.push_back({"no blocks", Header(0), false, {}, "GZIP: Premature end of file."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    bool ok = false;
    const Bytes out = Decode(c.member, &ok);
    // has_output separates a null result from a returned buffer, including one cut short by an
    // error.
    EXPECT_EQ(ok, c.has_output);
    EXPECT_EQ(out, c.output);
    if (c.message) {
      EXPECT_EQ(Count(c.message), 1);
    }
  }
}

TEST_F(Inflate, HeadersOfOtherFormatsAreRefused) {
  testing::internal::CaptureStderr();
  // Wrong second magic byte.
  EXPECT_EQ(Decode({0x1F, 0x8C, 8, 0, 0, 0, 0, 0, 0, 3}), Bytes{});
  // Method 7, which is not deflate.
  EXPECT_EQ(Decode({0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3}), Bytes{});
  // A single byte, shorter than any header.
  EXPECT_EQ(Decode({0x1F}), Bytes{});
  const std::string err = testing::internal::GetCapturedStderr();
  // These refusals are written to standard error, one line each, in the order of the calls.
  EXPECT_EQ(err, "Input not in gzip format.\nUnrecognized compression method.\nInput not in gzip format.\n");
}

}  // namespace
