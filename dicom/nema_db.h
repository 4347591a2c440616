// The built-in DICOM data dictionary.
//
// The group tables are text lines, one per element, in the form
//   "(0028,0106) Smallest Image Pixel Value   (US 1) or (SS 1)"
// compiled into the program at build time; the first look-up parses them
// into an index of groups and entries.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct NEMA_db_Entry {
  uint16_t group;          // 'x' digits as 0
  uint16_t element;        // 'x' digits as 0
  uint16_t element_mask;   // 0xF per real digit, 0 per 'x'
  int8_t count;            // VR alternatives, negated when retired; 0 without VR
  char name[81];
  uint16_t VR[3];          // first is "RT" when the line gives none
  int16_t VM[3][2];        // (minimum, maximum); maximum -1 = open ended
  NEMA_db_Entry* next;
};

struct NEMA_db_Group {
  uint16_t group;          // 'x' digits as 0
  uint16_t group_mask;     // 0xFF00 for 50xx and 60xx, else 0xFFFF
  NEMA_db_Group* next;
  NEMA_db_Entry* first;
};

// One compiled table: its lines and their number.
struct NEMA_db_Table {
  const char* name;
  const char* const* lines;
  int32_t count;
};

// The compiled tables in build order (generated at build time).
extern const NEMA_db_Table NEMA_db_Tables[];
extern const int32_t NEMA_db_Table_Count;

NEMA_db_Entry* NEMA_db_Get(uint16_t group, uint16_t element);
int32_t NEMA_db_Init();
int32_t NEMA_db_Read_Table(const char* const* lines, int32_t count);
// Takes the trailing "VR VM" off `line` (cut in place).
int NEMA_db_Read_VR_VM(char* line, char* vr, char* vm);
int NEMA_db_Add(uint16_t group, uint16_t element, uint16_t group_mask, uint16_t element_mask, const char* name,
                int count, char vr[][3], char vm[][11]);
void NEMA_db_Cleanup();
void NEMA_db_Stool(HWND owner, uint32_t kind);
// "1", "1-3", "1-n" in a static buffer.
const char* NEMA_db_VM_Str(const int16_t* vm);
