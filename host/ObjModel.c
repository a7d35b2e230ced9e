/*
 * Reads OBJ text into a vlModel, writes one back, and marks chosen meshes. ObjRead goes line by
 * line and passes v, f, o and g statements to AddVertex, AddFace and StartMesh, which share an
 * ObjReader. OBJ numbers vertices through the whole file while a mesh numbers its own from 0, so
 * the homes table maps each file-wide vertex to its mesh and local index; ObjWrite goes the other
 * way with a running base. The first failure stops the reading, and the model keeps what was added
 * before it.
 */
#include "ObjModel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define OBJ_LINE_SIZE 4096

typedef struct VertexHome {
    int32_t mesh;
    uint16_t local;
} VertexHome;

typedef struct ObjReader {
    vlModel* model;
    int32_t currentMesh; /* -1 before the first mesh */
    VertexHome* homes;   /* every vertex of the file, in file order */
    size_t homeCount;
    size_t homeCapacity;
    char* error;
    size_t errorSize;
    int lineNumber;
} ObjReader;

static int Fail(ObjReader* reader, const char* what) {
    snprintf(reader->error, reader->errorSize, "line %d: %s", reader->lineNumber, what);
    return 0;
}

static int StartMesh(ObjReader* reader, const char* name) {
    vlMesh* current = reader->currentMesh >= 0 ? vlModel_GetMeshAt(reader->model, reader->currentMesh) : NULL;
    /* A current mesh that is still empty is renamed, not left behind: "o body" followed directly
       by "g left" yields one mesh, named "left". */
    if (!current || current->vertexCount || current->triangleCount) {
        reader->currentMesh = vlModel_AddMesh(reader->model);
        if (reader->currentMesh < 0) return Fail(reader, "cannot add a mesh");
        current = vlModel_GetMeshAt(reader->model, reader->currentMesh);
    }
    vlMesh_SetName(current, name);
    return 1;
}

static int AddVertex(ObjReader* reader, const char* arguments) {
    float xyz[3];
    char* end;
    const char* cursor = arguments;
    for (int axis = 0; axis < 3; ++axis) {
        xyz[axis] = strtof(cursor, &end);
        if (end == cursor) return Fail(reader, "a vertex needs three coordinates");
        cursor = end;
    }
    if (reader->currentMesh < 0 && !StartMesh(reader, "mesh")) return 0;
    vlMesh* mesh = vlModel_GetMeshAt(reader->model, reader->currentMesh);
    int32_t index = vlMesh_AddVertex(mesh);
    if (index < 0) return Fail(reader, "a mesh holds at most 65535 vertices");
    vlVertex_SetVertex(vlMesh_GetVertexAt(mesh, index), xyz);

    if (reader->homeCount == reader->homeCapacity) {
        size_t grown = reader->homeCapacity ? reader->homeCapacity * 2 : 256;
        /* A failed realloc leaves the old block allocated, so reader->homes must keep pointing to
           it until ObjRead frees it. */
        VertexHome* moved = (VertexHome*)realloc(reader->homes, grown * sizeof(VertexHome));
        if (!moved) return Fail(reader, "out of memory");
        reader->homes = moved;
        reader->homeCapacity = grown;
    }
    reader->homes[reader->homeCount].mesh = reader->currentMesh;
    reader->homes[reader->homeCount].local = (uint16_t)index;
    reader->homeCount++;
    return 1;
}

/* One corner of a face ("7", "7/1", "7//3", "-1"): the file-wide vertex. */
static int ReadCorner(ObjReader* reader, const char** cursor, size_t* vertex) {
    /* Returns 1 with a vertex, 0 when no number follows, which ends the face, and -1 for a number
       that names no vertex read so far. */
    char* end;
    long number = strtol(*cursor, &end, 10);
    if (end == *cursor) return 0;
    while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
    *cursor = end;
    /* File numbers start at 1, and negative ones count back from the latest vertex: with 8
       vertices read, 7 gives 6 and -1 gives 7. */
    long resolved = number < 0 ? (long)reader->homeCount + number : number - 1;
    if (number == 0 || resolved < 0 || (size_t)resolved >= reader->homeCount) return -1;
    *vertex = (size_t)resolved;
    return 1;
}

/* Splits a polygon into a fan around its first corner: 1 2 3 4 becomes (1, 2, 3) and (1, 3, 4),
   which keeps the winding. The triangles go to the mesh that holds the vertices, which need not be
   the current one. */
static int AddFace(ObjReader* reader, const char* arguments) {
    size_t first = 0, previous = 0, vertex;
    int count = 0;
    const char* cursor = arguments;
    int read;
    while ((read = ReadCorner(reader, &cursor, &vertex)) != 0) {
        if (read < 0) return Fail(reader, "a face refers to a vertex that does not exist");
        if (count > 0 && reader->homes[vertex].mesh != reader->homes[first].mesh)
            return Fail(reader, "a face joins vertices of different meshes");
        if (count >= 2) {
            vlMesh* mesh = vlModel_GetMeshAt(reader->model, reader->homes[first].mesh);
            uint16_t local[3] = {reader->homes[first].local, reader->homes[previous].local,
                                 reader->homes[vertex].local};
            int32_t index = vlMesh_AddTriangle(mesh);
            if (index < 0) return Fail(reader, "a mesh holds at most 65535 triangles");
            vlTriangle_SetVertexIndices(vlMesh_GetTriangleAt(mesh, index), local);
        }
        if (count == 0) first = vertex;
        previous = vertex;
        ++count;
    }
    if (count < 3) return Fail(reader, "a face needs at least three vertices");
    return 1;
}

static char* TrimName(char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    size_t length = strlen(text);
    while (length && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                      text[length - 1] == '\t'))
        text[--length] = '\0';
    return text;
}

int ObjRead(const char* path, vlModel* model, char* error, size_t errorSize) {
    FILE* file = fopen(path, "r");
    if (!file) {
        snprintf(error, errorSize, "cannot open %s", path);
        return 0;
    }
    ObjReader reader = {model, -1, NULL, 0, 0, error, errorSize, 0};
    char line[OBJ_LINE_SIZE];
    int ok = 1;
    while (ok && fgets(line, sizeof line, file)) {
        reader.lineNumber++;
        /* A buffer without a newline means that the line goes on; the feof test lets through a
           last line that simply lacks one. */
        if (!strchr(line, '\n') && !feof(file)) {
            ok = Fail(&reader, "line too long");
            break;
        }
        char* statement = line;
        while (*statement == ' ' || *statement == '\t') ++statement;
        /* The blank after the letter keeps out vt, vn and the like, which are skipped without an
           error. */
        if (statement[0] == 'v' && (statement[1] == ' ' || statement[1] == '\t')) {
            ok = AddVertex(&reader, statement + 2);
        } else if (statement[0] == 'f' && (statement[1] == ' ' || statement[1] == '\t')) {
            ok = AddFace(&reader, statement + 2);
        } else if ((statement[0] == 'o' || statement[0] == 'g') && (statement[1] == ' ' || statement[1] == '\t')) {
            ok = StartMesh(&reader, TrimName(statement + 2));
        }
    }
    free(reader.homes);
    fclose(file);
    return ok;
}

int ObjWrite(const char* path, const vlModel* model) {
    FILE* file = fopen(path, "w");
    if (!file) return 0;
    /* The file number of the current mesh's vertex 0. After a first mesh of 8 vertices it is 9, so
       corner 2 of the second mesh is written as 11. */
    unsigned long base = 1;
    for (int32_t m = 0; m < model->meshCount; ++m) {
        const vlMesh* mesh = &model->meshes[m];
        /* The precision bounds the read, since a name may fill its array without a terminator. */
        fprintf(file, "o %.*s\n", (int)strnlen(mesh->name, sizeof mesh->name), mesh->name);
        for (uint16_t v = 0; v < mesh->vertexCount; ++v) {
            float xyz[3];
            memcpy(xyz, mesh->vertices[v].position, sizeof xyz);
            /* Nine significant digits are enough to read the same float back. */
            fprintf(file, "v %.9g %.9g %.9g\n", xyz[0], xyz[1], xyz[2]);
        }
        for (uint16_t t = 0; t < mesh->triangleCount; ++t) {
            const uint16_t* corner = mesh->triangles[t].vertexIndices;
            fprintf(file, "f %lu %lu %lu\n", base + corner[0], base + corner[1], base + corner[2]);
        }
        base += mesh->vertexCount;
    }
    return fclose(file) == 0;
}

/* The mark is bit 0 of the first vertex's flags, so a mesh without vertices cannot carry it and is
   passed over; the other bits stay as they are. A count of 0 selects every mesh that has vertices.
   A name longer than the mesh's name field never matches, even when its beginning does. */
void SelectMeshes(vlModel* model, const char* const* names, int count) {
    for (int32_t m = 0; m < model->meshCount; ++m) {
        vlMesh* mesh = &model->meshes[m];
        if (!mesh->vertexCount) continue;
        int selected = count == 0;
        for (int i = 0; i < count && !selected; ++i)
            selected = strncmp(mesh->name, names[i], sizeof mesh->name) == 0 && strlen(names[i]) <= sizeof mesh->name;
        if (selected)
            mesh->vertices[0].flags |= 1u;
        else
            mesh->vertices[0].flags &= (uint8_t)~1u;
    }
}
