// A single-precision copy of a HullOutput, in the form the host's vertices take.
#pragma once

#include <cstdint>

#include "hullsmith/HullBuilder.h"

namespace hullsmith {

// Same fields and meaning as HullOutput, with float vertex data. Owns its two
// arrays (null when the matching count is 0) and frees them when destroyed.
struct HullOutputFloat {
    explicit HullOutputFloat(const HullOutput& output);
    ~HullOutputFloat();
    HullOutputFloat(const HullOutputFloat&) = delete;
    HullOutputFloat& operator=(const HullOutputFloat&) = delete;

    bool mPolygons;
    uint32_t mVertexCount;
    float* mVertexData;  // mVertexCount * 3 floats
    uint32_t mFaceCount;
    uint32_t mIndexCount;
    uint32_t* mIndexData;
};

}  // namespace hullsmith
