// Small pieces shared by the clean-up: the one reader of the caller's points
// (at their stride) and what the merge pass's searches share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/Bits.h"
#include "base/Vector3.h"

namespace hullsmith {

// Point i of an array read at stride bytes, each coordinate times recip when
// recip is given. The stride may leave points unaligned: the bytes are copied out.
inline Vector3 ReadMergePoint(const double* points, uint32_t stride, uint32_t i, const Vector3* recip) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(points) + static_cast<size_t>(i) * stride;
    Vector3 p;
    std::memcpy(&p.x, at, sizeof(double));
    std::memcpy(&p.y, at + sizeof(double), sizeof(double));
    std::memcpy(&p.z, at + 2 * sizeof(double), sizeof(double));
    if (recip != nullptr) p = {p.x * recip->x, p.y * recip->y, p.z * recip->z};
    return p;
}

// Squared distance, summed z, y, x.
inline double SquaredDistanceZYX(const Vector3& p, const Vector3& c) {
    const Vector3 d = p - c;
    return d.z * d.z + d.y * d.y + d.x * d.x;
}

// Within epsilon on all three axes (strict).
inline bool IsNear(const Vector3& k, const Vector3& q, double epsilon) {
    return std::fabs(k.x - q.x) < epsilon && std::fabs(k.y - q.y) < epsilon && std::fabs(k.z - q.z) < epsilon;
}

// What each kept point stands for: the input points merged into it (the
// first, those it replaced, those merged into it unchanged). A newcomer takes
// a kept point's place only while every one of them stays within epsilon of
// the newcomer on every axis; otherwise it is merged into the kept point
// unchanged. Without that, along a dense curve every newcomer replaces the
// last and one kept point walks the whole curve, far from the points it stood
// for.
//
// A kept point that met no newcomer stands for itself alone, which the
// search found near the newcomer. One that met a single newcomer stands for
// itself and one other point, kept in the unused end of the output array:
// each such point merged away an input point, so the kept points and these
// never need more room than the input points taken so far. One that met more
// keeps the bounding box of its points, whose two corners answer the merge's
// comparison exactly as the points would one by one (a rounded difference
// grows with its first operand). Bits of one word per 64 kept points tell
// which case holds (few enough bits to stay in the caches); a table of one
// word per kept point finds the other point or the box.
class StandInBoxes {
public:
    // out: the kept points' array, with room for count points.
    StandInBoxes(uint32_t count, Vector3* out)
        : met_(static_cast<uint64_t*>(std::calloc(2 * ((static_cast<size_t>(count) + 63) / 64 + 1), sizeof(uint64_t)))),
          boxed_(met_ != nullptr ? met_ + (static_cast<size_t>(count) + 63) / 64 + 1 : nullptr),
          number_(static_cast<uint32_t*>(std::malloc((count > 0 ? count : 1) * sizeof(uint32_t)))),
          out_(out),
          top_(count) {}
    ~StandInBoxes() {
        std::free(met_);
        std::free(number_);
        std::free(boxes_);
    }
    StandInBoxes(const StandInBoxes&) = delete;
    StandInBoxes& operator=(const StandInBoxes&) = delete;

    bool Ready() const { return met_ != nullptr && number_ != nullptr; }

    // Hints that k may meet a newcomer soon: its other point or its box
    // comes in while the search still reads the kept point itself.
    void Prefetch(uint32_t k) const {
        const size_t word = k >> 6;
        const uint64_t bit = uint64_t{1} << (k & 63);
        if ((met_[word] & bit) == 0) return;
        const uint32_t number = number_[k];
        if ((boxed_[word] & bit) == 0) {
            hullsmith::Prefetch(&out_[number]);
        } else {
            hullsmith::Prefetch(&boxes_[number]);
        }
    }

    // Newcomer q meets kept point k (found within epsilon of q), which now
    // lies at kept; farther: q lies farther from the centre than kept.
    // Records q among the points k stands for and says whether q takes k's
    // place. The caller has not yet kept q elsewhere.
    bool Meet(uint32_t k, const Vector3& kept, const Vector3& q, double epsilon, bool farther) {
        const size_t word = k >> 6;
        const uint64_t bit = uint64_t{1} << (k & 63);
        if ((met_[word] & bit) == 0) {
            // The one that stays behind: the kept point when q takes its place.
            met_[word] |= bit;
            number_[k] = --top_;
            out_[top_] = farther ? kept : q;
            return farther;
        }
        if ((boxed_[word] & bit) == 0) {
            const Vector3 other = out_[number_[k]];
            const bool replace = farther && IsNear(other, q, epsilon);
            boxed_[word] |= bit;
            Box box = {kept, kept};
            GrowBounds(box.lo, box.hi, other);
            GrowBounds(box.lo, box.hi, q);
            number_[k] = Add(box);
            return replace;
        }
        Box& box = boxes_[number_[k]];
        const bool replace = farther && std::fabs(box.lo.x - q.x) < epsilon && std::fabs(box.hi.x - q.x) < epsilon &&
                             std::fabs(box.lo.y - q.y) < epsilon && std::fabs(box.hi.y - q.y) < epsilon &&
                             std::fabs(box.lo.z - q.z) < epsilon && std::fabs(box.hi.z - q.z) < epsilon;
        GrowBounds(box.lo, box.hi, q);
        return replace;
    }

private:
    struct Box {
        Vector3 lo, hi;
    };

    uint32_t Add(const Box& box) {
        if (size_ == room_) {
            room_ = room_ == 0 ? 16 : 2 * room_;
            Box* grown = static_cast<Box*>(std::realloc(boxes_, room_ * sizeof(Box)));
            // Allocations are assumed to succeed; stop rather than write through null.
            if (grown == nullptr) std::abort();
            boxes_ = grown;
        }
        boxes_[size_] = box;
        return static_cast<uint32_t>(size_++);
    }

    uint64_t* met_;
    uint64_t* boxed_;
    uint32_t* number_;
    Vector3* out_;
    uint32_t top_;
    Box* boxes_ = nullptr;
    size_t size_ = 0;
    size_t room_ = 0;
};

}  // namespace hullsmith
