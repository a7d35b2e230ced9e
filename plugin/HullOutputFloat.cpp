/*
 * Deep-copies a hull result into arrays of its own, narrowing each coordinate from double to
 * float, so the source arrays can be freed as soon as the constructor returns.
 */
#include "plugin/HullOutputFloat.h"

#include <cstdlib>
#include <cstring>

namespace hullsmith {

HullOutputFloat::HullOutputFloat(const HullOutput& output)
    : mPolygons(output.mPolygons),
      mVertexCount(output.mVertexCount),
      mVertexData(nullptr),
      mFaceCount(output.mFaceCount),
      mIndexCount(output.mIndexCount),
      mIndexData(nullptr) {
    // With a count of zero the pointer stays null, which free accepts in the destructor.
    if (mIndexCount != 0) {
        mIndexData = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * mIndexCount));
        std::memcpy(mIndexData, output.mIndexData, sizeof(uint32_t) * mIndexCount);
    }
    if (mVertexCount != 0) {
        const size_t values = size_t{3} * mVertexCount;
        mVertexData = static_cast<float*>(std::malloc(sizeof(float) * values));
        for (size_t i = 0; i < values; ++i) mVertexData[i] = static_cast<float>(output.mVertexData[i]);
    }
}

HullOutputFloat::~HullOutputFloat() {
    std::free(mVertexData);
    std::free(mIndexData);
}

}  // namespace hullsmith
