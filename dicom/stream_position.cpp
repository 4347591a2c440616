/*
 * Hands out the ten shared read positions in turn, zeroing each one as it is taken.
 */
#include "dicom/stream_position.h"

int32_t Stream_Position_Ring[10] = {};
int32_t Stream_Position_Index = 0;

int Stream_Position_Take() {
  int slot = Stream_Position_Index;
  Stream_Position_Ring[slot] = 0;
  Stream_Position_Index = (slot + 1) % 10;
  return slot;
}
