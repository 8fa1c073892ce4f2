// Whether this CPU runs a kernel: each kernel names the instruction sets it
// needs once, as the compiler's target attribute spells them, and the same
// string is tested here.
#pragma once

#include <string_view>

namespace kernels {

// Whether this CPU, and the system under it, runs every instruction set
// that `features` names (comma-separated, as the target attribute takes
// them); an empty list runs anywhere, a name not known here nowhere.
bool cpu_has(std::string_view features);

// Whether this CPU runs the one instruction set `name`: each architecture's
// features.cc says, and a CPU without kernels of its own runs none.
bool has_instruction_set(std::string_view name);

}  // namespace kernels
