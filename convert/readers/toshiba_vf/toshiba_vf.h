// Toshiba VF files: the block map of a whole-file buffer, the patient
// database of the parent folder, the reader state and the image records.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"
#include "util/swab.h"
#include "util/vect.h"

enum VF_Block_Kind : uint32_t { VF_FREE = 0, VF_VF = 1, VF_AA = 2, VF_IMAGE = 3, VF_HANDED = 4 };

struct VF_Block {
  uint8_t used;
  uint32_t kind;  // VF_Block_Kind x 65536
  int32_t offset;
  int32_t size;
  int32_t code;
  int32_t nb_child;
  uint8_t* block_data;
  VF_Block* prev;
  VF_Block* next;
};

// The state of one file's reading, and what the reader keeps between files.
struct Toshiba_VF_State {
  const uint8_t* data = nullptr;
  int32_t data_size = 0;
  VF_Block* block_list = nullptr;
  int nb_block = 0;
  uint32_t nb_vf_kind[256] = {};
  uint8_t inline_images = 1;

  int nb_ima = 0;
  uint16_t nb_ima_block = 0;
  int series_number = 1;
  int image_number = 1;
  Vect dir_x, dir_y, dir_z, slice_point;
  int size_x = 0, size_y = 0;
  float fov_x = 0, fov_y = 0, thickness = 0, image_pos = 0;
  int32_t series_seconds = 0;
  char series_desc_text[1024] = {};
  char series_comment_text[1024] = {};
  int ext_number = 0;
  char ext_path[4096] = {};
  int64_t ext_size = 0;
  uint8_t ext_mode = 0;
  uint8_t stream_warned = 0;
  int size_tags_seen = 0;  // tag-103 entries since the last block banner
};
extern Toshiba_VF_State Toshiba_VF;

// Puts every per-file value of the state back to its start value.
void Toshiba_VF_Reset_File_State();

// Block map of Toshiba_VF.data.
int Toshiba_VF_Step_1(Swab_Mode swap, int32_t file_size);
int Toshiba_VF_Add_Block_VF(Swab_Mode swap, int32_t p);
int Toshiba_VF_Add_Block_AA(Swab_Mode swap, int32_t p);
int Toshiba_VF_Add_Block_Free(int32_t start, int32_t end);
VF_Block* Toshiba_VF_Find_Block(Image_Header_List list, int32_t offset);
void Toshiba_VF_Stool_List(const char* prefix, uint32_t kind);
// Dump of one VF block: its offsets, ids and tagged values.
void Stool_VF(Swab_Mode swap, const VF_Block* node, const char* prefix, uint32_t kind);
// Dumps of an AA block (its used entries) and of any block in hexadecimal.
void Stool_01000719(Swab_Mode swap, const VF_Block* node, const char* prefix, uint32_t kind);
void Stool_Unknown(Swab_Mode swap, const VF_Block* node, const char* prefix, uint32_t kind);
// Releases every node; the number released.
int Toshiba_VF_Free_Blocks();

// Patient database: 1 when the image's record was found and applied.
int Toshiba_VF_Read_db_A(HWND owner, Reader_Input& db, Image_Header* ima);

// Image records.
int Toshiba_VF_Add_Image(Image_Header_List* list, int32_t offset, int32_t size);
int Toshiba_VF_Add_Stretch_Image(Swab_Mode swap, Image_Header_List* list, int32_t start, int32_t size);
int Toshiba_VF_Guess_Width(Swab_Mode swap, HWND owner, const uint8_t* samples, int32_t bytes);
int Toshiba_VF_Height(int samples, int width);

// Block analysis; deeper links than this are not followed.
constexpr int TOSHIBA_VF_MAX_DEPTH = 64;
int Step_3_Analyse_VF(Swab_Mode swap, Image_Header_List* list, VF_Block* node, int depth);
