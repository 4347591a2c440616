// Memory stream over a copy of a buffer, for handing encoded pictures to the
// picture service (gdiplus.h). Reference counted like the Windows stream:
// SHCreateMemStream gives one reference, Release drops it.
#pragma once

#include <atomic>
#include <vector>

#include "platform/win_types.h"

class IStream {
 public:
  explicit IStream(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
  IStream(const IStream&) = delete;
  IStream& operator=(const IStream&) = delete;

  ULONG AddRef() { return ++references_; }
  ULONG Release() {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  ~IStream() = default;
  std::vector<BYTE> bytes_;
  std::atomic<ULONG> references_{1};
};

// A new stream holding a copy of `size` bytes of `data` (null data: an empty
// stream); null when the copy cannot be allocated.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
