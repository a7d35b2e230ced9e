#include "plugin/HullToolPlugIn.h"

#include <cstring>

namespace hullsmith {

namespace {
const char kTitle[] = "HullSmith";
static_assert(sizeof(kTitle) <= sizeof(HullToolPlugIn::mTitle), "the title fits its buffer");
}  // namespace

// Every run sets both settings before it reads them; they start defined anyway.
HullToolPlugIn::HullToolPlugIn() : mTitle{}, mSkinWidth(0.0f), mMaxVertices(0) {
    std::memcpy(mTitle, kTitle, sizeof(kTitle));
}

void* HullToolPlugIn::ScalarDeletingDestructor(unsigned int flags) {
    if (flags & 1u) {
        delete this;
    } else {
        this->~HullToolPlugIn();
    }
    return this;
}

int32_t HullToolPlugIn::PlugInKind() { return HULL_TOOL_KIND; }

const char* HullToolPlugIn::PlugInTitle() { return mTitle; }

}  // namespace hullsmith
