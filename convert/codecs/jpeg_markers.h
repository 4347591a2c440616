// Marker analysis of JPEG and JPEG-2000 code streams held in memory: the
// picture's size, bits and planes for the image record, and a storage code
// naming the decoder that can take the stream. The JPEG segment readers also
// load the tables of the lossless decoder (convert/codecs/jpeg_lossless.h)
// into the state its caller gives them: each walk and each decode has its
// own, so that streams are read side by side on several threads.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Storage codes returned by JPEG_Analyse_Header (its low byte).
enum JPEG_Storage_Code : int {
  JPEG_STORE_FAILED = 0x00,
  JPEG_STORE_LOSSLESS = 0x81,    // SOF3, one or two planes: the lossless decoder
  JPEG_STORE_DCT_GREY = 0x82,    // DCT process, one plane: the JPEG codec
  JPEG_STORE_JPEG_LS = 0x83,     // never given by the walk
  JPEG_STORE_JPEG2000 = 0x84,    // SOC
  JPEG_STORE_ARITHMETIC = 0x85,  // arithmetic coding: not decodable
  JPEG_STORE_COLOUR = 0x86,      // several planes (three or more when lossless)
};

// One Huffman destination of the lossless decoder. Both table classes share
// the slot; `defined` tells which classes were loaded. `fast` maps the next 9
// bits of the stream to (code length << 8 | value) for codes of 9 bits or
// less, 0 for longer codes.
struct JPEG_Huffman_Table {
  uint8_t defined[2];
  uint8_t bits[17];
  uint8_t huffval[256];
  int32_t min_code[17];
  int32_t max_code[18];
  int32_t val_ptr[17];
  uint16_t fast[512];
};

// The lossless decoder's tables, restart interval, frame and scan headers
// and GE predictor flag, as the segment readers leave them: one per walk or
// decode.
struct JPEG_Lossless_State {
  JPEG_Huffman_Table huffman[4];
  int32_t restart_interval;
  int32_t precision;
  int32_t width;
  int32_t height;
  int32_t Nf;
  int32_t Frame_Id[4];
  int32_t Frame_H[4];
  int32_t Frame_V[4];
  int32_t Frame_Tq[4];
  int32_t Hmax;
  int32_t Vmax;
  int32_t Scan_Ns;
  int32_t Scan_Cs[4];
  int32_t Scan_Td[4];
  int32_t Scan_Ta[4];
  int32_t Scan_Ss;
  int32_t Scan_Se;
  int32_t Scan_Ah;
  int32_t Scan_Al;
  uint8_t ge_predictor;
};

// Walks the markers of `length` bytes of a JPEG or JPEG-2000 stream, fills the
// record's x, y, planes, bits and sign (and its image comment) from them and
// returns the storage code (0 when a segment reader failed). The tables the
// walk loads go to `tables` when given (reset first), else to its own.
int JPEG_Analyse_Header(const uint8_t* data, int32_t length, Image_Header* ima,
                        JPEG_Lossless_State* tables = nullptr);

// Offset from `data` of the code stream of a JP2 file (the contents of its
// "jp2c" box), or 0.
int32_t JPG2K_Box(const uint8_t* data, int32_t length, Image_Header* ima);

// The channels that a JP2 file makes of its code stream through a palette
// (pclr) and its component mapping (cmap), as the decoder applies them: the
// boxes of the header box, or of the file's level between the header box and
// the code stream. The bits of the widest channel go to *bits (a channel
// mapped straight to a component takes `stream_bits`); 0, *bits untouched,
// when the file has no palette and mapping.
int32_t JPG2K_Palette(const uint8_t* data, int32_t length, int32_t stream_bits, int32_t* bits);

// The component count (Csiz) of a code stream that begins with SOC and SIZ;
// 0 for any other.
int32_t JPG2K_Stream_Components(const uint8_t* stream, int32_t length);

// The bits of the widest of the first `components` components of a code
// stream that begins with SOC and SIZ; 0 for any other.
int32_t JPG2K_Stream_Bits(const uint8_t* stream, int32_t length, int32_t components);

// Segment readers. `segment` points at the segment's length field and
// `avail` bytes follow it in the stream; a segment whose length or fields run
// past them is refused. Each returns the segment length, or 0 (refused). The
// JPEG readers load what they read into `ll`.
int32_t JPG2K_Vald_SIZ(const uint8_t* segment, int32_t avail, int32_t* width, int32_t* height, int32_t* planes,
                       int32_t* precision, int32_t* sign);
int32_t JPG2K_Vald_COD(const uint8_t* segment, int32_t avail);
int32_t JPG2K_Vald_COC(const uint8_t* segment, int32_t avail, int32_t components);
// Bytes to skip to the end of the tile-part, or 0.
int32_t JPG2K_Vald_SOT(const uint8_t* segment, int32_t avail);
int32_t JPEG_Vald_DHT(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail);
int32_t JPEG_Vald_DRI(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail);
int32_t JPEG_Vald_SOF(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail, int32_t* width, int32_t* height,
                      int32_t* components, int32_t* precision);
// `predictor`, when given, receives the scan's Ss.
int32_t JPEG_Vald_SOS(JPEG_Lossless_State& ll, const uint8_t* segment, int32_t avail, int32_t* predictor);

// Clears the restart interval, the Huffman destinations and the frame components.
void JPEG_Lossless_Reset(JPEG_Lossless_State& ll);

// The walks' steps over a stream of `length` bytes: the next marker from
// *at on (bytes other than 0xFF, stuffed 0xFF 0x00 and fill bytes passed),
// with *at moved past it, or 0 at the end of the data; the offset after the
// segment whose length field is at `at`; and a segment's text, at most 128
// bytes, ended by a zero, from `skip` bytes behind the length field.
int JPEG_Next_Marker(const uint8_t* data, int32_t length, int32_t* at);
int32_t JPEG_Skip_Segment(const uint8_t* data, int32_t length, int32_t at);
void JPEG_Segment_Text(const uint8_t* segment, int32_t avail, char (&text)[129], int32_t skip = 0);

// The display name of a marker, as the walks trace it.
const char* JPEG_Marker_Name(int marker);
