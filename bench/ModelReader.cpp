/*
 * Loads a whole model file into memory and pulls out its vertex positions, choosing the parser by
 * the file extension alone. ReadModelPositions empties the result, the parsers append to it, and
 * each returns whether it accepts the content. Faces, normals and other attributes are passed
 * over. A false return can leave some positions behind, so the result counts only after true.
 */
#include "ModelReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

namespace {
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    // Lower case lets "featuretype.STL" match "stl"; the unsigned char parameter matters because
    // tolower is undefined for most negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool ReadObj(const std::string& bytes, std::vector<double>& xyz) {
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        // The blank after v keeps out vn and vt records, whose numbers are not positions.
        if (line.size() < 2 || line[0] != 'v' || (line[1] != ' ' && line[1] != '\t')) continue;
        const char* at = line.c_str() + 1;
        char* end = nullptr;
        for (int k = 0; k < 3; ++k) {
            xyz.push_back(std::strtod(at, &end));
            // end stops just behind the number read, so the next pass picks up the following one;
            // anything after z is ignored.
            at = end;
        }
    }
    return true;
}

bool ReadOff(const std::string& bytes, std::vector<double>& xyz) {
    std::istringstream in(bytes);
    std::string word;
    in >> word;
    if (word != "OFF") return false;
    long vertices = 0, faces = 0, edges = 0;
    in >> vertices >> faces >> edges;
    for (long i = 0; i < 3 * vertices && in; ++i) {
        double v;
        in >> v;
        xyz.push_back(v);
    }
    // Counts the whole of xyz, so it must be empty on entry, as ReadModelPositions makes it; 8
    // vertices need 24 values.
    return static_cast<long>(xyz.size()) == 3 * vertices;
}

size_t PlyTypeSize(const std::string& type) {
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if (type == "int" || type == "uint" || type == "float" || type == "int32" || type == "uint32" ||
        type == "float32")
        return 4;
    if (type == "double" || type == "float64") return 8;
    return 0;
}

// Binary little-endian PLY with fixed-size vertex properties; ASCII PLY too.
bool ReadPly(const std::string& bytes, std::vector<double>& xyz) {
    const size_t headerEnd = bytes.find("end_header");
    if (headerEnd == std::string::npos) return false;
    std::istringstream header(bytes.substr(0, headerEnd));
    std::string line, format;
    long vertices = 0;
    bool inVertex = false;
    struct Property {
        std::string name, type;
        size_t offset;
    };
    std::vector<Property> props;
    size_t stride = 0;
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "format") {
            words >> format;
        } else if (key == "element") {
            std::string name;
            words >> name;
            inVertex = name == "vertex";
            if (inVertex) words >> vertices;
        } else if (key == "property" && inVertex) {
            std::string type, name;
            words >> type >> name;
            // A list can differ in length from record to record, which would break the fixed
            // stride; lists of other elements, such as faces, do not get here.
            if (type == "list") return false;
            // The offset is the sum of the sizes before it: float x, y, z and then uchar red give
            // 0, 4, 8 and 12, and a stride of 13.
            props.push_back({name, type, stride});
            stride += PlyTypeSize(type);
        }
    }
    size_t data = bytes.find('\n', headerEnd);
    if (data == std::string::npos) return false;
    ++data;
    const char* names[3] = {"x", "y", "z"};
    if (format == "ascii") {
        std::istringstream body(bytes.substr(data));
        for (long i = 0; i < vertices; ++i) {
            std::vector<double> values(props.size());
            for (double& v : values) body >> v;
            // The names lead the search, so x, y, z come out in that order even if the file
            // declares them in another.
            for (const char* n : names)
                for (size_t p = 0; p < props.size(); ++p)
                    if (props[p].name == n) xyz.push_back(values[p]);
        }
        return true;
    }
    if (format != "binary_little_endian") return false;
    // Tests the end of the last record before reading the first: 100 vertices of stride 12 need
    // 1200 bytes after the header.
    if (data + static_cast<size_t>(vertices) * stride > bytes.size()) return false;
    for (long i = 0; i < vertices; ++i) {
        const char* record = bytes.data() + data + static_cast<size_t>(i) * stride;
        for (const char* n : names) {
            for (const Property& p : props) {
                if (p.name != n) continue;
                if (p.type == "float" || p.type == "float32") {
                    float f;
                    // Copied bytewise because a record can start at any address, where reading
                    // through a float pointer could be misaligned.
                    std::memcpy(&f, record + p.offset, 4);
                    xyz.push_back(f);
                } else if (p.type == "double" || p.type == "float64") {
                    double d;
                    std::memcpy(&d, record + p.offset, 8);
                    xyz.push_back(d);
                } else {
                    return false;
                }
            }
        }
    }
    return true;
}

bool ReadStl(const std::string& bytes, std::vector<double>& xyz) {
    if (bytes.size() >= 84) {
        uint32_t facets;
        std::memcpy(&facets, bytes.data() + 80, 4);
        // The size decides between binary and text, since a binary header may also begin with
        // "solid": 12 facets need exactly 84 + 12 * 50 = 684 bytes.
        if (84 + static_cast<size_t>(facets) * 50 == bytes.size()) {
            for (uint32_t f = 0; f < facets; ++f) {
                // Skips the facet's 12-byte normal to reach nine floats, three per corner. Corners
                // shared by facets are repeated, so a cube of 12 facets yields 36 points.
                const char* at = bytes.data() + 84 + static_cast<size_t>(f) * 50 + 12;
                for (int k = 0; k < 9; ++k) {
                    float v;
                    std::memcpy(&v, at + 4 * k, 4);
                    xyz.push_back(v);
                }
            }
            return true;
        }
    }
    std::istringstream in(bytes);
    std::string word;
    while (in >> word) {
        if (word != "vertex") continue;
        for (int k = 0; k < 3; ++k) {
            double v;
            in >> v;
            xyz.push_back(v);
        }
    }
    return !xyz.empty();
}
}  // namespace

bool ReadModelPositions(const std::string& path, std::vector<double>& xyz) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return false;
    // Emptied only after a successful read, so an unreadable file leaves the caller's xyz as it
    // was.
    xyz.clear();
    const std::string ext = Extension(path);
    if (ext == "obj") return ReadObj(bytes, xyz);
    if (ext == "off") return ReadOff(bytes, xyz);
    if (ext == "ply") return ReadPly(bytes, xyz);
    if (ext == "stl") return ReadStl(bytes, xyz);
    return false;
}

}  // namespace bench
