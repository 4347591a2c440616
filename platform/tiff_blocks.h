// The strips or tiles of a TIFF directory, decoded one after another into one
// buffer of a block's size (strips of more than 1 MiB a row at a time), each
// whole decoded row inside the picture handed on with its place: the walk the
// picture service and the TIFF reader share.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>

namespace platform {

enum class Tiff_Blocks_Read { OK, FAILED, NO_MEMORY };

// Calls `row(bytes, y, x, columns)` for each decoded row of each block:
// `bytes` its first sample, (x, y) its place in the picture of `width` x
// `height`, `columns` the pixels of it inside the picture. A block that
// decodes short gives its whole rows only; a strip read a row at a time, its
// rows before the first it cannot decode. `rows` (when given) counts the rows
// handed on; `block_size` (when given) is the size of the block buffer (a
// row's for strips read a row at a time), also when it could not be
// allocated.
Tiff_Blocks_Read Tiff_Read_Blocks(TIFF* tiff, uint32_t width, uint32_t height,
                                  const std::function<void(const uint8_t*, uint64_t, uint64_t, uint32_t)>& row,
                                  uint64_t* rows = nullptr, int64_t* block_size = nullptr);

}  // namespace platform
