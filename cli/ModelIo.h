// Reading model files (through Assimp, or the plain point list) into the
// meshes to hull, and writing the model with its hulls, or the hulls alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"

struct aiScene;

namespace hullsmith {

struct SourceMesh {
    std::string name;             // the mesh's name, or one made from the file name
    unsigned sceneMesh = 0;       // index of the mesh in the scene
    std::vector<double> points;   // x, y, z of every vertex, in vertex order
    // For OBJ files: each vertex's number among the file's "v" lines (from 1,
    // as faces count them; 0 where unknown). Empty for other formats.
    std::vector<long> fileVertex;
};

struct Model {
    std::string path;
    aiScene* scene = nullptr;  // owned; a point list is held as one mesh of points
    bool pointList = false;    // read from a point list: meshes[0].points are the file's doubles
    std::vector<SourceMesh> meshes;

    Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model();
};

// The computed hull of one source mesh, as the output gets it.
struct HullMesh {
    std::string name;                   // NAME_lod1
    unsigned sourceMesh = 0;            // index into Model::meshes
    std::vector<double> vertices;       // x, y, z per hull vertex
    std::vector<uint32_t> faceSizes;    // vertices of each face
    std::vector<uint32_t> faceIndices;  // the faces' vertex numbers, one face after the other
};

// Reads path into model. Assimp formats by extension or content; .xyz is a
// point list of "x y z" lines.
bool LoadModel(const std::string& path, Model& model, ToolError& error);

// Whether path's extension is one of the formats read (what a batch takes
// from a folder).
bool HasModelExtension(const std::string& path);

// The index of the first vertex of mesh with a coordinate that is not finite, or -1.
long FirstNonFiniteVertex(const SourceMesh& mesh);

// The writer for path's extension: an Assimp exporter id, or "xyz". False
// (EXIT_BAD_OPTIONS) when no writer serves that extension.
bool FindOutputFormat(const std::string& path, bool ascii, std::string& formatId, ToolError& error);

// True when the format keeps separate meshes apart (STL and PLY merge them).
bool FormatKeepsMeshes(const std::string& formatId);

// True when the hulls go out in double precision (written by the tool
// itself): the point list, OBJ, and PLY with the hulls alone or beside a
// model of positions alone. Every other output passes through Assimp's
// single-precision meshes.
bool WritesDoubles(const std::string& formatId, bool hullOnly, const Model& model);

// Rounds a hull's vertices (x, y, z each) as the writer for formatId will
// write them, so that the report measures the hull the file holds: to
// single precision for Assimp's meshes, and to six decimals for ASCII FBX.
// Returns the largest move of a coordinate relative to the hull's size.
double RoundAsWritten(const std::string& formatId, bool hullOnly, const Model& model, std::vector<double>& vertices);

// Where the OBJ reader's vertex number differs from the file's, the file's.
std::string VertexName(const SourceMesh& mesh, long vertex);

// Writes the model followed by its hulls (each hull a new mesh after all
// meshes, in a new node beside its source mesh), or with hullOnly the hulls
// alone. The file (and any companion such as .bin or .mtl) is written whole
// or not at all. The model's scene is changed in the process.
bool WriteResult(const std::string& path, const std::string& formatId, Model& model,
                 const std::vector<HullMesh>& hulls, bool hullOnly, ToolError& error);

}  // namespace hullsmith
