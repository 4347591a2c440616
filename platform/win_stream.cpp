/*
 * Copies the caller's bytes into a new one-reference stream; any allocation failure yields null.
 */
#include "platform/win_stream.h"

#include <new>

IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  try {
    std::vector<BYTE> bytes;
    if (data) bytes.assign(data, data + size);
    return new IStream(std::move(bytes));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
