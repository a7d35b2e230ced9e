/*
 * Turns the command line into a ToolSettings record and holds the help text. ParseArguments walks
 * argv once: it sorts each argument into input or option, fetches a value through takeValue where
 * one is needed, and passes numbers to ParseReal or ParseCount. A refusal goes through Fail, which
 * fills the ToolError and returns false, and the walk stops at the first one. Rules that depend on
 * several arguments together, such as --exact against the hull options, wait until the walk is
 * over, so the order of arguments doesn't matter to them.
 */
#include "cli/Options.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace hullsmith {

namespace {

// Returns false in all cases, so that a caller can record the error and give up in one expression:
// "return Fail(...)" in the parsers, "ok = Fail(...)" in the option chain. The code is the same
// for each refusal here; the message alone tells them apart.
bool Fail(ToolError& error, const std::string& message) {
    error.code = EXIT_BAD_OPTIONS;
    error.message = message;
    return false;
}

// Accepts text that strtod consumes to its last character, then narrows it to single precision.
// value is written only on success, so a refused option leaves the setting as it was. The sign is
// not checked here: a skin width may be negative, and the merge epsilon gets its own test in
// ParseArguments.
bool ParseReal(const std::string& option, const std::string& text, double& value, ToolError& error) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    // end == begin means no number was found at all ("abc"); a character left at end means
    // trailing text ("0.5mm" stops at the m). Both are refused rather than read in part.
    if (text.empty() || end == begin || *end != '\0')
        return Fail(error, option + " needs a number, not '" + text + "'");
    // strtod reads "inf" and "nan" as valid numbers, hence the finite test. ERANGE also covers
    // values too small for a normal double, such as 1e-400. The FLT_MAX bound must come before the
    // cast below: 1e39 is a fine double but has no finite float.
    if (!std::isfinite(parsed) || errno == ERANGE || std::fabs(parsed) > FLT_MAX)
        return Fail(error, option + " value '" + text + "' is out of range");
    // The plug-in hands its values to the library in single precision.
    value = static_cast<double>(static_cast<float>(parsed));
    return true;
}

// Reads a decimal count from 0 to 2147483647. Parsing goes through long long, which is wider than
// the result, so that a number too large for int32_t is seen and refused instead of wrapping. As
// in ParseReal, value is untouched on failure.
bool ParseCount(const std::string& option, const std::string& text, int32_t& value, ToolError& error) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0')
        return Fail(error, option + " needs a whole number, not '" + text + "'");
    // Tested before the range, so a hugely negative number, which strtoll clamps to its minimum
    // with ERANGE, is still reported as negative. The hint about 0 fits --max-vertices; --jobs,
    // where 0 is refused, tests for a leading minus sign before it calls this function.
    if (parsed < 0) return Fail(error, option + " cannot be negative (use 0 for no limit)");
    // 2147483647 passes and 2147483648 is refused; without this the cast below could not hold the
    // value.
    if (errno == ERANGE || parsed > std::numeric_limits<int32_t>::max())
        return Fail(error, option + " value '" + text + "' is out of range");
    value = static_cast<int32_t>(parsed);
    return true;
}

}  // namespace

// Settings are written as the options are met, so a repeated option overrides the earlier one,
// except --mesh, which adds a pattern. After PARSE_ERROR the record may be partly filled, and the
// input paths are filled in only for PARSE_RUN. Defaults come from the caller's ToolSettings;
// options that are absent leave them alone.
ParseOutcome ParseArguments(int argc, const char* const* argv, ToolSettings& settings, ToolError& error) {
    std::vector<std::string> inputs;
    bool optionsEnded = false;
    std::string hullOption;  // the last option that shapes the plug-in's hull, which --exact has none of
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument count as inputs, as does everything after "--", which
        // lets a file name begin with a dash. Inputs and options may be mixed in any order.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::string name = arg;
        std::string inlineValue;
        bool hasInlineValue = false;
        // The split is at the first equals sign, so --mesh=a=b gives the value "a=b". It applies
        // to the double-dash form alone: "-o=x" stays whole and ends up as an unknown option.
        const size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
            hasInlineValue = true;
        }
        // Captures the loop index by reference: taking the next argument also advances the loop,
        // so the value is not looked at again as an input or option. The next argument is taken
        // whatever it looks like, which is what makes "--skin-width -0.5" work. An inline value
        // wins and leaves the index alone.
        auto takeValue = [&](std::string& value) {
            if (hasInlineValue) {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= argc) return Fail(error, name + " needs a value");
            value = argv[++i];
            return true;
        };
        // For switches: an inline value such as --json=1 is refused instead of being silently
        // dropped.
        auto noValue = [&]() { return hasInlineValue ? Fail(error, name + " takes no value") : true; };

        std::string value;
        bool ok = true;
        // Help and version end the parse at once, so no input is required and later arguments are
        // not examined. A bad option placed before them has already returned PARSE_ERROR.
        if (name == "-h" || name == "--help") {
            return PARSE_HELP;
        } else if (name == "-V" || name == "--version") {
            return PARSE_VERSION;
        } else if (name == "-j" || name == "--jobs") {
            int32_t jobs = 0;
            ok = takeValue(value);
            // Catches "--jobs=" and negative values here, so the user gets the message for a
            // minimum of 1 rather than ParseCount's advice to use 0.
            if (ok && (value.empty() || value[0] == '-')) ok = Fail(error, name + " needs a whole number of at least 1");
            ok = ok && ParseCount(name, value, jobs, error);
            // 0 is the stored default meaning the usable cores, so it can't be asked for
            // explicitly. The count goes through a local and reaches settings only once it has
            // passed both tests.
            if (ok && jobs == 0) ok = Fail(error, name + " needs a whole number of at least 1");
            if (ok) settings.jobs = jobs;
        } else if (name == "-o" || name == "--output") {
            ok = takeValue(value);
            // An empty outputPath means that nothing is written, so accepting "-o ''" would turn a
            // request for a file into a run without output.
            if (ok && value.empty()) ok = Fail(error, name + " needs a file name");
            if (ok) settings.outputPath = value;
        } else if (name == "-m" || name == "--mesh") {
            ok = takeValue(value);
            if (ok) settings.meshPatterns.push_back(value);
        } else if (name == "--skin-width") {
            // Noted by name, not by comparing values, so that an option given with its default
            // value, such as --max-vertices 256, still conflicts with --exact.
            hullOption = name;
            ok = takeValue(value) && ParseReal(name, value, settings.skinWidth, error);
        } else if (name == "--max-vertices") {
            hullOption = name;
            ok = takeValue(value) && ParseCount(name, value, settings.maxVertices, error);
        } else if (name == "--merge-epsilon") {
            hullOption = name;
            ok = takeValue(value) && ParseReal(name, value, settings.mergeEpsilon, error);
            // Zero is allowed. The setting has already been stored at this point, but the failure
            // ends the parse.
            if (ok && settings.mergeEpsilon < 0.0) ok = Fail(error, name + " cannot be negative");
        } else if (name == "--polygons") {
            ok = noValue();
            settings.polygons = true;
        } else if (name == "--reverse") {
            ok = noValue();
            settings.reverse = true;
        } else if (name == "--hull-only") {
            ok = noValue();
            settings.hullOnly = true;
        } else if (name == "--ascii") {
            ok = noValue();
            settings.asciiOutput = true;
        } else if (name == "--json") {
            ok = noValue();
            settings.json = true;
        } else if (name == "-q" || name == "--quiet") {
            ok = noValue();
            settings.quiet = true;
        } else if (name == "--no-progress") {
            ok = noValue();
            settings.progress = false;
        } else if (name == "--no-measures") {
            ok = noValue();
            settings.measures = false;
        } else if (name == "--in-place") {
            ok = noValue();
            settings.inPlace = true;
        } else if (name == "--list-meshes") {
            ok = noValue();
            settings.listMeshes = true;
        } else if (name == "--exact") {
            ok = noValue();
            settings.exact = true;
        } else {
            // Quotes the whole argument, including any "=value" part, as the user typed it.
            ok = Fail(error, "unknown option '" + arg + "' (see hullsmith --help)");
        }
        if (!ok) return PARSE_ERROR;
    }

    // Checked after the loop so that --exact is refused with a hull option whichever came first.
    // The message names the last such option. --polygons and --reverse are not recorded in
    // hullOption and combine with --exact.
    if (settings.exact && !hullOption.empty()) {
        Fail(error, "--exact computes the hull of the points as given: " + hullOption + " does not apply to it");
        return PARSE_ERROR;
    }
    // Reached only without --help or --version. It also guards the access to inputs[0] below.
    if (inputs.empty()) {
        Fail(error, "no input file given (usage: hullsmith [options] INPUT -o OUTPUT; see --help)");
        return PARSE_ERROR;
    }
    settings.inputPath = inputs[0];
    settings.inputPaths = inputs;
    return PARSE_RUN;
}

// Returns a string literal, which lives for the whole program and must not be freed. Being a raw
// literal, it prints exactly as laid out here, and a closing parenthesis followed directly by a
// double quote inside the text would end it early. The defaults it quotes, such as 256 and 0.001,
// are typed by hand and must be changed together with ToolSettings; a new option needs a branch in
// ParseArguments as well as its entry here.
const char* HelpText() {
    return R"(hullsmith - convex hulls (collision LODs) of the meshes in a model file

Usage:
  hullsmith [options] INPUT -o OUTPUT
  hullsmith [options] INPUT... -o FOLDER    (a batch: files and folders)

For every mesh of INPUT (or those chosen with --mesh) hullsmith computes the
convex hull of the mesh's vertex positions, as the HullSmith plug-in does, and
writes OUTPUT: the model with a new mesh NAME_lod1 after all its meshes, one
per hulled mesh (or the hulls alone with --hull-only). A report of every mesh
is printed on standard output. Without -o nothing is written.

Examples:
  hullsmith examples/props.obj -o props_lod1.obj   (the model shipped with HullSmith)
  hullsmith scan.ply -o scan_hull.stl --hull-only --max-vertices 64
  hullsmith level.glb -o level_lod.glb --mesh 'crate*' --skin-width 0.05
  hullsmith points.xyz -o hull.obj --json

Formats (chosen by the file extension, case ignored):
  read:   .obj .ply .stl .off .gltf .glb .fbx .dae .3ds and every other format
          the Assimp library reads; .xyz, a point list of one "x y z" per line
          (blank lines and lines starting with # are skipped, further
          numbers on a line are ignored)
  write:  .obj (with .mtl) .ply .stl .gltf (with .bin) .glb .dae .fbx .3ds
          .x3d .x .stp .xyz
  STL and PLY hold a single mesh: the model and its hulls are merged into it,
  so use --hull-only there. STL and PLY are written binary unless --ascii;
  FBX is always written as text (the binary FBX writer of the Assimp we
  build with makes files no reader accepts). Every written file is read back
  before it replaces the output (but STEP, which Assimp cannot read).
  Precision: OBJ, PLY and .xyz hold the hulls' double-precision vertices (and
  a point list's points; PLY beside a model only when the model has no
  normals, texture coordinates or colours); other formats hold single
  precision, and a warning
  says when that moves a hull by more than a millionth of its size (the
  report then measures the hull as written).
  Assimp reads OBJ and STL faces as separate corners, so a mesh's vertex count
  in the report is its face corners, not the file's shared vertex list.

Hull options:
  --max-vertices N     largest number of hull vertices; 0 for no limit (256);
                       below 4 gives the start tetrahedron
  --skin-width W       inflate the hull by W (model units); a negative W shrinks
                       the points towards their centre first (0)
  --merge-epsilon E    points closer than E times the extent on every axis
                       count as one (0.001)
  --reverse            wind the faces clockwise seen from outside
  --polygons           use the library's polygon-list form: the same faces,
                       each still a triangle, as records of a count and its
                       vertex numbers (formats that keep polygons see no
                       difference)
  The skin width and merge epsilon are used in single precision, as in the
  plug-in.
  --exact              the exact convex hull instead: every point inside or
                       on it and its vertices exactly the extreme points, by
                       exact tests (no limit, skin width or merging; those
                       options are refused with it). With --polygons its
                       faces are the merged facets, convex polygons; else
                       their triangles. A flat mesh gets its convex polygon,
                       one face wound counter-clockwise seen from +z (+y,
                       +x for planes that hold z, and y and z); a mesh on one
                       line or at one point gets no hull (exit code 7).

What the hull is (without --exact):
  The hull grows until no point lies more than its tolerance outside, 0.001
  times the diagonal of the mesh's bounding box. So even with no vertex limit
  and --merge-epsilon 0, points may lie outside the hull by up to about 0.1 %
  of the mesh's size: by design, not an error. A vertex limit bounds the
  hull's vertices; points beyond the last vertex chosen stay outside.
  With a skin width the vertex limit bounds the hull before it is inflated:
  the inflated hull has more vertices (bevels cut its sharp edges), and its
  corners stand out further than W from the points.
  A mesh without volume gets the hull of a box around it: a flat or linear
  mesh a box one full extent to each side of its centre (twice its extent),
  0.05 times its shortest extent across the flat axes. Any axis narrower than
  1e-6 in the model's units counts as flat, so a mesh smaller than that is
  replaced by the box of +-0.01 around its centre: scale tiny models up.

Batches:
  Several inputs, or a folder (with -o naming a folder, or no -o), make a
  batch: a folder stands for its files of the formats read (not its
  subfolders), in name order. Each file is hulled as it would be alone and
  written to FOLDER under its own name (FOLDER is made if missing; two inputs
  of the same name are refused). The reports follow in input order, as one
  JSON array with --json; a file that fails is reported and the others are
  still done; the exit code is the worst of the files' (1 first, then the
  highest).
  -j, --jobs N         files hulled at once (default: the cores the process
                       may use); with more than one, each hull runs on one
                       thread

Selection and output:
  -o, --output FILE    where to write the result (temporary file, then rename:
                       the output is written whole or not at all). A symbolic
                       link is written through, as cp does; a write-protected
                       file is not replaced.
  -m, --mesh PATTERN   hull only the meshes whose name matches the glob
                       PATTERN (* ? [..]); repeat for more; default every mesh.
                       Unnamed meshes are called after the file (FILE or
                       FILE_2, FILE_3, ...). --list-meshes shows the names.
                       A pattern that matches nothing is warned about.
  --in-place           let -o name the input file itself (refused otherwise)
  --hull-only          write the hulls alone, not the model with them
  --ascii              write STL and PLY as text
  --list-meshes        print the meshes of INPUT and their vertex counts, stop

Report:
  --json               the report as JSON on standard output
  -q, --quiet          no text report and no progress bar (errors are still
                       printed)
  --no-progress        no progress bar (it is shown on a terminal only, when
                       the work takes more than a moment)
  --no-measures        leave the distinct and outside columns out ("-", null
                       in JSON): they read every input point again. -q
                       without --json leaves them out too
  -h, --help           this text
  -V, --version        the version

Report columns: the mesh's vertices (the points given to the hull) and how
many distinct positions they have, hull vertices and faces, volume, surface
area, "outside": the largest distance from an input vertex outside the hull
to the hull (the approximation error of a vertex-limited hull; without a
limit it stays within the growth tolerance above, about 0.1 % of the mesh's
size; with --exact it is 0, each point checked with exact tests), and the
time of the hull computation.

Exit codes:
  0  every selected mesh got its hull and the output was written
  1  internal error
  2  bad options: unknown option, bad value, no input, an output format
     that cannot be written, or a --mesh pattern that matches no mesh
  3  the input file is missing, a directory, or cannot be read
  4  unknown or corrupt format: the extension or content is not recognised,
     or the reader rejects the file (the message says where)
  5  nothing to hull: an empty file, a model without meshes, or a selected
     mesh without vertices
  6  a coordinate is not a finite number (the message names the mesh or line)
  7  the hull of a mesh failed (too few distinct points, say); the other
     meshes are still hulled and written, and nothing is written if none
     succeeded
  8  the output cannot be written (no such directory, no permission, disk
     full, or the writer rejects the model)
On codes 2 to 6 and 8 no output file is created and an existing one is left
as it was.
)";
}

}  // namespace hullsmith
