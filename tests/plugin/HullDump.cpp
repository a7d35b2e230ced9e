// Builds hulls of a fixed set of generated clouds and writes every result bit
// for bit, as text: the native build and the 32-bit Windows build must write
// the same file. The exact hull's results follow (vertices, their input
// indices, faces and planes), on the same clouds and a few without volume or
// far from unit size.
//
//   hull_dump OUTPUT
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hullsmith/HullBuilder.h"

namespace {

// SplitMix64: the same numbers from the same seed on every build.
class Random {
public:
    explicit Random(uint64_t seed) : mState(seed) {}
    // The state is advanced and then mixed into the result. Unsigned arithmetic wraps at 64 bits,
    // so the overflow is well defined.
    uint64_t Next() {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi), from 53 random bits: exact on every build.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (double(Next() >> 11) * 0x1.0p-53); }

private:
    uint64_t mState;
};

// The coordinates lie flat as x, y, z triples, so the point count is xyz.size() / 3. The name is a
// borrowed pointer and must outlive the cloud.
struct Cloud {
    const char* name;
    std::vector<double> xyz;
};

void Add(Cloud& cloud, double x, double y, double z) {
    cloud.xyz.push_back(x);
    cloud.xyz.push_back(y);
    cloud.xyz.push_back(z);
}

Cloud InBox(const char* name, uint64_t seed, int count, double sx, double sy, double sz) {
    Cloud cloud{name, {}};
    // A fresh generator for each cloud makes it depend on its own seed, not on the clouds built
    // before it.
    Random random(seed);
    for (int i = 0; i < count; ++i)
        Add(cloud, random.Uniform(-sx, sx), random.Uniform(-sy, sy), random.Uniform(-sz, sz));
    return cloud;
}

// Points on the unit sphere: rejection-sampled in the cube, then scaled by
// the correctly rounded square root.
Cloud OnSphere(const char* name, uint64_t seed, int count, double radius) {
    Cloud cloud{name, {}};
    Random random(seed);
    while (int(cloud.xyz.size()) < 3 * count) {
        // The declarators are evaluated from left to right, so x, y and z take their draws in a
        // fixed order.
        const double x = random.Uniform(-1, 1), y = random.Uniform(-1, 1), z = random.Uniform(-1, 1);
        const double length = std::sqrt(x * x + y * y + z * z);
        // Dropping points beyond the unit ball keeps directions from crowding toward the cube's
        // corners, and dropping those near the centre avoids dividing by a tiny length. A rejected
        // point still uses up three draws.
        if (length < 0.1 || length > 1) continue;
        Add(cloud, radius * x / length, radius * y / length, radius * z / length);
    }
    return cloud;
}

Cloud Grid(const char* name, int side, double step) {
    Cloud cloud{name, {}};
    // Gives side cubed points, 64 for side 4, many of them sharing planes and lines. The steps
    // passed in, 0.25 and 1.5, are exact in binary, so these points are exactly coplanar.
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            for (int k = 0; k < side; ++k) Add(cloud, i * step, j * step, k * step);
    return cloud;
}

Cloud Flat(const char* name, uint64_t seed, int count) {
    Cloud cloud = InBox(name, seed, count, 1, 2, 0);
    // Starts at the first z and steps by three, lifting the whole sheet to z = 5.
    for (size_t i = 2; i < cloud.xyz.size(); i += 3) cloud.xyz[i] = 5;
    return cloud;
}

Cloud NearDuplicates(const char* name, uint64_t seed, int count) {
    Cloud base = InBox(name, seed, count, 1, 1, 1);
    Cloud cloud{name, base.xyz};
    // Another seed, so that the offsets do not repeat the draws that placed the base points.
    Random random(seed ^ 0xABCDEFull);
    // The shifted copies follow all the base points, so a count of 200 gives 400 points. An offset
    // is at most 1e-4 on an axis, below the merge epsilon of about 1e-3 that main sets.
    for (size_t i = 0; i < base.xyz.size(); ++i) cloud.xyz.push_back(base.xyz[i] + random.Uniform(-1e-4, 1e-4));
    return cloud;
}

std::vector<Cloud> Clouds() {
    std::vector<Cloud> clouds;
    clouds.push_back(InBox("box-10", 1, 10, 1, 1, 1));
    clouds.push_back(InBox("box-100", 2, 100, 1, 1, 1));
    clouds.push_back(InBox("box-2000", 3, 2000, 1, 1, 1));
    clouds.push_back(InBox("slab", 4, 500, 100, 1, 0.1));
    // The same seed and count as the slab above, so both come from the same draws stretched by
    // different sizes.
    clouds.push_back(InBox("thin-slab", 4, 500, 1000, 1, 0.001));
    clouds.push_back(OnSphere("sphere-60", 5, 60, 1));
    clouds.push_back(OnSphere("sphere-800", 6, 800, 3.5));
    // A sphere of radius 0.001 centred on the origin.
    clouds.push_back(OnSphere("sphere-far", 7, 300, 1e-3));
    clouds.push_back(Grid("grid-4", 4, 0.25));
    clouds.push_back(Grid("grid-7", 7, 1.5));
    clouds.push_back(Flat("flat", 8, 50));
    clouds.push_back(NearDuplicates("near-duplicates", 9, 200));
    Cloud offset = OnSphere("offset-sphere", 10, 200, 2);
    // Index i modulo 3 is the axis, so the sphere moves by 1000 in x, 2000 in y and 3000 in z.
    for (size_t i = 0; i < offset.xyz.size(); ++i) offset.xyz[i] += 1000.0 * double(i % 3 + 1);
    clouds.push_back(offset);
    return clouds;
}

// Clouds for the exact hull alone: a line, and scales where it works on
// the points scaled by a power of two.
std::vector<Cloud> ExactOnlyClouds() {
    std::vector<Cloud> clouds;
    Cloud line{"line", {}};
    // With t = i % 7 the points are (1 + t/2, 2 + t, -3 - 3t/2), all exactly on one line. Twenty
    // points give seven positions, so there are repeats too: i = 6 and i = 13 both give (4, 8,
    // -12).
    for (int i = 0; i < 20; ++i) Add(line, 1.0 + 0.5 * (i % 7), 2.0 + (i % 7), -3.0 - 1.5 * (i % 7));
    clouds.push_back(line);
    Cloud tiny = Grid("tiny-grid", 4, 0.25);
    // A power of two changes just the exponent, so the grid keeps its exact shape while squares of
    // its coordinates would fall below the smallest double.
    for (double& x : tiny.xyz) x = std::ldexp(x, -600);
    clouds.push_back(tiny);
    Cloud huge = OnSphere("huge-sphere", 11, 300, 1);
    // Here squares of the coordinates would be near 2^1400 and overflow.
    for (double& x : huge.xyz) x = std::ldexp(x, 700);
    clouds.push_back(huge);
    return clouds;
}

struct Variant {
    const char* name;
    uint32_t flags;
    double skinWidth;
    int32_t maxVertices;
};

// The names go into the output, so renaming or reordering entries changes the file. The last entry
// leaves out HULL_TRIANGLES, so its faces need not be triangles.
const Variant kVariants[] = {
    {"plain", hullsmith::HULL_TRIANGLES, 0.0, 0},
    {"limit-16", hullsmith::HULL_TRIANGLES, 0.0, 16},
    {"limit-256", hullsmith::HULL_TRIANGLES, 0.0, 256},
    {"skin+0.1", hullsmith::HULL_TRIANGLES | hullsmith::HULL_SKIN_WIDTH, 0.1, 0},
    {"skin+1", hullsmith::HULL_TRIANGLES | hullsmith::HULL_SKIN_WIDTH, 1.0, 64},
    {"skin-0.2", hullsmith::HULL_TRIANGLES | hullsmith::HULL_SKIN_WIDTH, -0.2, 0},
    {"polygons-reversed", hullsmith::HULL_REVERSE_ORDER, 0.0, 32},
};

void WriteBits(FILE* out, double value) {
    uint64_t bits;
    // Copying the bytes shows differences that rounded decimals would hide, such as the sign of a
    // zero. The bits are printed high half first: 1.0 gives 3ff0000000000000.
    std::memcpy(&bits, &value, sizeof(bits));
    // unsigned long has 32 bits on Windows, so the value is printed as two halves that fit it on
    // both builds.
    std::fprintf(out, " %08lx%08lx", static_cast<unsigned long>(bits >> 32), static_cast<unsigned long>(bits & 0xFFFFFFFFu));
}

// A result's index list as one line "i N N ...".
void WriteIndices(FILE* out, const uint32_t* indices, uint32_t count) {
    std::fprintf(out, "i");
    // The count comes from the caller and not from the number of faces, so lists of polygons are
    // written the same way.
    for (uint32_t i = 0; i < count; ++i) std::fprintf(out, " %lu", static_cast<unsigned long>(indices[i]));
    std::fprintf(out, "\n");
}

struct ExactVariant {
    const char* name;
    uint32_t flags;
};

const ExactVariant kExactVariants[] = {
    {"exact-triangles", 0},
    {"exact-faces", hullsmith::EXACT_HULL_MERGED_FACES},
    {"exact-faces-reversed", hullsmith::EXACT_HULL_MERGED_FACES | hullsmith::EXACT_HULL_REVERSE_ORDER},
};

void WriteExact(FILE* out, const Cloud& cloud) {
    for (const ExactVariant& variant : kExactVariants) {
        hullsmith::ExactHullRequest request;
        request.mFlags = variant.flags;
        request.mPointCount = static_cast<uint32_t>(cloud.xyz.size() / 3);
        request.mPoints = cloud.xyz.data();
        hullsmith::ExactHullOutput output;
        const hullsmith::ExactHullResult result = hullsmith::BuildExactHull(request, output);
        // The result code is written even on failure, so two builds that disagree about it give
        // different files.
        std::fprintf(out, "%s %s: result %d", cloud.name, variant.name, static_cast<int>(result));
        // Results other than this one carry on to the full dump, whatever their code.
        if (result == hullsmith::EXACT_HULL_FAIL) {
            std::fprintf(out, "\n");
            continue;
        }
        std::fprintf(out, " vertices %lu faces %lu indices %lu\n", static_cast<unsigned long>(output.mVertexCount),
                     static_cast<unsigned long>(output.mFaceCount), static_cast<unsigned long>(output.mIndexCount));
        for (uint32_t v = 0; v < output.mVertexCount; ++v) {
            // The vertex's index in the input comes first, then its three coordinates as bits.
            std::fprintf(out, "v %lu", static_cast<unsigned long>(output.mVertexIndex[v]));
            for (int axis = 0; axis < 3; ++axis) WriteBits(out, output.mVertexData[3 * v + axis]);
            std::fprintf(out, "\n");
        }
        WriteIndices(out, output.mIndexData, output.mIndexCount);
        // Planes are optional in the output; when present there are four numbers a face.
        if (output.mPlaneData) {
            for (uint32_t f = 0; f < output.mFaceCount; ++f) {
                std::fprintf(out, "p");
                for (int k = 0; k < 4; ++k) WriteBits(out, output.mPlaneData[4 * f + k]);
                std::fprintf(out, "\n");
            }
        }
        // Frees this variant's arrays before the next pass makes a new output.
        hullsmith::FreeExactHull(output);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hull_dump OUTPUT\n");
        return 2;
    }
    // Binary mode keeps Windows from turning line feeds into carriage return pairs, which would
    // make the files differ.
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "hull_dump: cannot write %s\n", argv[1]);
        return 1;
    }
    for (const Cloud& cloud : Clouds()) {
        for (const Variant& variant : kVariants) {
            hullsmith::HullRequest request;
            request.mFlags = variant.flags;
            request.mPointCount = static_cast<uint32_t>(cloud.xyz.size() / 3);
            request.mPoints = cloud.xyz.data();
            // The stride is in bytes: three doubles of 8.
            request.mPointStride = 24;
            // This is the single-precision value nearest 0.001, written out as a double.
            request.mMergeEpsilon = 0.0010000000474974513;
            request.mSkinWidth = variant.skinWidth;
            request.mMaxVertices = variant.maxVertices;
            hullsmith::HullOutput output;
            const hullsmith::HullResultCode result = hullsmith::HullBuilder().BuildHull(request, output);
            std::fprintf(out, "%s %s: result %d", cloud.name, variant.name, static_cast<int>(result));
            // A failed build leaves a line with its code alone, and the remaining variants still
            // run.
            if (result != hullsmith::HULL_OK) {
                std::fprintf(out, "\n");
                continue;
            }
            std::fprintf(out, " polygons %d vertices %lu faces %lu indices %lu\n", output.mPolygons ? 1 : 0,
                         static_cast<unsigned long>(output.mVertexCount), static_cast<unsigned long>(output.mFaceCount),
                         static_cast<unsigned long>(output.mIndexCount));
            for (uint32_t v = 0; v < output.mVertexCount; ++v) {
                std::fprintf(out, "v");
                for (int axis = 0; axis < 3; ++axis) WriteBits(out, output.mVertexData[3 * v + axis]);
                std::fprintf(out, "\n");
            }
            WriteIndices(out, output.mIndexData, output.mIndexCount);
            // The caller owns these two arrays and releases them with free, once for each
            // successful build.
            std::free(output.mVertexData);
            std::free(output.mIndexData);
        }
    }
    // The clouds are built again from the same fixed seeds, so the exact hull sees the same points
    // as the loop above.
    for (const Cloud& cloud : Clouds()) WriteExact(out, cloud);
    for (const Cloud& cloud : ExactOnlyClouds()) WriteExact(out, cloud);
    // Buffered text may reach the disk only at this point, so a failed close, as on a full disk,
    // has to give a failing exit code.
    return std::fclose(out) == 0 ? 0 : 1;
}
