// The raw image info window: opened for a file that no reader recognises, it
// lets the user describe how the file holds its pixels (file header, images,
// image header, width, height, pixel type and layout), shows the real and the
// implied size, suggests descriptions that fit the file, previews the first
// image, and on OK turns the description into image records of Image_List.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "tools/box.h"
#include "tools/button.h"
#include "tools/checklist.h"
#include "viewer/raw_preview.h"

constexpr int RAW_SUGGESTION_ROWS = 5;
constexpr int RAW_SUGGESTION_TEXT = 80;
constexpr int RAW_READOUT_TEXT = 40;
constexpr int RAW_EDIT_ID = 100;  // ids 100..104 in description order

extern const char* const Raw_Type_Names[RAW_TYPE_COUNT + 1];

// The widgets of one window.
struct Raw_Widgets {
  Box frame;
  Button Button_Raw_OK;
  Button Button_Raw_Cancel;
  Box suggestions;
  CheckList suggestion_list;
  Box preview;
  Box image_format;
  Box pixel_format;
  Box readout;
  CheckList sign_list;  // sign, or planes for the colour types
  CheckList order_list;
  CheckList word_list;
  CheckList type_list;
};

// Choices: the selections of the four lists.
enum Raw_Choice_Index : int { RAW_CHOICE_TYPE = 0, RAW_CHOICE_SIGN = 1, RAW_CHOICE_ORDER = 2, RAW_CHOICE_WORD = 3 };

// Per-window state, indexed by the window's slot.
extern HWND Raw_Window[RAW_WINDOW_MAX];  // 0 = free slot
extern char* Raw_Path[RAW_WINDOW_MAX];
extern int32_t Raw_Desc[RAW_WINDOW_MAX][5];
extern int64_t Raw_File_Size[RAW_WINDOW_MAX];
extern int32_t Raw_Suggestion_Table[RAW_WINDOW_MAX][RAW_SUGGESTION_ROWS][5];
extern char Raw_Suggestion_Text[RAW_WINDOW_MAX][RAW_SUGGESTION_ROWS + 1][RAW_SUGGESTION_TEXT];
extern int Raw_Choice[RAW_WINDOW_MAX][4];
extern HWND Raw_Edit[RAW_WINDOW_MAX][5];
extern char Raw_Readout[RAW_WINDOW_MAX][RAW_READOUT_TEXT];
extern POINT Raw_Value_Point[RAW_WINDOW_MAX];
extern Raw_Widgets Raw_Widget[RAW_WINDOW_MAX];
// Series number of the next batch of raw images.
extern uint16_t Raw_Series;

LRESULT Proc_Raw(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void Layout_Raw(int slot, HWND window, int width, int height);
// Fills the suggestion table and its five texts from the description; 1.
int Raw_Suggestions(int slot, const int32_t desc[5], int32_t table[RAW_SUGGESTION_ROWS][5], int64_t file_size,
                    int type);
// Builds the described images into the slots after Image_Last (which it
// moves on) and tells the tools window; the number built, 0 when none was,
// -1 when refused because the list would pass its 8000 images.
int Raw_Build_Images(const int32_t desc[5], int64_t file_size, const char* path, int type, int byte_order, int sign,
                     int word_order);

// Registers the "Raw" class (once); true when it is available.
bool Raw_Register_Class(HINSTANCE instance);
// The slot of a raw window, -1 when it is none.
int Raw_Slot_Of(HWND window);
// Opens a raw image info window for a file: 1 opened, 0 refused because 20
// are open (reported at kind 2), -1 when the window could not be created.
int Raw_Window_Open(HWND parent, HINSTANCE instance, const char* path);
