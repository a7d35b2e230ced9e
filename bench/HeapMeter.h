// Peak heap bytes of a stretch of code, counted by wrapping the C allocator.
#pragma once

#include <cstddef>

namespace bench {

// Starts counting from the current heap use; returns nothing.
void HeapMeterReset();
// Bytes allocated above the level at the last reset, at the highest point since.
size_t HeapMeterPeak();

}  // namespace bench
