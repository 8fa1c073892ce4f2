// Memory for the streams, whose buffers are aligned to the page: the C
// run-times of the hosts name this allocation differently.
#pragma once

#include <cstddef>

namespace textio {

// `size` bytes aligned to `alignment` (a power of two that divides `size`),
// or nullptr when there is no memory.
void* allocate_aligned(std::size_t alignment, std::size_t size);
// Gives back memory of allocate_aligned(); nullptr is ignored.
void free_aligned(void* memory);

}  // namespace textio
