// The hull's vertices and triangles survive the trip through every writer and
// back through Assimp's readers: exactly, in single precision.
#include <gtest/gtest.h>

#include <assimp/Exporter.hpp>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>

#include "cli/PointList.h"
#include "cli/HullFixtures.h"
#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

// Seventeen significant digits identify a double uniquely, so the tool reads back the very values
// the test holds in memory. The length of points must be a multiple of three, because the loop
// reads points[i + 1] and points[i + 2] unchecked.
std::string PointListText(const std::vector<double>& points) {
    std::string text = "# a test cloud\n";
    // One %.17g takes at most 24 characters, as in -1.2345678901234567e-308, so three of them with
    // two spaces, the newline and the terminator need 76 bytes.
    char line[96];
    for (size_t i = 0; i < points.size(); i += 3) {
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", points[i], points[i + 1], points[i + 2]);
        text += line;
    }
    return text;
}

// One run of the tool: the output name, extra options, and whether the expected triangles are
// wound the other way. The reversed flag goes to PluginHull alone, so it must be set together with
// "--reverse" in options.
struct HullOnlyCase {
    const char* output;
    std::vector<std::string> options;
    bool reversed;
};
// GoogleTest finds this by argument-dependent lookup and prints the file name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const HullOnlyCase& c, std::ostream* os) { *os << c.output; }


class HullOnlyRoundTrip : public ::testing::TestWithParam<HullOnlyCase> {};

TEST_P(HullOnlyRoundTrip, KeepsEveryTriangleExactly) {
    const HullOnlyCase& c = GetParam();
    ScratchDir dir;
    // The cloud reaches the two sides by different ways: the tool parses it from text, PluginHull
    // below takes it from memory. A difference in parsing therefore shows up as a difference in
    // triangles.
    const std::vector<double> cloud = LumpyCloud(600);
    WriteFile(dir / "cloud.xyz", PointListText(cloud));
    std::vector<std::string> args = {dir / "cloud.xyz", "-o", dir / c.output, "--hull-only"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // No -q is passed here, so a plain hull-only run has to keep standard error empty by itself.
    EXPECT_EQ(run.err, "");

    // The winding is the one thing that varies in the expected hull. The "--ascii" and
    // "--polygons" cases must give the same triangles as the plain ones.
    const ExpectedHull expected = PluginHull(cloud, 256, 0.0, c.reversed);
    ASSERT_TRUE(expected.ok);
    Assimp::Importer importer;
    const aiScene* scene = ReadModel(importer, dir / c.output);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    // The lists are compared with no tolerance, so a single coordinate that is off in its last bit
    // fails the case.
    EXPECT_EQ(TrianglesOf(scene->mMeshes[0]), expected.triangles);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HullOnlyRoundTrip,
    ::testing::Values(HullOnlyCase{"hull.obj", {}, false}, HullOnlyCase{"hull.stl", {}, false},
                      HullOnlyCase{"hull.stl", {"--ascii"}, false}, HullOnlyCase{"hull.ply", {}, false},
                      HullOnlyCase{"hull.ply", {"--ascii"}, false}, HullOnlyCase{"hull.gltf", {}, false},
                      HullOnlyCase{"hull.glb", {}, false}, HullOnlyCase{"hull.obj", {"--reverse"}, true},
                      HullOnlyCase{"hull.glb", {"--polygons"}, false}),
    [](const ::testing::TestParamInfo<HullOnlyCase>& info) {
        // GoogleTest accepts letters, digits and underscores in these names and needs them to be
        // distinct. The options are part of the name because a file name occurs more than once:
        // "hull.stl" gives hull_stl, and with "--ascii" it gives hull_stl__ascii.
        std::string name = info.param.output;
        for (const std::string& option : info.param.options) name += option;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Assimp's meshes hold single-precision vertices, so the tool's output is read with ReadPointList
// instead, which fills a vector of doubles. The comparison covers the order of the vertices as
// well as their values.
TEST(PointListRoundTrip, KeepsTheDoubleVertices) {
    ScratchDir dir;
    const std::vector<double> cloud = LumpyCloud(300);
    WriteFile(dir / "cloud.xyz", PointListText(cloud));
    const ToolRun run = RunTool({dir / "cloud.xyz", "-o", dir / "hull.xyz", "--hull-only"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<double> written;
    ToolError error;
    ASSERT_TRUE(ReadPointList(dir / "hull.xyz", written, error)) << error.message;
    EXPECT_EQ(written, PluginHull(cloud).vertices);
}

// Triangles are paired by position, so got and want must list them in the same order. The size
// check comes first because the loop indexes want with got's range. A failed ASSERT leaves this
// function but not the calling test, which goes on with its next mesh; name tells the messages
// apart.
void ExpectNear(const std::vector<Triangle>& got, const std::vector<Triangle>& want, double reach,
                const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t t = 0; t < got.size(); ++t)
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) ASSERT_NEAR(got[t][k][a], want[t][k][a], reach) << name << " triangle " << t;
}

// The whole model comes back: its meshes unchanged, then one NAME_lod1 per
// mesh, in the order of their sources, with the hull of the mesh's vertices.
class ModelRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(ModelRoundTrip, AppendsEachHullAfterAllMeshes) {
    ScratchDir dir;
    const std::string input = std::string(HULLSMITH_SOURCE_DIR) + "/examples/props.obj";
    const std::string output = dir / GetParam();
    const ToolRun run = RunTool({input, "-o", output});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // An Importer owns the scene it has read and frees it on the next read, so two scenes in use
    // at once need two importers.
    Assimp::Importer sourceImporter, resultImporter;
    const aiScene* source = ReadModel(sourceImporter, input);
    const aiScene* result = ReadModel(resultImporter, output);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(result, nullptr) << resultImporter.GetErrorString();
    ASSERT_EQ(source->mNumMeshes, 3u);
    // Three source meshes and one hull for each make six. Mesh i is the kept source and mesh 3 + i
    // its hull, which the loop below relies on.
    ASSERT_EQ(result->mNumMeshes, 6u);
    for (unsigned i = 0; i < 3; ++i) {
        const aiMesh* original = source->mMeshes[i];
        const std::string name = original->mName.C_Str();
        EXPECT_EQ(name, result->mMeshes[i]->mName.C_Str());
        EXPECT_EQ(name + "_lod1", result->mMeshes[3 + i]->mName.C_Str());
        // GetParam() is a char pointer; wrapping it in a string compares the text and not the
        // addresses. Rounding to six decimals moves a coordinate by up to 0.5e-6, which the reach
        // of 1.5e-6 covers, and the continue skips the exact comparisons that such a file can't
        // meet.
        if (std::string(GetParam()) == "model.fbx") {
            // ASCII FBX holds six decimals of each coordinate.
            ExpectNear(TrianglesOf(result->mMeshes[i]), TrianglesOf(original), 1.5e-6, name);
            ExpectNear(TrianglesOf(result->mMeshes[3 + i]), PluginHull(PointsOf(original)).triangles, 1.5e-6, name);
            continue;
        }
        EXPECT_EQ(TrianglesOf(result->mMeshes[i]), TrianglesOf(original)) << name;
        EXPECT_EQ(TrianglesOf(result->mMeshes[3 + i]), PluginHull(PointsOf(original)).triangles) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ModelRoundTrip, ::testing::Values("model.obj", "model.gltf", "model.glb", "model.fbx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The dot isn't allowed in a test name, so "model.obj" becomes
                             // model_obj.
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// An OBJ model with its own materials, texture coordinates and normals keeps
// them all; each hull uses its source's material and holds its own doubles.
TEST(ModelRoundTrip, ObjKeepsMaterialsTexturesAndNormals) {
    ScratchDir dir;
    // The two materials differ in name and colour, so a swapped assignment is noticed, and blue
    // alone has a texture.
    WriteFile(dir / "two.mtl", "newmtl red\nKd 1 0 0\nNs 12\n\nnewmtl blue\nKd 0 0 1\nmap_Kd wood.png\n");
    std::string obj = "mtllib two.mtl\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";
    for (int box = 0; box < 2; ++box) {
        // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. For box 1 and i = 5
        // the line is "v 4.100000 0.200000 1.300000". The second box starts 3 further along x, so
        // the two don't touch.
        for (int i = 0; i < 8; ++i)
            obj += "v " + std::to_string(3 * box + (i & 1) + 0.1) + " " + std::to_string(((i >> 1) & 1) + 0.2) + " " +
                   std::to_string((i >> 2) + 0.3) + "\n";
        obj += std::string("o ") + (box == 0 ? "first" : "second") + "\nusemtl " + (box == 0 ? "red" : "blue") + "\n";
        // OBJ numbers vertices from 1 through the whole file and doesn't start again at a new
        // object. Corner 1 of the second box is therefore vertex 9.
        const int base = 8 * box;
        // Two triangles per side, counter-clockwise seen from outside. For example {1, 3, 2} runs
        // from the origin corner along y and then x, so its normal points to -z, out of the bottom
        // side.
        const int faces[12][3] = {{1, 3, 2}, {2, 3, 4}, {5, 6, 7}, {6, 8, 7}, {1, 2, 5}, {2, 6, 5},
                                  {3, 7, 4}, {4, 7, 8}, {1, 5, 3}, {3, 5, 7}, {2, 4, 6}, {4, 8, 6}};
        for (const auto& f : faces)
            obj += "f " + std::to_string(base + f[0]) + "/1/1 " + std::to_string(base + f[1]) + "/2/1 " +
                   std::to_string(base + f[2]) + "/3/1\n";
    }
    // The model goes next to two.mtl because its mtllib line names the file without a directory.
    WriteFile(dir / "two.obj", obj);
    const ToolRun run = RunTool({dir / "two.obj", "-o", dir / "out.obj", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    Assimp::Importer sourceImporter, resultImporter;
    const aiScene* source = ReadModel(sourceImporter, dir / "two.obj");
    const aiScene* result = ReadModel(resultImporter, dir / "out.obj");
    ASSERT_NE(result, nullptr) << resultImporter.GetErrorString();
    ASSERT_EQ(source->mNumMeshes, 2u);
    ASSERT_EQ(result->mNumMeshes, 4u);
    // A material index has meaning within its own scene, so materials of the source and the result
    // are matched by name.
    auto materialName = [](const aiScene* scene, const aiMesh* mesh) {
        aiString name;
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
        return std::string(name.C_Str());
    };
    // With two sources the result holds the kept meshes at 0 and 1 and their hulls at 2 and 3.
    for (unsigned i = 0; i < 2; ++i) {
        const aiMesh* original = source->mMeshes[i];
        const aiMesh* kept = result->mMeshes[i];
        const aiMesh* hull = result->mMeshes[2 + i];
        SCOPED_TRACE(original->mName.C_Str());
        EXPECT_EQ(std::string(hull->mName.C_Str()), std::string(original->mName.C_Str()) + "_lod1");
        EXPECT_EQ(TrianglesOf(kept), TrianglesOf(original));
        EXPECT_TRUE(kept->HasTextureCoords(0));
        EXPECT_TRUE(kept->HasNormals());
        EXPECT_EQ(materialName(result, kept), materialName(source, original));
        EXPECT_EQ(materialName(result, hull), materialName(source, original));
        // Equal names don't prove equal contents, so the diffuse colour of the hull's material is
        // compared too: 1 0 0 for the first box, 0 0 1 for the second.
        aiColor3D want, got;
        source->mMaterials[original->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, want);
        result->mMaterials[hull->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, got);
        EXPECT_EQ(got, want);
        EXPECT_EQ(TrianglesOf(hull), PluginHull(PointsOf(original)).triangles);
    }
    // Mesh 1 is the kept second box, whose material blue is the one with a map_Kd line.
    aiString texture;
    EXPECT_EQ(result->mMaterials[result->mMeshes[1]->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &texture),
              AI_SUCCESS);
    EXPECT_EQ(std::string(texture.C_Str()), "wood.png");
}

// Walks the tree depth first and returns the product of the transformations from the root down to
// the first node that refers to the mesh. The caller must pass found as false: a true value would
// stop the descent into the children. The returned matrix is meaningful only when found comes back
// true; otherwise it is just this node's own placement.
aiMatrix4x4 GlobalTransformOfMesh(const aiNode* node, unsigned mesh, const aiMatrix4x4& above, bool& found) {
    // The parent's matrix stands on the left because Assimp multiplies matrices with column
    // vectors, so the innermost transformation acts first.
    const aiMatrix4x4 here = above * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
        if (node->mMeshes[i] == mesh) {
            found = true;
            return here;
        }
    for (unsigned c = 0; c < node->mNumChildren && !found; ++c) {
        const aiMatrix4x4 below = GlobalTransformOfMesh(node->mChildren[c], mesh, here, found);
        if (found) return below;
    }
    return here;
}

// A hull takes the place of its source mesh in a scene whose nodes move it.
TEST(ModelRoundTrip, PlacesTheHullWhereItsSourceIs) {
    ScratchDir dir;
    const std::string input = std::string(HULLSMITH_SOURCE_DIR) + "/examples/props.obj";
    Assimp::Importer importer;
    const aiScene* props = ReadModel(importer, input);
    ASSERT_NE(props, nullptr);
    // This hands the scene over from the importer, which makes it writable and leaves it to the
    // test to delete.
    aiScene* scene = importer.GetOrphanedScene();
    // The root moves everything, the rock's node turns and lifts it further.
    aiMatrix4x4 turn, lift, shift;
    aiMatrix4x4::RotationY(0.7f, turn);
    aiMatrix4x4::Translation(aiVector3D(0, 2.5f, 0), lift);
    aiMatrix4x4::Translation(aiVector3D(10, 0, -4), shift);
    scene->mRootNode->mTransformation = shift;
    aiNode* rockNode = scene->mRootNode->FindNode("rock");
    ASSERT_NE(rockNode, nullptr);
    // The right-hand matrix acts first: the rock turns about its own y axis and is then lifted by
    // 2.5. With the root's shift its origin ends up at (10, 2.5, -4).
    rockNode->mTransformation = lift * turn;
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(scene, "glb2", (dir / "placed.glb").c_str()), aiReturn_SUCCESS);
    delete scene;

    const ToolRun run = RunTool({dir / "placed.glb", "-o", dir / "out.glb", "--mesh", "rock"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Assimp::Importer reader;
    // Flags of 0 ask for no post-processing, so the nodes and their transformations stay as the
    // file has them.
    const aiScene* result = reader.ReadFile(dir / "out.glb", 0);
    ASSERT_NE(result, nullptr);
    // A hull index of 0 stands for "not found", which works because the hulls follow the source
    // meshes and so can't come first. For the rock, 0 is an ordinary index.
    unsigned rock = 0, hull = 0;
    for (unsigned i = 0; i < result->mNumMeshes; ++i) {
        if (std::string("rock") == result->mMeshes[i]->mName.C_Str()) rock = i;
        if (std::string("rock_lod1") == result->mMeshes[i]->mName.C_Str()) hull = i;
    }
    ASSERT_NE(hull, 0u);
    bool rockFound = false, hullFound = false;
    const aiMatrix4x4 rockPlace = GlobalTransformOfMesh(result->mRootNode, rock, aiMatrix4x4(), rockFound);
    const aiMatrix4x4 hullPlace = GlobalTransformOfMesh(result->mRootNode, hull, aiMatrix4x4(), hullFound);
    ASSERT_TRUE(rockFound && hullFound);
    // If both placements had been lost, they would still be equal, so the rock's own must differ
    // from the identity.
    EXPECT_FALSE(rockPlace.IsIdentity());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(hullPlace[r][c], rockPlace[r][c], 1e-6) << r << "," << c;

    // OBJ has no nodes: the writer bakes the rock's placement into it, the
    // tool the same into the hull (in double precision), so both end up in
    // one place.
    ASSERT_EQ(RunTool({dir / "placed.glb", "-o", dir / "out.obj", "--mesh", "rock", "-q"}).exitCode, 0);
    Assimp::Importer objReader;
    const aiScene* baked = ReadModel(objReader, dir / "out.obj");
    ASSERT_NE(baked, nullptr);
    std::map<std::string, std::array<double, 6>> boxes;  // lo x, y, z, hi x, y, z
    for (unsigned i = 0; i < baked->mNumMeshes; ++i) {
        // The box starts inside out, with lows of 1e30 and highs of -1e30, so the first vertex
        // replaces all six values.
        std::array<double, 6> box = {1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
        const aiMesh* mesh = baked->mMeshes[i];
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            for (int a = 0; a < 3; ++a) {
                box[a] = std::min(box[a], static_cast<double>(mesh->mVertices[v][a]));
                box[3 + a] = std::max(box[3 + a], static_cast<double>(mesh->mVertices[v][a]));
            }
        boxes[mesh->mName.C_Str()] = box;
    }
    ASSERT_EQ(boxes.count("rock"), 1u);
    ASSERT_EQ(boxes.count("rock_lod1"), 1u);
    // The root's shift adds 10 to x. Without this check two boxes that both missed the shift would
    // still agree.
    EXPECT_GT(boxes["rock"][0], 5.0) << "the rock is moved";
    // A convex hull reaches exactly as far along each axis as the points it encloses, so the two
    // boxes must match although the meshes have different triangles.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(boxes["rock_lod1"][k], boxes["rock"][k], 1e-4) << k;
}

// A hull written alone carries its source's placement in its vertices: the
// rock moved by 10 and scaled by 2, the bracket mirrored (its faces must still
// face outwards), the barrel left where it is.
TEST(HullOnlyRoundTrip, BakesTheNodeTransformsIntoTheHull) {
    ScratchDir dir;
    const std::string input = std::string(HULLSMITH_SOURCE_DIR) + "/examples/props.obj";
    Assimp::Importer importer;
    ASSERT_NE(ReadModel(importer, input), nullptr);
    // The scene stays alive to the end of the test, since its meshes also serve as the reference
    // for the bounds below.
    aiScene* scene = importer.GetOrphanedScene();
    aiMatrix4x4 move, scale, mirror;
    aiMatrix4x4::Translation(aiVector3D(10, 0, 0), move);
    aiMatrix4x4::Scaling(aiVector3D(2, 2, 2), scale);
    aiMatrix4x4::Scaling(aiVector3D(-1, 1, 1), mirror);
    // Scaling comes first, then the move: x = 1 goes to 2 * 1 + 10 = 12. The other order would
    // give 2 * (1 + 10) = 22.
    scene->mRootNode->FindNode("rock")->mTransformation = move * scale;
    scene->mRootNode->FindNode("bracket")->mTransformation = mirror;
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(scene, "glb2", (dir / "placed.glb").c_str()), aiReturn_SUCCESS);

    for (const char* name : {"hulls.obj", "hulls.glb", "hulls.stl"}) {
        SCOPED_TRACE(name);
        const ToolRun run = RunTool({dir / "placed.glb", "-o", dir / name, "--hull-only", "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Assimp::Importer reader;
        const aiScene* result = ReadModel(reader, dir / name);
        ASSERT_NE(result, nullptr);
        for (unsigned i = 0; i < result->mNumMeshes; ++i) {
            const aiMesh* hull = result->mMeshes[i];
            bool found = false;
            // The placement is already in the vertices, so a node that still carried it would
            // apply it twice.
            EXPECT_TRUE(GlobalTransformOfMesh(result->mRootNode, i, aiMatrix4x4(), found).IsIdentity());
            double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
            for (unsigned v = 0; v < hull->mNumVertices; ++v)
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], static_cast<double>(hull->mVertices[v][a]));
                    hi[a] = std::max(hi[a], static_cast<double>(hull->mVertices[v][a]));
                }
            // Outward faces: the signed volume is positive.
            double volume = 0;
            // Each triangle spans a tetrahedron with the origin, and its signed volume is p . (q x
            // r) / 6; in Assimp ^ is the cross product and * the dot product. Over a closed
            // surface the sum is the enclosed volume wherever the origin lies, and turning the
            // faces over makes it negative. Mirroring does just that unless the winding is
            // swapped.
            for (unsigned f = 0; f < hull->mNumFaces; ++f) {
                const aiFace& face = hull->mFaces[f];
                const aiVector3D& p = hull->mVertices[face.mIndices[0]];
                // Fans the face from its first corner: four corners give (0, 1, 2) and (0, 2, 3).
                for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                    const aiVector3D& q = hull->mVertices[face.mIndices[k]];
                    const aiVector3D& r = hull->mVertices[face.mIndices[k + 1]];
                    volume += (p * (q ^ r)) / 6.0;
                }
            }
            EXPECT_GT(volume, 0.0) << i;
            if (std::string(name) == "hulls.stl") continue;  // one mesh holds all three
            const std::string mesh = hull->mName.C_Str();
            // Hull i is paired with source i by position, so the hulls must come back in the order
            // of the scene's meshes. The transformation is then picked by the hull's name.
            const aiMesh* source = scene->mMeshes[i];
            const aiMatrix4x4 place = mesh == "rock_lod1" ? move * scale : mesh == "bracket_lod1" ? mirror : aiMatrix4x4();
            double sourceLo[3] = {1e30, 1e30, 1e30}, sourceHi[3] = {-1e30, -1e30, -1e30};
            for (unsigned v = 0; v < source->mNumVertices; ++v) {
                // The vertices are placed before the bounds are taken, because a mirror swaps the
                // ends: x from 1 to 3 becomes -3 to -1.
                const aiVector3D p = place * source->mVertices[v];
                for (int a = 0; a < 3; ++a) {
                    sourceLo[a] = std::min(sourceLo[a], static_cast<double>(p[a]));
                    sourceHi[a] = std::max(sourceHi[a], static_cast<double>(p[a]));
                }
            }
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(lo[a], sourceLo[a], 1e-4) << mesh << " axis " << a;
                EXPECT_NEAR(hi[a], sourceHi[a], 1e-4) << mesh << " axis " << a;
            }
        }
    }
    delete scene;
}

// PLY holds one mesh: the model's meshes where their nodes put them, then
// the hulls, all in double precision (a model of positions alone).
TEST(ModelRoundTrip, PlyMergesThePlacedModelAndItsHulls) {
    ScratchDir dir;
    const std::string input = std::string(HULLSMITH_SOURCE_DIR) + "/examples/props.obj";
    Assimp::Importer importer;
    ASSERT_NE(ReadModel(importer, input), nullptr);
    aiScene* scene = importer.GetOrphanedScene();
    aiMatrix4x4 move, scale;
    aiMatrix4x4::Translation(aiVector3D(10, 0, 0), move);
    aiMatrix4x4::Scaling(aiVector3D(2, 2, 2), scale);
    scene->mRootNode->FindNode("rock")->mTransformation = move * scale;
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(scene, "glb2", (dir / "placed.glb").c_str()), aiReturn_SUCCESS);

    const ToolRun run = RunTool({dir / "placed.glb", "-o", dir / "merged.ply", "--ascii", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The note about the single mesh appears although -q is given.
    EXPECT_NE(run.err.find("holds a single mesh"), std::string::npos) << run.err;
    const std::string text = ReadFile(dir / "merged.ply");
    EXPECT_NE(text.find("property double x"), std::string::npos);
    // The vertex lines (three numbers each), as written.
    std::vector<double> written;
    // The 11 is the length of "end_header" with its newline, so reading starts at the first data
    // line.
    std::istringstream in(text.substr(text.find("end_header\n") + 11));
    std::string line;
    while (std::getline(in, line)) {
        double x, y, z;
        char rest;
        // The trailing %c tells vertices from faces. "1 2 3" yields three conversions and is kept;
        // a face line such as "3 0 1 2" yields a fourth and is skipped.
        if (std::sscanf(line.c_str(), "%lf %lf %lf %c", &x, &y, &z, &rest) == 3) written.insert(written.end(), {x, y, z});
    }
    Assimp::Importer placedReader;
    // The reference is read from placed.glb and not taken from the scene in memory, so it starts
    // from the same file as the tool.
    const aiScene* placed = ReadModel(placedReader, dir / "placed.glb");
    ASSERT_NE(placed, nullptr);
    std::vector<double> sources, hulls;
    for (unsigned i = 0; i < placed->mNumMeshes; ++i) {
        bool found = false;
        const aiMatrix4x4 m = GlobalTransformOfMesh(placed->mRootNode, i, aiMatrix4x4(), found);
        ASSERT_TRUE(found);
        // Applies the matrix in double precision, since the double coordinates widen its entries.
        // All three coordinates are saved first because p is overwritten in place. The result is
        // compared exactly, so even a different order of the sum could break the match in the last
        // bit.
        auto place = [&m](std::vector<double> p) {
            for (size_t v = 0; v + 2 < p.size(); v += 3) {
                const double x = p[v], y = p[v + 1], z = p[v + 2];
                for (int r = 0; r < 3; ++r) p[v + r] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3];
            }
            return p;
        };
        const std::vector<double> points = PointsOf(placed->mMeshes[i]);
        // The hull is built from the mesh's own coordinates and placed afterwards; the other way
        // round could round differently.
        const ExpectedHull hull = PluginHull(points);
        ASSERT_TRUE(hull.ok);
        const std::vector<double> a = place(points), b = place(hull.vertices);
        sources.insert(sources.end(), a.begin(), a.end());
        hulls.insert(hulls.end(), b.begin(), b.end());
    }
    // The sources of all meshes come first, then all hulls, not mesh by mesh.
    sources.insert(sources.end(), hulls.begin(), hulls.end());
    EXPECT_EQ(written, sources);
    delete scene;
}

}  // namespace
}  // namespace hullsmith::testing
