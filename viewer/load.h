// Loading files into the image list: the road of one file through the
// conversion pipeline, and the loaders of the command line, the open-file
// dialog and drops, with the viewer's limits of five images before a
// further file and 8000 images in the list.
#pragma once

#include "convert/core/image_header.h"
#include "platform/win_commdlg.h"
#include "platform/win_types.h"

constexpr int LOAD_FILE_LIMIT = 5;  // a further file only while fewer images are loaded
constexpr int FILE_DIALOG_FILE_SIZE = 51459;
constexpr int FILE_DIALOG_TITLE_SIZE = 512;

extern OPENFILENAMEA File_Dialog;
extern char File_Dialog_File[FILE_DIALOG_FILE_SIZE];
extern char File_Dialog_Title[FILE_DIALOG_TITLE_SIZE];

// Reads one file into Image_List from `slot` on: the number of images
// placed, 0 when nothing was loaded, -1 for a file no reader recognises.
int Image_Read_File(const char* path, int slot);
// The loaders return the new index of the last image.
int Image_Read_List(HWND window, HINSTANCE instance, int last, Image_Header** list, char** names);
int Image_Read_Selection(HWND window, HINSTANCE instance, int last, const char* file, const char* title,
                         char separator, Image_Header** list);
int Image_Read_Drop(HWND window, HINSTANCE instance, int last, HDROP drop, Image_Header** list);
void File_Dialog_Init(HWND window);
int File_Dialog_Open(HWND window, char* file, char* title);
