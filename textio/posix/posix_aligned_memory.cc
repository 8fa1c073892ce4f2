/*
 * Takes aligned blocks from the C heap, so plain std::free() releases them.
 */
#include <cstdlib>

#include "textio/aligned_memory.h"

namespace textio {

void* allocate_aligned(std::size_t alignment, std::size_t size) {
  // The bytes come uninitialized.
  return std::aligned_alloc(alignment, size);
}

void free_aligned(void* memory) { std::free(memory); }

}  // namespace textio
