// Reads typed values off the front of a fuzz input; past its end every read
// yields zero, so that any byte string decodes to some case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hullsmith {
namespace fuzzing {

class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : mAt(data), mLeft(size) {}

    uint8_t Byte() {
        if (mLeft == 0) return 0;
        --mLeft;
        return *mAt++;
    }

    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }

    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }

    double Double() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(Byte()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // An entry of a fixed table, chosen by one byte.
    template <typename T, size_t N>
    T Pick(const T (&table)[N]) {
        return table[Byte() % N];
    }

    size_t Remaining() const { return mLeft; }

private:
    const uint8_t* mAt;
    size_t mLeft;
};

}  // namespace fuzzing
}  // namespace hullsmith
