// TIFF family: the program's own directory walk (recognition, the raw
// directory dump, the uncompressed reader and the picture-kind tags), the
// header reader on the TIFF library, and what they share.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <vector>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"
#include "util/swab.h"

// Field types of directory entries: 13 rows indexed by the type code, names
// padded to 10 characters. Type 0 counts one byte a value.
struct TIFF_Type_Name {
  const char* name;
  uint32_t size;
};
extern const TIFF_Type_Name TIFF_Type_Names[13];
constexpr int kTiffTypeCount = 13;

// The tags of the private ultrasound directories.
constexpr uint16_t kTiffTagDSR = 33799;
constexpr uint16_t kTiffTagDEFF = 33858;

// One entry of a directory as the walk hands it over: `value` holds the
// value's `length` bytes (in the entry itself when at most 4 bytes), none
// for a type outside the table.
struct Tiff_Entry {
  int index;
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t field;  // the entry's last four bytes as a number
  const uint8_t* value;
  uint32_t length;
};

// How a walk ended.
enum Tiff_Walk_End : uint8_t {
  TIFF_WALK_DONE,          // the chain ended (next offset 0, or back to a directory seen)
  TIFF_WALK_STOPPED,       // the entry visitor stopped it
  TIFF_WALK_IFD_OUTSIDE,   // a directory starts beyond the input (traced)
  TIFF_WALK_DIR_OUTSIDE,   // a directory's entries reach beyond the input (traced)
  TIFF_WALK_NOT_TIFF,      // the first four bytes are not a TIFF header (no message)
  TIFF_WALK_FAILED,        // a seek, read or allocation failure (reported)
};

// What the entry visitor asks for next.
enum Tiff_Visit : uint8_t {
  TIFF_VISIT_NEXT,     // the next entry
  TIFF_VISIT_STOP,     // end the walk at once
  TIFF_VISIT_PRIVATE,  // leave this directory for the private directory at the entry's value
};

struct Tiff_Walker {
  // Kind of the per-directory line and whether it is the blue report form
  // ("TIFF: dir at %08x has %d entries") or the plain trace
  // ("TIFF dir nb entries: %d").
  uint32_t dir_kind = 15;
  bool dir_report = false;
  // Called at the start of each directory with its offset and entry count;
  // false stops the walk (TIFF_WALK_STOPPED).
  std::function<bool(uint32_t offset, uint32_t entries)> on_dir;
  std::function<Tiff_Visit(const Tiff_Entry&)> on_entry;
  // Called after the last entry of each directory; false stops the walk.
  std::function<bool(uint32_t offset)> on_dir_end;
};

// Reads the header of an open input and walks its directory chain, entry by
// entry. The byte-order mode (0 "II", 1 "MM") goes through `mode`. A chain
// that comes back to a directory already read ends there.
Tiff_Walk_End Tiff_Walk(HWND owner, Reader_Input& in, const Tiff_Walker& walker, Swab_Mode* mode);

// The values of an entry as 32-bit integers (byte and short unsigned, long as
// its 32 bits, s-byte, s-short and s-long signed); none for other types. A new
// array (malloc) of `count` values that the caller releases.
int32_t* TIFF_Get_Value_Int(Swab_Mode mode, uint16_t tag, uint16_t type, uint32_t count, const uint8_t* value);
// The same, naming `var` of `source` in an allocation failure.
int32_t* Tiff_Value_Ints(Swab_Mode mode, uint16_t type, uint32_t count, const uint8_t* value, const char* var,
                         const char* source);
// Text of the values for the dumps, in one buffer that each call overwrites.
const char* TIFF_Value_To_Text(Swab_Mode mode, uint16_t tag, uint16_t type, uint32_t count, const uint8_t* value);
// The raw directory chain listed at the report kind; 1 when the listing
// reached the end of the chain or stopped at directory data outside the input.
int Tiff_Stool_Header(HWND owner, Image_Header* ima);
// The dump line of one entry, at the given kind.
void Tiff_Entry_Line(HWND owner, uint32_t kind, Swab_Mode mode, const Tiff_Entry& e);

// The TIFF library's warning and error handlers, installed at start.
void TIFF_Warning_Handler(const char* module, const char* format, va_list args);
void TIFF_Error_Handler(const char* module, const char* format, va_list args);

// The header reader's second stage: the tags of the library's current
// directory into the record.
int TIFF_Read_Header_2(HWND owner, Image_Header* ima);
// The picture kind's tags read by the program's own walk.
int TIFF_Read_IFD(HWND owner, Image_Header* ima);
int TIFF_Read_IFD_Tags(HWND owner, Image_Header* ima, Swab_Mode mode, uint16_t tag, uint16_t type, uint32_t count,
                       const uint8_t* value);
char* TIFF_IFD_Value_Text(Swab_Mode mode, uint16_t tag, uint16_t type, uint32_t count, const uint8_t* value);
float* TIFF_IFD_Value_Float(Swab_Mode mode, uint16_t tag, uint16_t type, uint32_t count, const uint8_t* value);
int32_t* TIFF_IFD_Value_Int(Swab_Mode mode, uint16_t tag, uint16_t type, uint32_t count, const uint8_t* value);

// The storage of an uncompressed record: its strip (or tile) table, n then
// the file offset and byte count of each of the n blocks, followed by how
// the samples lie in those blocks, as the record's directory gives it.
struct Tiff_Block_Layout {
  int32_t bits = 1;           // BitsPerSample
  int32_t samples = 1;        // SamplesPerPixel
  int32_t planar = 1;         // PlanarConfiguration: 1 samples together, 2 planes apart
  int32_t tile_width = 0;     // 0: strips
  int32_t tile_length = 0;
  int32_t fill_order = 1;     // 2: the bits of every stored byte in reverse order
  int32_t sample_format = 1;  // 1 unsigned, 2 signed, 3 floating point
  int32_t big_endian = 0;     // samples wider than a byte in "MM" order
};
constexpr size_t kTiffLayoutInts = sizeof(Tiff_Block_Layout) / sizeof(int32_t);
// Integers of a table of n blocks with its layout.
inline size_t Tiff_Table_Ints(int32_t n) { return 2 * static_cast<size_t>(n) + 1 + kTiffLayoutInts; }
Tiff_Block_Layout Tiff_Layout_Get(const int32_t* table);
void Tiff_Layout_Set(int32_t* table, const Tiff_Block_Layout& layout);

// The record's three palettes from a ColorMap of `count` values (the red
// entries, then the green, then the blue), padded with black to the 2^bits
// entries the samples can index. A map of at least 256 entries that is the
// grey ramp (entry k = k x 256 in all three) makes the record MONOCHROME2
// without palettes instead. False after a reported allocation failure.
bool TIFF_Set_Color_Map(HWND owner, Image_Header* ima, const int32_t* values, uint32_t count);

// Image and series numbers from a file name: the last run of digits gives the
// image number, the run before it the series number.
void TIFF_Numbers_From_Name(const char* name, uint32_t* image_num, uint32_t* series_num);

// Makes the handle's current directory the picture itself when the first
// directory holds a reduced-resolution copy or a mask: the first directory
// that is neither (the first one again when there is none).
typedef struct tiff TIFF;
void Tiff_Main_Directory(TIFF* tif);

// The directories of a document's pages read as the images of one record:
// the current directory (the main page) first, then, in the file's order,
// every other directory that is neither a reduced-resolution copy nor a mask
// and has the main page's size and samples (width, length, samples a pixel,
// bits, sample format, photometric kind, compression), at most `most` in all. The handle's
// current directory is the main page again afterwards.
std::vector<uint32_t> Tiff_Page_Directories(TIFF* tif, size_t most);
// Whether the current directory holds bilevel samples in a fax coding
// (CCITT modified Huffman, T.4 or T.6), which may code far beyond 2048:1.
bool Tiff_Fax_Coded(TIFF* tif);
// Makes directory `k` the handle's current one, reading forward from the
// current one when `k` comes after it (a walk over a document's pages reads
// each directory once), with the library's messages off; false when it
// cannot be read.
bool Tiff_Page_Directory_Set(TIFF* tif, uint32_t k);
// Directories the two page walks above have read, on this thread, since it
// started (a directory the library finds again from the first counts each
// directory it passes): what a document's pages cost, whatever the machine.
uint64_t Tiff_Page_Directories_Read();

// The spool file that stands for a record's memory stream while the TIFF
// library reads it; empty when the record has none.
const char* TIFF_Spool_Path(const Image_Header* ima);

// Millimetres per inch, and inches per centimetre.
constexpr float kTiffMmPerInch = 25.3998f;
constexpr float kTiffInchPerCm = 0.3937039f;
