/*
 * Serves global memory blocks from malloc, or from calloc when GMEM_ZEROINIT is set, and records
 * each live block's size and lock count in a map keyed by its address, under one mutex. The
 * address itself is the handle, so locking only counts and hands it back. Unknown handles give
 * null, FALSE, 0, or the handle unchanged.
 */
#include "platform/win_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
  size_t size;
  unsigned locks;
};

std::mutex blocks_mutex;
std::unordered_map<void*, Block> blocks;

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes == 0) return nullptr;
  void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!memory) return nullptr;
  std::lock_guard<std::mutex> lock(blocks_mutex);
  blocks[memory] = Block{bytes, 0};
  return static_cast<HGLOBAL>(memory);
}

LPVOID GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  auto it = blocks.find(handle);
  if (it == blocks.end()) return nullptr;
  ++it->second.locks;
  return handle;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  auto it = blocks.find(handle);
  if (it == blocks.end() || it->second.locks == 0) return FALSE;
  // Locked twice: the first unlock leaves 1 and returns TRUE, the second leaves 0 and returns
  // FALSE.
  return --it->second.locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  auto it = blocks.find(handle);
  // GlobalFree erases the map entry before freeing, so a freed address is no longer a known
  // handle.
  if (it == blocks.end()) return handle;
  blocks.erase(it);
  std::free(handle);
  return nullptr;
}

size_t GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  auto it = blocks.find(handle);
  return it == blocks.end() ? 0 : it->second.size;
}
