#include "cli/ObjPositions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <assimp/scene.h>

namespace hullsmith {

namespace {

// A float's place in the order of all floats, so that neighbours differ by 1.
int64_t Place(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? -static_cast<int64_t>(bits & 0x7fffffff) : bits;
}

float AtPlace(int64_t place) {
    const int32_t bits = place < 0 ? static_cast<int32_t>((-place) | 0x80000000ll) : static_cast<int32_t>(place);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A position's three floats, bit for bit, with every NaN as one.
struct Key {
    int64_t place[3];
    bool operator==(const Key& other) const {
        return place[0] == other.place[0] && place[1] == other.place[1] && place[2] == other.place[2];
    }
};

struct KeyHash {
    size_t operator()(const Key& key) const {
        uint64_t h = 1469598103934665603ull;
        for (const int64_t p : key.place) h = (h ^ static_cast<uint64_t>(p)) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

constexpr int64_t kNanPlace = INT64_MAX;

Key KeyOf(const float xyz[3]) {
    Key key;
    for (int axis = 0; axis < 3; ++axis) key.place[axis] = std::isnan(xyz[axis]) ? kNanPlace : Place(xyz[axis]);
    return key;
}

// How far Assimp's reading may be from the correctly rounded float.
constexpr int kUlpReach = 3;

// The next blank-separated word of a line.
bool NextWord(const char*& cursor, std::string& word) {
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    const char* start = cursor;
    while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t' && *cursor != '\r' && *cursor != '\n') ++cursor;
    word.assign(start, cursor);
    return !word.empty();
}

}  // namespace

bool ReadObjPositionsExactly(const std::string& path, aiScene& scene, std::vector<std::vector<long>>& fileVertex) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // Each correctly rounded position, with the number of its first "v" line.
    std::unordered_map<Key, long, KeyHash> numberOf;
    std::string line, word;
    long number = 0;
    char chunk[4096];
    bool more = true;
    while (more) {
        line.clear();
        while ((more = std::fgets(chunk, sizeof chunk, file) != nullptr)) {
            line += chunk;
            if (!line.empty() && line.back() == '\n') break;
        }
        const char* cursor = line.c_str();
        while (*cursor == ' ' || *cursor == '\t') ++cursor;
        if (cursor[0] != 'v' || (cursor[1] != ' ' && cursor[1] != '\t')) continue;
        ++number;
        cursor += 2;
        // Positions of three numbers, and of six (a colour follows); Assimp
        // divides homogeneous ones (four numbers) by w, which is left to it.
        std::string words[7];
        int count = 0;
        while (count < 7 && NextWord(cursor, words[count])) ++count;
        if (count != 3 && count != 6) continue;
        float exact[3];
        for (int axis = 0; axis < 3; ++axis) exact[axis] = std::strtof(words[axis].c_str(), nullptr);
        numberOf.emplace(KeyOf(exact), number);
    }
    const bool readWell = std::ferror(file) == 0;
    std::fclose(file);
    if (!readWell) return false;

    fileVertex.assign(scene.mNumMeshes, std::vector<long>());
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh* mesh = scene.mMeshes[m];
        if (mesh == nullptr || mesh->mVertices == nullptr) continue;
        fileVertex[m].assign(mesh->mNumVertices, 0);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const float read[3] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
            const Key key = KeyOf(read);
            const auto same = numberOf.find(key);
            if (same != numberOf.end()) {
                fileVertex[m][v] = same->second;
                continue;
            }
            // Assimp's reading is a few places off: the one file position
            // within reach is the one meant. None or several: Assimp's stays.
            if (key.place[0] == kNanPlace || key.place[1] == kNanPlace || key.place[2] == kNanPlace) continue;
            const Key* match = nullptr;
            long matchNumber = 0;
            bool several = false;
            Key near;
            for (int dx = -kUlpReach; dx <= kUlpReach && !several; ++dx)
                for (int dy = -kUlpReach; dy <= kUlpReach && !several; ++dy)
                    for (int dz = -kUlpReach; dz <= kUlpReach && !several; ++dz) {
                        near.place[0] = key.place[0] + dx;
                        near.place[1] = key.place[1] + dy;
                        near.place[2] = key.place[2] + dz;
                        const auto found = numberOf.find(near);
                        if (found == numberOf.end()) continue;
                        several = match != nullptr;
                        match = &found->first;
                        matchNumber = found->second;
                    }
            if (match == nullptr || several) continue;
            mesh->mVertices[v] =
                aiVector3D(AtPlace(match->place[0]), AtPlace(match->place[1]), AtPlace(match->place[2]));
            fileVertex[m][v] = matchNumber;
        }
    }
    return true;
}

}  // namespace hullsmith
