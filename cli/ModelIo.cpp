#include "cli/ModelIo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "cli/AtomicOutput.h"
#include "cli/ObjPositions.h"
#include "cli/PointList.h"
#include "cli/ProbeServer.h"
#include "cli/ReaderProbe.h"

namespace hullsmith {

namespace {

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: '/a.b/part' has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The file name without directory and last extension, used to name meshes: 'dir/part.v2.obj' gives
// 'part.v2'.
std::string FileStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    // A leading dot is part of the name, so '.xyz' stays whole rather than becoming empty.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base.empty() ? "mesh" : base;
}

// Returns false so that a caller can record the error and leave in one statement.
bool Fail(ToolError& error, ExitCode code, const std::string& message) {
    error.code = code;
    error.message = message;
    return false;
}

// Assimp's PLY reader never returns on a header without its end_header line
// (a file cut short), so such a file is refused before it is handed over.
bool PlyHeaderIsComplete(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return true;  // the reader reports it
    // At most the first 64 KiB are searched, so end_header has to lie within them. The resize cuts
    // the buffer to the bytes really read, keeping the zero padding out of the search.
    std::string head(64 * 1024, '\0');
    head.resize(std::fread(&head[0], 1, head.size(), file));
    std::fclose(file);
    if (head.compare(0, 3, "ply") != 0) return true;  // not a PLY file, whatever its name
    return head.find("end_header") != std::string::npos;
}

aiMaterial* NewDefaultMaterial() {
    aiMaterial* material = new aiMaterial();
    aiString name("DefaultMaterial");
    material->AddProperty(&name, AI_MATKEY_NAME);
    return material;
}

// A scene of one mesh of points: how a point list goes through the writers.
aiScene* NewPointScene(const std::string& name, const std::vector<double>& points) {
    aiScene* scene = new aiScene();
    scene->mNumMaterials = 1;
    // Ownership of everything allocated here passes to the scene, whose destructor releases it.
    scene->mMaterials = new aiMaterial*[1]{NewDefaultMaterial()};
    aiMesh* mesh = new aiMesh();
    mesh->mName = aiString(name);
    mesh->mPrimitiveTypes = aiPrimitiveType_POINT;
    mesh->mNumVertices = static_cast<unsigned>(points.size() / 3);
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNumFaces = mesh->mNumVertices;
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        // The scene holds single precision because Assimp's vectors do here; the hull is computed
        // from the doubles in SourceMesh::points.
        mesh->mVertices[i] = aiVector3D(static_cast<float>(points[3 * i]), static_cast<float>(points[3 * i + 1]),
                                        static_cast<float>(points[3 * i + 2]));
        // One face of one index per point, in keeping with the POINT primitive type.
        mesh->mFaces[i].mNumIndices = 1;
        mesh->mFaces[i].mIndices = new unsigned[1]{i};
    }
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1]{mesh};
    scene->mRootNode = new aiNode(name);
    scene->mRootNode->mNumMeshes = 1;
    // The root holds the mesh itself, so FindPlacement gives the identity for a point list.
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    return scene;
}

// A corrupt file can leave face indices beyond the vertices; the writers
// would read past the arrays.
bool FacesAreValid(const aiMesh* mesh, std::string& problem) {
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            // The null test comes first, as the index cannot be read without the array. An index
            // equal to the vertex count is already out of range.
            if (face.mIndices == nullptr || face.mIndices[k] >= mesh->mNumVertices) {
                problem = "face " + std::to_string(f) + " refers to vertex " +
                          (face.mIndices ? std::to_string(face.mIndices[k]) : std::string("?")) + " of " +
                          std::to_string(mesh->mNumVertices);
                return false;
            }
        }
    }
    return true;
}

// Only unnamed meshes are counted: three of them in 'car.obj' become 'car', 'car_2' and 'car_3'.
// The names are set in the mesh list, which pattern matching and hull names use; those in the
// scene stay as read.
void NameMeshes(Model& model) {
    const std::string stem = FileStem(model.path);
    int unnamed = 0;
    for (SourceMesh& mesh : model.meshes) {
        if (!mesh.name.empty()) continue;
        ++unnamed;
        mesh.name = unnamed == 1 ? stem : stem + "_" + std::to_string(unnamed);
    }
}

bool LoadPointList(const std::string& path, Model& model, ToolError& error) {
    SourceMesh mesh;
    if (!ReadPointList(path, mesh.points, error)) return false;
    if (mesh.points.empty()) return Fail(error, EXIT_EMPTY, "'" + path + "' holds no points");
    mesh.name = FileStem(path);
    model.scene = NewPointScene(mesh.name, mesh.points);
    model.pointList = true;
    model.meshes.push_back(std::move(mesh));
    return true;
}

bool LoadAssimp(const std::string& path, Model& model, ToolError& error) {
    const std::string ext = LowerExtension(path);
    Assimp::Importer importer;
    const bool knownExtension = !ext.empty() && importer.IsExtensionSupported("." + ext);
    if (!PlyHeaderIsComplete(path))
        return Fail(error, EXIT_BAD_FORMAT, "'" + path + "' is not a valid PLY file: its header has no end_header");

    // A reader that crashes, loops or gives up on this file does so in a child process.
    std::string childWhy;
    switch (ProbeRead(path, childWhy)) {
        case ReaderVerdict::Crashed:
            return Fail(error, EXIT_BAD_FORMAT, "'" + path + "' cannot be read: the ." + ext + " reader crashed on it");
        case ReaderVerdict::TimedOut:
            return Fail(error, EXIT_BAD_FORMAT,
                        "'" + path + "' cannot be read: the ." + ext + " reader did not finish within " +
                            std::to_string(ReaderTimeLimitSeconds()) + " s");
        case ReaderVerdict::Refused:
            if (!knownExtension)
                return Fail(error, EXIT_BAD_FORMAT,
                            "'" + path + "' has an unknown format" + (ext.empty() ? "" : " (." + ext + ")") +
                                "; see hullsmith --help for the formats read");
            return Fail(error, EXIT_BAD_FORMAT, "'" + path + "' cannot be read as ." + ext + ": " + childWhy);
        case ReaderVerdict::Read:
            break;
    }

    // No post-processing: the positions stay the file's, in the reader's order.
    const bool read = importer.ReadFile(path, 0) != nullptr;
    const std::string why = importer.GetErrorString();
    aiScene* scene = read ? importer.GetOrphanedScene() : nullptr;
    if (scene == nullptr) {
        if (!knownExtension)
            return Fail(error, EXIT_BAD_FORMAT,
                        "'" + path + "' has an unknown format" + (ext.empty() ? "" : " (." + ext + ")") +
                            "; see hullsmith --help for the formats read");
        return Fail(error, EXIT_BAD_FORMAT, "'" + path + "' cannot be read as ." + ext + ": " + why);
    }
    model.scene = scene;
    if (scene->mNumMeshes == 0 || scene->mMeshes == nullptr)
        return Fail(error, EXIT_EMPTY, "'" + path + "' has no meshes");
    // The plug-in's host reads OBJ numbers correctly rounded; so does the tool.
    std::vector<std::vector<long>> fileVertex;
    if (ext == "obj") ReadObjPositionsExactly(path, *scene, fileVertex);

    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* source = scene->mMeshes[i];
        SourceMesh mesh;
        mesh.name = source->mName.C_Str();
        mesh.sceneMesh = i;
        std::string problem;
        if (source->mNumVertices > 0 && source->mVertices == nullptr) problem = "it has no vertex positions";
        if (!problem.empty() || !FacesAreValid(source, problem))
            return Fail(error, EXIT_BAD_FORMAT,
                        "'" + path + "' is corrupt: mesh " + std::to_string(i) + " '" + mesh.name + "': " + problem);
        mesh.points.resize(3 * static_cast<size_t>(source->mNumVertices));
        for (unsigned v = 0; v < source->mNumVertices; ++v) {
            mesh.points[3 * v] = source->mVertices[v].x;
            mesh.points[3 * v + 1] = source->mVertices[v].y;
            mesh.points[3 * v + 2] = source->mVertices[v].z;
        }
        if (i < fileVertex.size()) mesh.fileVertex = std::move(fileVertex[i]);
        model.meshes.push_back(std::move(mesh));
    }
    return true;
}

// Assimp's writers open their files through this: every file goes to a
// temporary file first, committed together when the export has succeeded.
class AtomicFileStream : public Assimp::IOStream {
public:
    // open lists the streams not yet deleted: writers delete some streams
    // themselves and close others through the IO system.
    AtomicFileStream(AtomicFileSet& set, FILE* file, std::set<Assimp::IOStream*>& open)
        : mSet(set), mFile(file), mOpen(open) {
        mOpen.insert(this);
    }
    ~AtomicFileStream() override { mOpen.erase(this); }
    size_t Read(void* buffer, size_t size, size_t count) override { return std::fread(buffer, size, count, mFile); }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        errno = 0;
        const size_t written = std::fwrite(buffer, size, count, mFile);
        if (written != count) mSet.MarkFailed(mFile, errno);
        return written;
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
        return std::fseek(mFile, static_cast<long>(offset), whence) == 0 ? aiReturn_SUCCESS : aiReturn_FAILURE;
    }
    size_t Tell() const override { return static_cast<size_t>(std::ftell(mFile)); }
    size_t FileSize() const override {
        const long at = std::ftell(mFile);
        std::fseek(mFile, 0, SEEK_END);
        const long size = std::ftell(mFile);
        std::fseek(mFile, at, SEEK_SET);
        return static_cast<size_t>(size);
    }
    void Flush() override { std::fflush(mFile); }

private:
    AtomicFileSet& mSet;
    FILE* mFile;  // owned by the set
    std::set<Assimp::IOStream*>& mOpen;
};

// Diverts files opened for writing into the set, including companions such as a .mtl or .bin that
// a writer opens by itself. Opening for reading goes to Assimp's default system.
class AtomicIoSystem : public Assimp::DefaultIOSystem {
public:
    explicit AtomicIoSystem(AtomicFileSet& set) : mSet(set) {}
    // Some writers leave a stream open when they fail.
    ~AtomicIoSystem() override {
        while (!mOpen.empty()) delete *mOpen.begin();
    }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (std::strchr(mode, 'w') == nullptr && std::strchr(mode, 'a') == nullptr)
            return Assimp::DefaultIOSystem::Open(file, mode);
        FILE* stream = mSet.Create(file, mError);
        // The reason stays in mError, since a null stream tells the writer nothing more;
        // WriteResult falls back on it when the exporter gives no message.
        if (stream == nullptr) return nullptr;
        return new AtomicFileStream(mSet, stream, mOpen);
    }
    // Deleting the stream does not close its file; the set does that later.
    void Close(Assimp::IOStream* stream) override { delete stream; }
    const std::string& LastError() const { return mError; }

private:
    // The set must outlive this object and its streams, which hold references to it.
    AtomicFileSet& mSet;
    // Each stream erases itself from this set when deleted, which is what lets the destructor's
    // loop come to an end.
    std::set<Assimp::IOStream*> mOpen;
    std::string mError;
};

// Reads the files of a set back under their final names, before the set
// is committed: a file that the tool cannot read back is not handed over.
class WrittenFileReader : public Assimp::DefaultIOSystem {
public:
    explicit WrittenFileReader(const AtomicFileSet& set) : mSet(set) {}
    bool Exists(const char* file) const override {
        const std::string temporary = mSet.TemporaryFor(file);
        return Assimp::DefaultIOSystem::Exists(temporary.empty() ? file : temporary.c_str());
    }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr) return nullptr;
        const std::string temporary = mSet.TemporaryFor(file);
        return Assimp::DefaultIOSystem::Open(temporary.empty() ? file : temporary.c_str(), mode);
    }

private:
    const AtomicFileSet& mSet;
};

bool ReadsBack(const std::string& path, AtomicFileSet& files, std::string& why) {
    if (!files.Flush()) return true;  // Commit names the write failure
    Assimp::Importer importer;
    // Formats Assimp writes but cannot read (STEP) go out unchecked.
    const std::string ext = LowerExtension(path);
    if (ext.empty() || !importer.IsExtensionSupported("." + ext)) return true;
    importer.SetIOHandler(new WrittenFileReader(files));  // the importer owns it
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr) {
        why = importer.GetErrorString();
        return false;
    }
    if (scene->mNumMeshes == 0) {
        why = "it holds no mesh";
        return false;
    }
    return true;
}

aiMesh* NewHullMesh(const HullMesh& hull, unsigned materialIndex) {
    aiMesh* mesh = new aiMesh();
    mesh->mName = aiString(hull.name);
    mesh->mMaterialIndex = materialIndex;
    mesh->mNumVertices = static_cast<unsigned>(hull.vertices.size() / 3);
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        // Round to nearest, as the plug-in's single-precision copy does.
        mesh->mVertices[v] = aiVector3D(static_cast<float>(hull.vertices[3 * v]),
                                        static_cast<float>(hull.vertices[3 * v + 1]),
                                        static_cast<float>(hull.vertices[3 * v + 2]));
    }
    mesh->mNumFaces = static_cast<unsigned>(hull.faceSizes.size());
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    // Runs on across faces, as the indices lie in one list: with sizes 3 and 4, the first face
    // takes entries 0 to 2 and the second 3 to 6.
    size_t at = 0;
    unsigned types = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        face.mNumIndices = hull.faceSizes[f];
        face.mIndices = new unsigned[face.mNumIndices];
        for (unsigned k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = hull.faceIndices[at++];
        // The flags are combined, so a hull with both triangles and larger faces carries both
        // types.
        types |= face.mNumIndices == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
    }
    mesh->mPrimitiveTypes = types;
    return mesh;
}

// Grows one of Assimp's plain arrays by one item. Only the pointers or values are copied and the
// old array freed, so the items themselves live on; a null array with count 0 works too. The array
// must come from new[], as the scene later frees it with delete[].
template <typename T>
void Append(T*& array, unsigned& count, T item) {
    T* grown = new T[count + 1];
    for (unsigned i = 0; i < count; ++i) grown[i] = array[i];
    grown[count] = item;
    delete[] array;
    array = grown;
    ++count;
}

// A node transform's top three rows in double precision, applied to points
// without rounding to float first.
struct Affine {
    explicit Affine(const aiMatrix4x4& m)
        : a{{m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}} {}
    // The point at p (x, y, z) moved, into out (which may be p).
    void Apply(const double* p, double* out) const {
        const double x = p[0], y = p[1], z = p[2];
        for (int r = 0; r < 3; ++r) out[r] = a[r][0] * x + a[r][1] * y + a[r][2] * z + a[r][3];
    }
    double Determinant() const {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    }
    double a[3][4];
};

// The transform from the node that holds meshIndex up to (not including) the
// root, found depth first; false when no node holds it.
bool FindPlacement(const aiNode* node, unsigned meshIndex, aiMatrix4x4& placement) {
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] == meshIndex) {
            // The identity at the node that holds the mesh; each caller then multiplies its
            // child's transform on the left. For root, A, B with the mesh in B, the result is A *
            // B.
            placement = aiMatrix4x4();
            return true;
        }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        const aiNode* child = node->mChildren[c];
        if (FindPlacement(child, meshIndex, placement)) {
            placement = child->mTransformation * placement;
            return true;
        }
    }
    return false;
}

// Each hull goes after all meshes, as the plug-in adds them, and in a new
// node after all nodes (so the writers also put it last), placed where its
// source mesh is.
void AddHullsToModel(Model& model, const std::vector<HullMesh>& hulls) {
    aiScene* scene = model.scene;
    // A scene without nodes gets a root here, as the hull nodes need a parent.
    if (scene->mRootNode == nullptr) scene->mRootNode = new aiNode("root");
    aiNode* root = scene->mRootNode;
    for (const HullMesh& hull : hulls) {
        const unsigned source = model.meshes[hull.sourceMesh].sceneMesh;
        // The hull joins the same scene, so its source's material index is valid for it as well.
        const unsigned material = scene->mMeshes[source]->mMaterialIndex;
        aiMatrix4x4 placement;
        // The result may be ignored: when no node holds the mesh, placement remains the identity.
        // The root's own transform is left out because the new node hangs below the root and
        // receives it anyway.
        FindPlacement(root, source, placement);
        Append(scene->mMeshes, scene->mNumMeshes, NewHullMesh(hull, material));
        aiNode* node = new aiNode(hull.name);
        node->mParent = root;
        node->mTransformation = placement;
        node->mNumMeshes = 1;
        // Read after the append, so that count minus one is the new hull's index: with 4 meshes
        // before, the count is 5 and the node refers to 4.
        node->mMeshes = new unsigned[1]{scene->mNumMeshes - 1};
        Append(root->mChildren, root->mNumChildren, node);
    }
}

// The hulls where their source meshes are in the model: each hull's vertices
// through the transforms of the nodes above its source mesh (root included),
// in double precision, with the faces turned round where the transform
// mirrors, so that they still face outwards. A hull alone has no node to
// carry the placement, and STL, PLY and point lists have no nodes at all.
std::vector<HullMesh> PlacedHulls(const Model& model, const std::vector<HullMesh>& hulls) {
    std::vector<HullMesh> placed = hulls;
    const aiNode* root = model.scene != nullptr ? model.scene->mRootNode : nullptr;
    if (root == nullptr) return placed;
    for (HullMesh& hull : placed) {
        aiMatrix4x4 below;
        if (!FindPlacement(root, model.meshes[hull.sourceMesh].sceneMesh, below)) continue;
        const aiMatrix4x4 m = root->mTransformation * below;
        if (m.IsIdentity()) continue;
        const Affine affine(m);
        for (size_t v = 0; v + 2 < hull.vertices.size(); v += 3) affine.Apply(&hull.vertices[v], &hull.vertices[v]);
        if (affine.Determinant() < 0) {
            size_t at = 0;
            for (const uint32_t size : hull.faceSizes) {
                std::reverse(hull.faceIndices.begin() + static_cast<long>(at),
                             hull.faceIndices.begin() + static_cast<long>(at + size));
                at += size;
            }
        }
    }
    return placed;
}

// Builds a fresh scene with one node per hull, all below one root and sharing material 0. The
// nodes keep the identity transform, so each hull stays in the coordinates of its source mesh. The
// caller owns the scene.
std::unique_ptr<aiScene> NewHullScene(const std::vector<HullMesh>& hulls) {
    std::unique_ptr<aiScene> scene(new aiScene());
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{NewDefaultMaterial()};
    scene->mRootNode = new aiNode("hulls");
    scene->mNumMeshes = static_cast<unsigned>(hulls.size());
    scene->mMeshes = new aiMesh*[hulls.size()];
    scene->mRootNode->mNumChildren = static_cast<unsigned>(hulls.size());
    scene->mRootNode->mChildren = new aiNode*[hulls.size()];
    for (unsigned i = 0; i < hulls.size(); ++i) {
        scene->mMeshes[i] = NewHullMesh(hulls[i], 0);
        aiNode* node = new aiNode(hulls[i].name);
        node->mParent = scene->mRootNode;
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned[1]{i};
        scene->mRootNode->mChildren[i] = node;
    }
    return scene;
}

// The hulls alone as OBJ, in double precision (17 significant digits: each
// coordinate reads back as the double that was computed), one object per
// hull, without normals (a hull's faces are flat; readers make their normals).
// OBJ "v" lines of flat x, y, z triples, each double written to round-trip.
bool WriteObjPositions(FILE* out, const std::vector<double>& xyz) {
    for (size_t v = 0; v + 2 < xyz.size(); v += 3)
        if (std::fprintf(out, "v %.17g %.17g %.17g\n", xyz[v], xyz[v + 1], xyz[v + 2]) < 0) return false;
    return true;
}

bool WriteHullObj(FILE* out, const std::vector<HullMesh>& hulls) {
    if (std::fputs("# convex hulls written by hullsmith\n", out) < 0) return false;
    size_t base = 1;
    for (const HullMesh& hull : hulls) {
        if (std::fprintf(out, "o %s\n", hull.name.c_str()) < 0 || !WriteObjPositions(out, hull.vertices)) return false;
        size_t at = 0;
        for (const uint32_t size : hull.faceSizes) {
            std::string face = "f";
            for (uint32_t k = 0; k < size; ++k) face += " " + std::to_string(base + hull.faceIndices[at++]);
            face += "\n";
            if (std::fputs(face.c_str(), out) < 0) return false;
        }
        base += hull.vertices.size() / 3;
    }
    return true;
}

// Meshes (the hulls alone, or a model and its hulls) as one PLY mesh with
// double coordinates, binary (little endian, as this machine stores them) or
// text.
bool WriteHullPly(FILE* out, const std::vector<HullMesh>& hulls, bool ascii, const char* comment) {
    size_t vertexCount = 0, faceCount = 0;
    uint32_t largestFace = 0;
    for (const HullMesh& hull : hulls) {
        vertexCount += hull.vertices.size() / 3;
        faceCount += hull.faceSizes.size();
        for (const uint32_t size : hull.faceSizes) largestFace = std::max(largestFace, size);
    }
    const bool wideCounts = largestFace > 255;
    if (std::fprintf(out,
                     "ply\nformat %s 1.0\ncomment %s\nelement vertex %zu\n"
                     "property double x\nproperty double y\nproperty double z\nelement face %zu\n"
                     "property list %s uint vertex_indices\nend_header\n",
                     ascii ? "ascii" : "binary_little_endian", comment, vertexCount, faceCount,
                     wideCounts ? "uint" : "uchar") < 0)
        return false;
    for (const HullMesh& hull : hulls) {
        if (ascii) {
            for (size_t v = 0; v + 2 < hull.vertices.size(); v += 3)
                if (std::fprintf(out, "%.17g %.17g %.17g\n", hull.vertices[v], hull.vertices[v + 1],
                                 hull.vertices[v + 2]) < 0)
                    return false;
        } else if (std::fwrite(hull.vertices.data(), sizeof(double), hull.vertices.size(), out) !=
                   hull.vertices.size()) {
            return false;
        }
    }
    uint32_t base = 0;
    for (const HullMesh& hull : hulls) {
        size_t at = 0;
        for (const uint32_t size : hull.faceSizes) {
            if (ascii) {
                std::string face = std::to_string(size);
                for (uint32_t k = 0; k < size; ++k) face += " " + std::to_string(base + hull.faceIndices[at++]);
                face += "\n";
                if (std::fputs(face.c_str(), out) < 0) return false;
                continue;
            }
            const uint8_t narrow = static_cast<uint8_t>(size);
            if (wideCounts ? std::fwrite(&size, 4, 1, out) != 1 : std::fwrite(&narrow, 1, 1, out) != 1) return false;
            for (uint32_t k = 0; k < size; ++k) {
                const uint32_t index = base + hull.faceIndices[at++];
                if (std::fwrite(&index, 4, 1, out) != 1) return false;
            }
        }
        base += static_cast<uint32_t>(hull.vertices.size() / 3);
    }
    return true;
}

// Has Assimp's writer formatId write scene into files under path; false
// with error set when it fails.
bool ExportScene(const aiScene* scene, const std::string& formatId, const std::string& path, AtomicFileSet& files,
                 ToolError& error) {
    AtomicIoSystem* io = new AtomicIoSystem(files);  // the exporter owns it
    Assimp::Exporter exporter;
    exporter.SetIOHandler(io);
    const aiReturn result = exporter.Export(scene, formatId.c_str(), path.c_str(), 0);
    const std::string ioError = io->LastError();
    if (result == aiReturn_SUCCESS) return true;
    files.Abort();
    std::string why = exporter.GetErrorString();
    if (why.empty()) why = ioError;
    return Fail(error, EXIT_WRITE_FAILED, "cannot write '" + path + "'" + (why.empty() ? "" : ": " + why));
}

// The name the OBJ writer gives material index in its .mtl file.
std::string ObjMaterialName(const aiScene& scene, unsigned index) {
    if (index >= scene.mNumMaterials || scene.mMaterials[index] == nullptr) return "";
    aiString name;
    if (scene.mMaterials[index]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) return std::string(name.C_Str());
    return "$Material_" + std::to_string(index);
}

// The "v" and "vn" lines of the OBJ text in stream (read from its start).
void CountObjLines(FILE* stream, size_t& positions, size_t& normals) {
    positions = normals = 0;
    std::rewind(stream);
    char chunk[4096];
    bool lineStart = true;
    std::string head;  // the first characters of the current line
    while (std::fgets(chunk, sizeof chunk, stream) != nullptr) {
        if (lineStart) head.assign(chunk, std::min<size_t>(std::strlen(chunk), 3));
        const size_t length = std::strlen(chunk);
        lineStart = length > 0 && chunk[length - 1] == '\n';
        if (!lineStart) continue;
        if (head.compare(0, 2, "v ") == 0 || head.compare(0, 2, "v\t") == 0) ++positions;
        if (head.compare(0, 3, "vn ") == 0 || head.compare(0, 3, "vn\t") == 0) ++normals;
    }
    std::fseek(stream, 0, SEEK_END);
}

// Each hull as a group after everything else of an OBJ file whose "v" and
// "vn" lines number positions and normals: its vertices in double precision
// (17 significant digits), the material of its source mesh, and one normal
// per face (shared by faces of one direction), perpendicular to the face;
// smoothed normals would be perpendicular to nothing on a hull.
bool AppendObjHulls(FILE* out, const Model& model, const std::vector<HullMesh>& placed, size_t positions,
                    size_t normals, bool withMaterials) {
    for (const HullMesh& hull : placed) {
        const size_t faces = hull.faceSizes.size();
        if (std::fprintf(out, "\n# Mesh '%s' with %zu faces, vertices in double precision\ng %s\n", hull.name.c_str(),
                         faces, hull.name.c_str()) < 0)
            return false;
        if (withMaterials) {
            const aiMesh* source = model.scene->mMeshes[model.meshes[hull.sourceMesh].sceneMesh];
            const std::string material = ObjMaterialName(*model.scene, source->mMaterialIndex);
            if (!material.empty() && std::fprintf(out, "usemtl %s\n", material.c_str()) < 0) return false;
        }
        if (!WriteObjPositions(out, hull.vertices)) return false;
        // Newell's normal of each face, in double precision, then as a float.
        std::map<std::array<float, 3>, size_t> numberOf;
        std::vector<size_t> faceNormal(faces);
        size_t at = 0;
        for (size_t f = 0; f < faces; ++f) {
            const uint32_t size = hull.faceSizes[f];
            double n[3] = {0, 0, 0};
            for (uint32_t k = 0; k < size; ++k) {
                const double* p = &hull.vertices[3 * static_cast<size_t>(hull.faceIndices[at + k])];
                const double* q = &hull.vertices[3 * static_cast<size_t>(hull.faceIndices[at + (k + 1) % size])];
                n[0] += (p[1] - q[1]) * (p[2] + q[2]);
                n[1] += (p[2] - q[2]) * (p[0] + q[0]);
                n[2] += (p[0] - q[0]) * (p[1] + q[1]);
            }
            at += size;
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const std::array<float, 3> normal =
                length > 0 ? std::array<float, 3>{static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                                                  static_cast<float>(n[2] / length)}
                           : std::array<float, 3>{0.0f, 0.0f, 1.0f};
            const auto known = numberOf.emplace(normal, normals + numberOf.size() + 1);
            if (known.second &&
                std::fprintf(out, "vn %.9g %.9g %.9g\n", static_cast<double>(normal[0]), static_cast<double>(normal[1]),
                             static_cast<double>(normal[2])) < 0)
                return false;
            faceNormal[f] = known.first->second;
        }
        at = 0;
        for (size_t f = 0; f < faces; ++f) {
            std::string line = "f";
            for (uint32_t k = 0; k < hull.faceSizes[f]; ++k)
                line += " " + std::to_string(positions + 1 + hull.faceIndices[at++]) + "//" + std::to_string(faceNormal[f]);
            line += "\n";
            if (std::fputs(line.c_str(), out) < 0) return false;
        }
        positions += hull.vertices.size() / 3;
        normals += numberOf.size();
    }
    return true;
}

// The model and its hulls as OBJ. Assimp's writer writes the model (its
// meshes, materials and .mtl file as before; their positions are single
// precision already), the hulls follow in double precision. A point list's
// points are the file's doubles, so the tool writes them itself, as points.
bool WriteModelObj(const std::string& path, const Model& model, const std::vector<HullMesh>& hulls, ToolError& error) {
    AtomicFileSet files;
    std::string why;
    FILE* stream = nullptr;
    size_t positions = 0, normals = 0;
    if (model.pointList) {
        stream = files.Create(path, why);
        if (stream == nullptr) return Fail(error, EXIT_WRITE_FAILED, why);
        const SourceMesh& points = model.meshes[0];
        bool written = std::fprintf(stream, "# points and their convex hulls written by hullsmith\n\ng %s\n",
                                    points.name.c_str()) >= 0;
        written = written && WriteObjPositions(stream, points.points);
        positions = points.points.size() / 3;
        for (size_t v = 1; written && v <= positions; ++v) written = std::fprintf(stream, "p %zu\n", v) >= 0;
        if (!written) files.MarkFailed(stream, errno);
    } else {
        if (!ExportScene(model.scene, "obj", path, files, error)) return false;
        stream = files.StreamFor(path);
        if (stream == nullptr) return Fail(error, EXIT_WRITE_FAILED, "cannot write '" + path + "': the writer made no file");
        if (!files.Flush()) {
            files.Commit(path, why);  // names the failed write
            return Fail(error, EXIT_WRITE_FAILED, why);
        }
        CountObjLines(stream, positions, normals);
    }
    errno = 0;
    if (!AppendObjHulls(stream, model, PlacedHulls(model, hulls), positions, normals, !model.pointList))
        files.MarkFailed(stream, errno);
    if (!ReadsBack(path, files, why)) {
        files.Abort();
        return Fail(error, EXIT_WRITE_FAILED, "cannot write '" + path + "': it cannot be read back: " + why);
    }
    if (!files.Commit(path, why)) return Fail(error, EXIT_WRITE_FAILED, why);
    return true;
}

// Writes path through write(stream) into a temporary file, reads it back
// and puts it in place: whole or not at all.
bool WriteOwnFile(const std::string& path, const std::function<bool(FILE*)>& write, ToolError& error) {
    AtomicFileSet files;
    std::string why;
    FILE* stream = files.Create(path, why);
    if (stream == nullptr) return Fail(error, EXIT_WRITE_FAILED, why);
    errno = 0;
    const bool written = write(stream);
    if (!written) files.MarkFailed(stream, errno);
    if (written && !ReadsBack(path, files, why)) {
        files.Abort();
        return Fail(error, EXIT_WRITE_FAILED, "cannot write '" + path + "': it cannot be read back: " + why);
    }
    if (!files.Commit(path, why)) return Fail(error, EXIT_WRITE_FAILED, why);
    return true;
}

// Whether the tool writes model and hulls as one PLY mesh itself, in double
// precision: when its meshes carry nothing but positions (a point list
// always); else Assimp's PLY writer merges them, in single precision.
bool WritesModelPly(const Model& model) {
    if (model.pointList) return true;
    if (model.scene == nullptr || model.scene->mRootNode == nullptr) return false;
    for (unsigned i = 0; i < model.scene->mNumMeshes; ++i) {
        const aiMesh* mesh = model.scene->mMeshes[i];
        if (mesh->HasNormals() || mesh->GetNumUVChannels() > 0 || mesh->GetNumColorChannels() > 0) return false;
    }
    return true;
}

// Every mesh placement of the model (a mesh once for each node that holds
// it, depth first, as Assimp's PLY writer bakes them), as hull meshes: the
// vertices through the node transforms in double precision, a point list's
// points as the file's doubles, faces of any size (points and lines too).
void CollectPlacedMeshes(const Model& model, const aiNode* node, const aiMatrix4x4& above,
                         std::vector<HullMesh>& out) {
    const aiMatrix4x4 m = above * node->mTransformation;
    const Affine affine(m);
    const bool moved = !m.IsIdentity();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] >= model.scene->mNumMeshes) continue;
        const aiMesh* mesh = model.scene->mMeshes[node->mMeshes[i]];
        HullMesh placed;
        placed.vertices.resize(3 * static_cast<size_t>(mesh->mNumVertices));
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const double p[3] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
            double* out = &placed.vertices[3 * static_cast<size_t>(v)];
            if (moved) {
                affine.Apply(p, out);
            } else {
                for (int r = 0; r < 3; ++r) out[r] = p[r];
            }
        }
        if (model.pointList) placed.vertices = model.meshes[0].points;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            placed.faceSizes.push_back(mesh->mFaces[f].mNumIndices);
            placed.faceIndices.insert(placed.faceIndices.end(), mesh->mFaces[f].mIndices,
                                      mesh->mFaces[f].mIndices + mesh->mFaces[f].mNumIndices);
        }
        out.push_back(std::move(placed));
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) CollectPlacedMeshes(model, node->mChildren[c], m, out);
}

bool WritePoints(const std::string& path, const Model& model, const std::vector<HullMesh>& hulls, bool hullOnly,
                 ToolError& error) {
    std::vector<double> points;
    if (!hullOnly)
        for (const SourceMesh& mesh : model.meshes) points.insert(points.end(), mesh.points.begin(), mesh.points.end());
    for (const HullMesh& hull : hulls) points.insert(points.end(), hull.vertices.begin(), hull.vertices.end());
    AtomicFileSet files;
    std::string why;
    FILE* stream = files.Create(path, why);
    if (stream == nullptr) return Fail(error, EXIT_WRITE_FAILED, why);
    errno = 0;
    if (!WritePointList(stream, points)) files.MarkFailed(stream, errno);
    if (!files.Commit(path, why)) return Fail(error, EXIT_WRITE_FAILED, why);
    return true;
}

}  // namespace

// Frees the scene with its meshes and nodes, including hulls added by AddHullsToModel. Deleting
// null is harmless, so a model whose loading failed early is covered.
Model::~Model() { delete scene; }

bool HasModelExtension(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext == "xyz" || (!ext.empty() && Assimp::Importer().IsExtensionSupported("." + ext));
}

// Tells the simple failures apart before a reader sees the file: missing, directory, unreadable,
// empty. Names are filled in last, once the mesh list is complete.
bool LoadModel(const std::string& path, Model& model, ToolError& error) {
    model.path = path;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return Fail(error, EXIT_UNREADABLE, "cannot read '" + path + "': " + std::strerror(errno));
    // Tested by itself because opening a directory for reading can succeed on some systems and
    // fail only at the first read.
    if (S_ISDIR(info.st_mode)) return Fail(error, EXIT_UNREADABLE, "cannot read '" + path + "': it is a directory");
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) return Fail(error, EXIT_UNREADABLE, "cannot read '" + path + "': " + std::strerror(errno));
    // One byte is enough to tell an empty file, which gets its own exit code, from a malformed
    // one.
    const int first = std::fgetc(probe);
    std::fclose(probe);
    if (first == EOF) return Fail(error, EXIT_EMPTY, "'" + path + "' is empty");

    const bool ok = LowerExtension(path) == "xyz" ? LoadPointList(path, model, error) : LoadAssimp(path, model, error);
    if (ok) NameMeshes(model);
    return ok;
}

// Gives the zero-based vertex number: a bad value at position 7 is in vertex 7 / 3 = 2. With all
// coordinates finite it returns -1.
long FirstNonFiniteVertex(const SourceMesh& mesh) {
    for (size_t i = 0; i < mesh.points.size(); ++i)
        if (!std::isfinite(mesh.points[i])) return static_cast<long>(i / 3);
    return -1;
}

bool FindOutputFormat(const std::string& path, bool ascii, std::string& formatId, ToolError& error) {
    const std::string ext = LowerExtension(path);
    static const std::map<std::string, std::pair<const char*, const char*>> preferred = {
        // extension: binary writer, text writer
        {"stl", {"stlb", "stl"}},   {"ply", {"plyb", "ply"}},     {"gltf", {"gltf2", "gltf2"}},
        {"glb", {"glb2", "glb2"}},  {"fbx", {"fbxa", "fbxa"}},     {"obj", {"obj", "obj"}},
        {"xyz", {"xyz", "xyz"}},
    };
    // The 3MF writer packs its zip archive straight into the final file,
    // past the temporary file, so it could leave a half-written output.
    if (ext == "3mf")
        return Fail(error, EXIT_BAD_OPTIONS, "cannot write '" + path + "': .3mf is not written (its writer cannot "
                                             "write through a temporary file)");
    const auto known = preferred.find(ext);
    if (known != preferred.end()) {
        formatId = ascii ? known->second.second : known->second.first;
        return true;
    }
    Assimp::Exporter exporter;
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* desc = exporter.GetExportFormatDescription(i);
        if (!ext.empty() && ext == desc->fileExtension) {
            formatId = desc->id;
            return true;
        }
    }
    return Fail(error, EXIT_BAD_OPTIONS,
                "cannot write '" + path + "': " + (ext.empty() ? "no extension" : "no writer for ." + ext) +
                    " (see hullsmith --help for the formats written)");
}

bool WritesDoubles(const std::string& formatId, bool hullOnly, const Model& model) {
    return formatId == "xyz" || formatId == "obj" ||
           ((formatId == "ply" || formatId == "plyb") && (hullOnly || WritesModelPly(model)));
}

double RoundAsWritten(const std::string& formatId, bool hullOnly, const Model& model, std::vector<double>& vertices) {
    if (formatId.empty() || WritesDoubles(formatId, hullOnly, model) || vertices.empty()) return 0.0;
    double lo[3] = {vertices[0], vertices[1], vertices[2]}, hi[3] = {vertices[0], vertices[1], vertices[2]};
    double moved = 0.0;
    for (size_t i = 0; i < vertices.size(); ++i) {
        double rounded = static_cast<float>(vertices[i]);
        if (formatId == "fbxa") {
            // The ASCII FBX writer prints fixed six decimals.
            char text[64];
            std::snprintf(text, sizeof text, "%f", rounded);
            rounded = std::strtod(text, nullptr);
        }
        moved = std::max(moved, std::fabs(rounded - vertices[i]));
        lo[i % 3] = std::min(lo[i % 3], vertices[i]);
        hi[i % 3] = std::max(hi[i % 3], vertices[i]);
        vertices[i] = rounded;
    }
    const double size = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                  (hi[2] - lo[2]) * (hi[2] - lo[2]));
    return size > 0 ? moved / size : 0.0;
}

std::string VertexName(const SourceMesh& mesh, long vertex) {
    if (vertex >= 0 && static_cast<size_t>(vertex) < mesh.fileVertex.size() && mesh.fileVertex[vertex] > 0)
        return "vertex " + std::to_string(mesh.fileVertex[vertex]) + " of the file (its \"v\" lines counted from 1)";
    return "vertex " + std::to_string(vertex);
}

// False for the formats in which the meshes end up as one; Run uses it to warn about the merge.
bool FormatKeepsMeshes(const std::string& formatId) {
    return formatId != "stl" && formatId != "stlb" && formatId != "ply" && formatId != "plyb" && formatId != "xyz";
}

bool WriteResult(const std::string& path, const std::string& formatId, Model& model,
                 const std::vector<HullMesh>& hulls, bool hullOnly, ToolError& error) {
    if (formatId == "xyz") return WritePoints(path, model, hullOnly ? PlacedHulls(model, hulls) : hulls, hullOnly, error);

    if (hullOnly && (formatId == "obj" || formatId == "ply" || formatId == "plyb")) {
        const std::vector<HullMesh> placed = PlacedHulls(model, hulls);
        return WriteOwnFile(
            path,
            [&](FILE* stream) {
                return formatId == "obj" ? WriteHullObj(stream, placed) : WriteHullPly(stream, placed, formatId == "ply", "convex hulls written by hullsmith");
            },
            error);
    }

    if (!hullOnly && formatId == "obj") return WriteModelObj(path, model, hulls, error);
    if (!hullOnly && (formatId == "ply" || formatId == "plyb") && WritesModelPly(model)) {
        // One mesh: the model's placed meshes, then the placed hulls.
        std::vector<HullMesh> meshes;
        CollectPlacedMeshes(model, model.scene->mRootNode, aiMatrix4x4(), meshes);
        for (HullMesh& hull : PlacedHulls(model, hulls)) meshes.push_back(std::move(hull));
        return WriteOwnFile(path, [&](FILE* stream) { return WriteHullPly(stream, meshes, formatId == "ply", "a model and its convex hulls written by hullsmith");
        }, error);
    }

    std::unique_ptr<aiScene> hullScene;
    const aiScene* scene = nullptr;
    if (hullOnly) {
        hullScene = NewHullScene(PlacedHulls(model, hulls));
        scene = hullScene.get();
    } else {
        AddHullsToModel(model, hulls);
        scene = model.scene;
    }

    AtomicFileSet files;
    if (!ExportScene(scene, formatId, path, files, error)) return false;
    std::string why;
    if (!ReadsBack(path, files, why)) {
        files.Abort();
        return Fail(error, EXIT_WRITE_FAILED, "cannot write '" + path + "': the ." + LowerExtension(path) +
                                                  " writer (" + formatId +
                                                  ") made a file that cannot be read back: " + why);
    }
    if (!files.Commit(path, why)) return Fail(error, EXIT_WRITE_FAILED, why);
    return true;
}

}  // namespace hullsmith
