/*
 * Keeps the global list of image records and the display arrays that run beside it, one entry per
 * slot, and keeps them in step. Deleting drops a slot's device bitmap and bitmap info. Swapping
 * moves a record together with every display entry of its slot. Sorting orders slots 0..last by
 * patient family name, patient ID, study, series, image and split index, moving slots only through
 * those swaps, then writes one line per frame to the message area. The last function is a
 * comparator in qsort form for histogram entries.
 */
#include "viewer/image_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "util/message.h"
#include "util/person_name.h"
#include "viewer/display.h"
#include "viewer/tools_window.h"

// The list runs IMAGE_LIST_SLOTS long while the display arrays stop at IMAGE_LIST_MAX, so a record
// in a spare slot has no display entries.
Image_Header* Image_List[IMAGE_LIST_SLOTS] = {};
// Slots 0..Image_Last hold records; -1 means the list is empty.
int16_t Image_Last = -1;
int16_t Image_Current = 0;
float Image_Zoom = 1.0f;

HBITMAP Image_Bitmap[IMAGE_LIST_MAX] = {};
HPALETTE Image_Palette[IMAGE_LIST_MAX] = {};
BITMAPINFO* bmiBitmap[IMAGE_LIST_MAX] = {};
uint8_t* Image_Bitmap_Bits[IMAGE_LIST_MAX] = {};
Grey_Shown* Image_Grey_Shown[IMAGE_LIST_MAX] = {};

// Only the device bitmap and the bitmap info are released; Image_Bitmap_Bits and Image_Palette
// keep their entries for the slot.
int Image_Delete(int slot) {
  Error_Fct(Error_Window, KIND_TRACE4, "in Image_Delete(%d)", slot);
  if (Image_Bitmap[slot]) {
    DeleteObject(Image_Bitmap[slot]);
    Image_Bitmap[slot] = nullptr;
  }
  if (bmiBitmap[slot]) {
    std::free(bmiBitmap[slot]);
    bmiBitmap[slot] = nullptr;
  }
  Display_Forget_Shown(slot);
  return 1;
}

int Image_Delete_Window() {
  Error_Fct(Error_Window, KIND_TRACE4, "in Image_Delete_Window()");
  for (int i = 0; i < IMAGE_LIST_MAX; ++i) {
    if (Image_Bitmap[i]) DeleteObject(Image_Bitmap[i]);
    Image_Bitmap[i] = nullptr;
    std::free(bmiBitmap[i]);
    bmiBitmap[i] = nullptr;
    std::free(Image_Bitmap_Bits[i]);
    Image_Bitmap_Bits[i] = nullptr;
    Display_Forget_Shown(i);
  }
  return 1;
}

// The record and all five display entries move together, so a slot's display data stays with its
// image. a and b index the display arrays, so both must be below IMAGE_LIST_MAX.
void Image_Swap(Image_Header** list, int a, int b) {
  Error_Fct(Error_Window, KIND_TRACE4, "in Image_Swap(%d,%d)", a, b);
  std::swap(list[a], list[b]);
  std::swap(Image_Bitmap[a], Image_Bitmap[b]);
  std::swap(Image_Palette[a], Image_Palette[b]);
  std::swap(bmiBitmap[a], bmiBitmap[b]);
  std::swap(Image_Bitmap_Bits[a], Image_Bitmap_Bits[b]);
  std::swap(Image_Grey_Shown[a], Image_Grey_Shown[b]);
}

namespace {

// A text key: present before absent, then bytes as unsigned values. <0, 0, >0.
int Compare_Text(const char* a, const char* b) {
  // A present key sorts before an absent one, and two absent keys are equal, so the compare never
  // passes a null to strcmp.
  if (a && !b) return -1;
  if (!a && b) return 1;
  if (!a && !b) return 0;
  return std::strcmp(a, b);  // compares as unsigned char
}

template <typename Number>
int Compare_Number(Number a, Number b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// True when image `a` belongs before image `b`.
bool Comes_Before(const Image_Header* a, const Image_Header* b) {
  // Keys in order: family name, patient ID, study, series, image, split index. Each later key is
  // read only when every earlier key is equal.
  int c = Compare_Text(a->g3.patient_name.family, b->g3.patient_name.family);
  if (!c) c = Compare_Text(a->g3.patient_ID, b->g3.patient_ID);
  if (!c) c = Compare_Number(a->g1.study_num, b->g1.study_num);
  if (!c) c = Compare_Number(a->g1.series_num, b->g1.series_num);
  if (!c) c = Compare_Number(a->g1.image_num, b->g1.image_num);
  if (!c) c = Compare_Number(a->g1.split_index, b->g1.split_index);
  // Strict less-than, so two images equal in every key each report false against the other, as
  // stable_sort requires.
  return c < 0;
}

}  // namespace

int Image_Sort(Image_Header** list, int last) {
  Error_Fct(Error_Window, KIND_TRACE4, "in Image_Sort(nb=%d)", last);
  // A stable sort of the slot numbers (images equal in every key keep their
  // order), then the slots are exchanged into that order, each image placed
  // once, so that the display data goes along with it.
  const int n = last + 1;
  if (n > 1) {
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Comes_Before(list[a], list[b]); });
    // slot_of[k] is the slot now holding the image that started in slot k; held_by[s] is the
    // starting slot of the image now in slot s. Example, order [2,0,1]: i=0 swaps slots 0 and 2,
    // i=1 swaps slots 1 and 2, i=2 finds its image already in place.
    std::vector<int> slot_of(static_cast<size_t>(n)), held_by(static_cast<size_t>(n));
    std::iota(slot_of.begin(), slot_of.end(), 0);
    std::iota(held_by.begin(), held_by.end(), 0);
    for (int i = 0; i < n; ++i) {
      const int wanted = order[static_cast<size_t>(i)];
      const int from = slot_of[static_cast<size_t>(wanted)];
      if (from == i) continue;
      Image_Swap(list, i, from);
      const int displaced = held_by[static_cast<size_t>(i)];
      held_by[static_cast<size_t>(from)] = displaced;
      slot_of[static_cast<size_t>(displaced)] = from;
      held_by[static_cast<size_t>(i)] = wanted;
      slot_of[static_cast<size_t>(wanted)] = i;
    }
  }

  Text_Message.Write("\x02 ------- %d frames --------", last + 1);
  for (int i = 0; i <= last; ++i) {
    Image_Header* ima = list[i];
    // The name is looked up only when the name has parts; a null result from the lookup is printed
    // as the fallback text.
    const char* name = ima->g3.patient_name.nb_part ? Vald_Name_To_Text(&ima->g3.patient_name) : nullptr;
    // A split frame shows its image number and split index as image:split.
    if (ima->g1.split_index != 0) {
      Text_Message.Write("\x02" "frame [\x01%3d\x02] study:\x01%-3d\x02 serie:\x01%-3d\x02 image:\x01%3d:%-3d\x02 "
                         "(\x01%d\x02x\x01%d\x02)(\x01%s\x02)",
                         i + 1, ima->g1.study_num, ima->g1.series_num, ima->g1.image_num, ima->g1.split_index, ima->x,
                         ima->y, name ? name : "Anonymous");
    } else {
      Text_Message.Write("\x02" "frame [\x01%3d\x02] study:\x01%-3d\x02 serie:\x01%-3d\x02 image:\x01%-3d\x02 "
                         "(\x01%d\x02x\x01%d\x02)(\x01%s\x02)",
                         i + 1, ima->g1.study_num, ima->g1.series_num, ima->g1.image_num, ima->x, ima->y,
                         name ? name : "*** no name ***");
    }
  }
  return 1;
}

// The counts are copied out with memcpy, so the entries need no alignment. Both counts fit in an
// int, so cb - ca cannot overflow and a larger count sorts first.
int Color_Count_Compare(const void* a, const void* b) {
  uint16_t ca, cb;
  std::memcpy(&ca, a, sizeof ca);
  std::memcpy(&cb, b, sizeof cb);
  return static_cast<int>(cb) - static_cast<int>(ca);
}
