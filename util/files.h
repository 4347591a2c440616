// Folders and files: existence tests, folder creation, listings, copy, move
// and delete, and making a relative path absolute.
//
// Paths use '/', and '\' is read as a separator too. Failures are reported
// through Error_Fct (owner Error_Window) and answered by 0 or null.
#pragma once

#include <cstddef>
#include <cstdint>

// One item of a folder listing; a listing ends with an entry whose valid is 0.
struct Dir_List_Entry {
  int32_t valid;       // 1 in every listed entry
  uint8_t attributes;  // bit 0 hidden (a name starting with '.'), bit 1 system
  char* Name;          // owned: the item's name
  char* File;          // owned: the folder, a '/' when it ends in none, and the name
  uint64_t Time;       // last write, in 100-ns units since 1601-01-01 (Windows file time)
  int64_t Size;        // bytes
  void* Extra;         // owned; never filled by the listings
};

// 1 when the path names something that opens for reading and is not a folder.
int File_Exists(const char* path);
// 1 when the path names an existing folder (a final separator is allowed).
int Directory_Exists(const char* path);
// Creates every missing folder of the path, each with read, write and search
// permission for its owner; 1 when the folder exists at the end.
int Directory_Make(const char* folder);
// File_Exists of folder + name + extension; 0 with a trace when the three
// add up to 2048 characters or more.
int File_Exists_Parts(const char* folder, const char* name, const char* extension);
// 1 when one of the first 100 entries of the folder is a folder whose name
// does not begin with a point.
int Directory_Has_Subdir(const char* folder);
// In place, in a buffer of the given size: "" and "." become the current
// folder, "./x" the current folder and x, "../../x" goes up two folders from
// the current one; the result ends in '/'. Case is kept. Other paths only
// get the final '/'. 0 when the current folder is unknown or the result does
// not fit.
int Path_Make_Absolute(char* path, size_t size);
// The folders in the folder ("." and ".." included), sorted by name; null
// when there are none or the folder cannot be read.
Dir_List_Entry* Directory_List_Dirs(const char* folder);
// The items that are not folders among those that match the pattern
// ('*', '?'; "*.*" matches every name), sorted by name; null when the folder
// cannot be read.
Dir_List_Entry* Directory_List_Files(const char* folder, const char* pattern);
void Directory_List_Free(Dir_List_Entry* list);
// Copies the source to the target, creating the target's folder. The
// target's folder, name and extension default to the source's (a target
// ending in '/' receives the source's name). A target that is the source
// itself is refused.
int File_Copy(const char* source, const char* target);
// Renames the source to the target as File_Copy forms it.
int File_Move(const char* source, const char* target);
int File_Delete(const char* path);

// Reads up to `size` bytes at offset `at` of an open file into `to`, with as
// many reads as it takes (an interrupted read is tried again), leaving the
// descriptor's own position alone. The bytes read, fewer only at the file's
// end; -1 on a read error (errno kept). Reports nothing.
int64_t File_Read_At(int fd, int64_t at, void* to, int64_t size);
// `size` bytes from the descriptor's position on, which they advance, as
// File_Read_At reads them: fewer only at the file's end, -1 on a read error.
int64_t File_Read(int fd, void* to, int64_t size);
