#include <malloc.h>

#include "textio/aligned_memory.h"

namespace textio {

// The Windows C run-time has no aligned_alloc; its own pair frees only
// what it allocated.
void* allocate_aligned(std::size_t alignment, std::size_t size) {
  return _aligned_malloc(size, alignment);
}

void free_aligned(void* memory) { _aligned_free(memory); }

}  // namespace textio
