// Asking for memory ahead of its use: a walk that reads names scattered over a big buffer
// waits on each read in turn unless the reads a few steps ahead are started early.
#pragma once

namespace velmora::browse {

/// Starts bringing the memory at p into the caches; a hint that changes nothing else.
inline void readAhead(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  static_cast<void>(p);
#endif
}

}  // namespace velmora::browse
