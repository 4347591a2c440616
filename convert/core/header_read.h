// Header read: one input turned into a list of records without pixels.
#pragma once

#include "convert/core/image_header.h"

// Path of an optional input-trace file; empty unless a host sets it.
extern char Input_Trace_Path[256];

// Reads the headers of a file (stream length 0, `input` its path) or of a
// memory stream of that many bytes at `input` (the caller's buffer, which
// must outlive the records). A forced format other than 0 skips recognition.
// A new list owned by the caller, or none after a reported failure.
Image_Header_List Vald_Image_Header_Read(HWND owner, int32_t stream_length, const char* input, int forced_format);
// Gives the list `count` images: copies of its first record are added, or its
// last records freed, unless the records' z x t already sum to `count`.
// `count`, or 0 after an allocation failure.
int Vald_Image_Header_Adjust_NbSlices(Image_Header_List* list, int count);
// As above, with the records' z x t summed by the caller (`slices`), who keeps
// that sum as it adds records: the list is then not walked at all.
int Vald_Image_Header_Adjust_NbSlices_Known(Image_Header_List* list, int count, int64_t slices);

// The number of records of a list (those before its null). The count of the
// list last grown, shrunk or counted is kept beside it and believed only when
// the list still ends there, within its allocation, so that a list changed or
// freed elsewhere is counted anew and never read past its end.
size_t Image_List_Count(Image_Header_List list);
// The images (z x t) of records [from, to) of a list.
int64_t Image_List_Images(Image_Header_List list, size_t from, size_t to);
// The records that the walks over lists above (counts not kept, image sums)
// have visited on this thread: a read that makes n records one at a time
// visits a number that grows with n, not with n x n.
uint64_t Image_List_Walked();
// Forgets the kept count (the list is freed or replaced by its owner).
void Image_List_Forget(Image_Header_List list);
// Goes up whenever a list is grown or shrunk through the functions above, so
// that a reader keeping figures about a list's records knows they are old.
uint64_t Image_List_Changes();
// What an allocation failure of Image_List_Resize reports.
struct List_Alloc_Names {
  const char* source;  // source file named
  int line;
  const char* list;    // the array's variable
  const char* record;  // a new record's variable
  bool shrink;         // a shrunk array is reallocated to its new length
};
// Gives the list `n` records (n >= 1), adding copies of `model` (the first
// record when none) or freeing the last ones, and keeps its count. false
// after a reported allocation failure, or when `n` is more than the images
// one file may give (kFileMaxImages, said too); the list then holds the
// records made.
bool Image_List_Resize(HWND owner, Image_Header_List* list, size_t n, Image_Header* model,
                       const List_Alloc_Names& names);
// Tells the count keeper that `list` was given another length by its owner
// (records added, freed or spliced in place or in a new array).
void Image_List_Changed(Image_Header_List list);
// The identifier of a record from its format, patient, numbers and origin.
int32_t Image_Header_Identifier(const Image_Header* ima);
