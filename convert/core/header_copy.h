// Deep copy and release of image records and lists.
#pragma once

#include <cstddef>

#include "convert/core/image_header.h"

// Copies everything the source owns except its pixels into a zeroed target.
// 1 on success; 0 after an allocation or tree-copy failure (reported), the
// target then partly filled and owned by the caller.
int Vald_Image_Copy_Header(HWND owner, Image_Header* target, Image_Header* source);
// The per-format storage for a copy of the source, or none.
void* Image_Copy_Storage(HWND owner, Image_Header* source);
// Releases a record with everything it owns; none is accepted.
void Vald_Image_Free_Header(HWND owner, Image_Header* ima);
// Releases every record of a list up to its null slot, then the array.
void Vald_Image_Header_Free_List(HWND owner, Image_Header_List list);

// The target takes the source's element tree as a second holder of the same
// elements (the target holding none); nothing is copied. Both records then
// call Image_Attributes_Own before they change their tree.
void Image_Attributes_Share(Image_Header* target, Image_Header* source);
// Makes the record the only holder of its element tree, copying the tree
// when other records hold it too; to be called before any change to the
// record's tree. 0 when the copy failed (reported): the record then holds
// no tree.
int Image_Attributes_Own(HWND owner, Image_Header* ima);
// Image_Attributes_Own for a change of the element (group, element) of the
// record's level (and, with `nested`, of the items below it) that finds it
// there: a frame record that holds the shared template takes its own copies
// only of the template's elements up to the last one the change reaches.
int Image_Attributes_Own_Through(HWND owner, Image_Header* ima, uint16_t group, uint16_t element, bool nested);
// While one lives, a frame record that holds a template ends its level at
// its own elements (the template's after them unlinked, linked again at its
// end), so that a change made in place after Image_Attributes_Own_Through
// walks only the elements it may change, never the template's. Any other
// record is left as it is.
class Image_Own_Level {
 public:
  explicit Image_Own_Level(Image_Header* ima);
  ~Image_Own_Level();
  Image_Own_Level(const Image_Own_Level&) = delete;
  Image_Own_Level& operator=(const Image_Own_Level&) = delete;

 private:
  Image_Header* ima_ = nullptr;
  DICOM_Attribute* last_ = nullptr;
  DICOM_Attribute* rest_ = nullptr;
};
// True when the record is a frame record holding a template.
bool Image_Attributes_Frame_Shared(const Image_Header* ima);
// DICOM_Attribute_Remove over the trees of the frame records that hold a
// template, as over each record's whole tree: each template once, each
// record's own elements, and the links between them.
void Image_Attributes_Remove_Shared(HWND owner, Image_Header_List list, int filter);

// While one lives on this thread, the frame records that Vald_Image_Copy_Header
// makes of one record in the frame-record mode of the element copy
// (DICOM_Frame_Record_Copies) share one copy of that record's tree, made
// again whenever what the copy reads of the record's tree has changed.
class Image_Frame_Trees {
 public:
  Image_Frame_Trees();
  ~Image_Frame_Trees();
  Image_Frame_Trees(const Image_Frame_Trees&) = delete;
  Image_Frame_Trees& operator=(const Image_Frame_Trees&) = delete;

 private:
  void* saved_;
};

// The target takes `bytes` bytes of the source's pixels from `offset` on as a
// further holder of the source's buffer (the target holding none); nothing is
// copied. 0 when the block could not be made (reported): the target then
// holds no pixels. Every holder calls Image_Pixels_Own before it writes,
// frees or reallocates its pixels.
int Image_Pixels_Share(HWND owner, Image_Header* target, Image_Header* source, size_t offset);
// Makes the record the only owner of its pixels (x * y * z * t samples of its
// pixel type), copying them when other records hold the block they lie in;
// to be called before any write into `data` or change of its size. 0 when
// the copy failed (reported): the record then keeps the shared pixels.
int Image_Pixels_Own(HWND owner, Image_Header* ima);
// Lets go of the record's pixels: its own buffer, or its hold on a block
// (the block going with its last holder).
void Image_Pixels_Release(Image_Header* ima);
