// Inflate: one gzip member held in memory (gzip framing around deflate
// data) unpacked into a new buffer. Huffman trees are linked nodes.
#pragma once

#include <cstddef>
#include <cstdint>

// One node of a Huffman tree: an inner node has symbol -1.
struct GZIP_Node {
  int symbol;
  GZIP_Node* zero;
  GZIP_Node* one;
};

// A run of symbols sharing one code length: the run ends at `last`, and
// begins after the previous range's last symbol (the first range at 0).
struct GZIP_Range {
  int last;
  int length;
};

// Bits of the input, least significant first. `pos` is the index of the
// byte under the mask; `ended` is set once a bit past the input was asked for.
struct GZIP_Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  uint8_t mask;
  bool ended;
};

// Output bytes decoded so far: `size` in use out of `capacity`.
struct GZIP_Output {
  uint8_t* data;
  size_t size;
  size_t capacity;
};

// A new buffer with the decoded bytes of a gzip member (their count in
// `out_length`), or none: header errors go to standard error, decoding
// errors through the message function.
uint8_t* GZIP_Decompress(const uint8_t* data, int32_t length, int32_t* out_length);
// The same over raw deflate data.
uint8_t* GZIP_Inflate(const uint8_t* data, int32_t length, int32_t* out_length);

uint32_t GZIP_Bits_Lsb(GZIP_Reader* reader, int count);
uint32_t GZIP_Bits_Msb(GZIP_Reader* reader, int count);

GZIP_Node* GZIP_New_Node();
int GZIP_Build_Tree(GZIP_Node* root, int range_count, const GZIP_Range* ranges);
int GZIP_Fixed_Tree(GZIP_Node* root);
int GZIP_Dynamic_Trees(GZIP_Reader* reader, GZIP_Node* literals_root, GZIP_Node* distances_root);
int GZIP_Stored_Block(GZIP_Output* output, GZIP_Reader* reader);
// Output count after the block; a block cut short by bad or missing data
// returns it too.
int64_t GZIP_Huffman_Block(GZIP_Output* output, GZIP_Reader* reader, GZIP_Node* literals_root,
                           GZIP_Node* distances_root);
void GZIP_Free_Tree(GZIP_Node* root);
