// Large working blocks are read at random (the merge grid, the points in
// tree order): with 4 KiB pages nearly every such read of a million-point
// cloud misses the TLB, and a software prefetch that misses it may be
// dropped. Where the system offers transparent huge pages on request, the
// blocks ask for them. A hint only: the contents and the results are the same.
#pragma once

#include <cstddef>

namespace hullsmith {

// Asks for huge pages over the whole 2 MiB pages inside [block, block +
// bytes), before they are first written. Does nothing for small blocks or
// where the system has no such request.
void AdviseLargePages(void* block, size_t bytes);

}  // namespace hullsmith
