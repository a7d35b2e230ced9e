// OBJ positions as the file states them. Assimp's number parser is fast but
// not correctly rounded (a last bit differs now and then), so the tool and
// the plug-in's host, which reads with strtof, would hull different floats.
// The "v" lines are read again with correct rounding and put in place of
// Assimp's values, which lie within a few units in the last place of them;
// each vertex also learns its number in the file.
#pragma once

#include <string>
#include <vector>

struct aiScene;

namespace hullsmith {

// For every mesh of scene (read by Assimp from the OBJ file at path), puts
// the correctly rounded position of each vertex in place and fills
// fileVertex[mesh][vertex] with the vertex's 1-based number among the file's
// "v" lines (0 where it is not known). False when the file cannot be read
// again; the scene is then left as Assimp made it.
bool ReadObjPositionsExactly(const std::string& path, aiScene& scene, std::vector<std::vector<long>>& fileVertex);

}  // namespace hullsmith
