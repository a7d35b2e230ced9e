/*
 * Formats a finished run onto a stream, as an aligned table or as JSON. The JSON is written piece
 * by piece with fprintf, so its validity rests on the order of the calls and on where each piece
 * puts its commas and braces. Strings go through JsonEscape and doubles through JsonNumber, which
 * keeps the full value, while the table rounds with Number and FormatTime. A mesh's ok flag
 * selects between its results and its failure text, and measured decides whether two of the
 * results are shown.
 */
#include "cli/Report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

namespace hullsmith {

namespace {

// The unit changes at one second: 0.25 gives "250.0 ms" and 2.5 gives "2.50 s".
std::string FormatTime(double seconds) {
    char text[32];
    if (seconds < 1.0)
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Six significant digits keep the columns narrow: 1234567 becomes "1.23457e+06".
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Shortest text that reads back as the same double.
std::string JsonNumber(double value) {
    char text[40];
    // Tries growing precision until the text parses back: 0.1 stops at one digit, 0.25 needs two.
    // Seventeen digits are enough for any finite double, so the loop needs no fallback.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string JsonEscape(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        // Without the unsigned value, bytes from 0x80 up could compare as negative and be taken
        // for control characters; as it is, UTF-8 names pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

void PrintTextReport(FILE* out, const RunReport& report) {
    const ToolSettings& s = report.settings;
    // An exact run leaves out the vertex limit, skin width and merge epsilon.
    if (s.exact) {
        std::fprintf(out, "%s: %zu mesh%s; exact hull%s%s\n", report.inputPath.c_str(), report.meshes.size(),
                     report.meshes.size() == 1 ? "" : "es", s.reverse ? ", reversed" : "",
                     s.polygons ? ", merged faces" : "");
    } else {
        // The temporary strings behind these c_str() pointers live until the fprintf call is
        // complete, so they need no variables.
        std::fprintf(out, "%s: %zu mesh%s; vertex limit %s, skin width %s, merge epsilon %s%s%s\n",
                     report.inputPath.c_str(), report.meshes.size(), report.meshes.size() == 1 ? "" : "es",
                     s.maxVertices == 0 ? "none" : std::to_string(s.maxVertices).c_str(), Number(s.skinWidth).c_str(),
                     Number(s.mergeEpsilon).c_str(), s.reverse ? ", reversed" : "", s.polygons ? ", polygons" : "");
    }
    // Starts at the length of the heading "mesh". Widths are counted in bytes and capped at 40; a
    // longer name is still printed in full and pushes its own row to the right.
    int nameWidth = 4;
    for (const MeshReport& mesh : report.meshes) nameWidth = std::max(nameWidth, static_cast<int>(mesh.name.size()));
    nameWidth = std::min(nameWidth, 40);
    // These widths must match those of the row format below, or the headings drift off their
    // columns.
    std::fprintf(out, "%-*s %9s %9s %7s %7s %13s %13s %11s %10s\n", nameWidth, "mesh", "vertices", "distinct",
                 "hull v", "faces", "volume", "area", "outside", "time");
    for (const MeshReport& mesh : report.meshes) {
        if (mesh.ok) {
            // A dash marks a value that was not taken, so that a default is not read as a result.
            // Volume and area are printed whether or not measured is set.
            const std::string distinct = mesh.measured ? std::to_string(mesh.measures.distinctInputs) : "-";
            const std::string outside = mesh.measured ? Number(mesh.measures.maxOutsideDistance) : "-";
            std::fprintf(out, "%-*s %9" PRIu64 " %9s %7u %7u %13s %13s %11s %10s\n", nameWidth,
                         mesh.name.c_str(), mesh.inputVertices, distinct.c_str(), mesh.hullVertices, mesh.hullFaces, Number(mesh.measures.volume).c_str(),
                         Number(mesh.measures.surfaceArea).c_str(), outside.c_str(),
                         FormatTime(mesh.seconds).c_str());
        } else {
            std::fprintf(out, "%-*s %9" PRIu64 "  no hull: %s\n", nameWidth, mesh.name.c_str(), mesh.inputVertices,
                         mesh.failure.c_str());
        }
    }
    size_t hulls = 0;
    for (const MeshReport& mesh : report.meshes) hulls += mesh.ok ? 1 : 0;
    // With three meshes of which one has no hull, the tally reads "2 hulls, 1 failed".
    const size_t failed = report.meshes.size() - hulls;
    std::string tally = std::to_string(hulls) + (hulls == 1 ? " hull" : " hulls");
    if (failed > 0) tally += ", " + std::to_string(failed) + " failed";
    // The empty path is tested first, so a run without an output is not reported as a failed
    // write.
    if (report.outputPath.empty())
        std::fprintf(out, "%s; nothing written (no -o)\n", tally.c_str());
    else if (report.written)
        std::fprintf(out, "%s written to %s%s\n", tally.c_str(), report.outputPath.c_str(),
                     s.hullOnly ? " (hulls only)" : "");
    else
        std::fprintf(out, "%s; %s not written\n", tally.c_str(), report.outputPath.c_str());
}

void PrintJsonReport(FILE* out, const RunReport& report) {
    const ToolSettings& s = report.settings;
    std::fprintf(out, "{\n  \"input\": \"%s\",\n", JsonEscape(report.inputPath).c_str());
    if (report.outputPath.empty())
        std::fprintf(out, "  \"output\": null,\n");
    else
        std::fprintf(out, "  \"output\": \"%s\",\n", JsonEscape(report.outputPath).c_str());
    std::fprintf(out, "  \"written\": %s,\n", Bool(report.written));
    // The two forms have different keys: "exact" appears only in the first, the limit, skin width
    // and epsilon only in the second. A script has to test for the key before reading it.
    if (s.exact) {
        std::fprintf(out, "  \"settings\": {\"exact\": true, \"polygons\": %s, \"reverse\": %s, \"hull_only\": %s},\n",
                     Bool(s.polygons), Bool(s.reverse), Bool(s.hullOnly));
    } else {
        std::fprintf(out,
                     "  \"settings\": {\"max_vertices\": %d, \"skin_width\": %s, \"merge_epsilon\": %s, "
                     "\"polygons\": %s, \"reverse\": %s, \"hull_only\": %s},\n",
                     s.maxVertices, JsonNumber(s.skinWidth).c_str(), JsonNumber(s.mergeEpsilon).c_str(), Bool(s.polygons),
                     Bool(s.reverse), Bool(s.hullOnly));
    }
    std::fprintf(out, "  \"meshes\": [");
    for (size_t i = 0; i < report.meshes.size(); ++i) {
        const MeshReport& mesh = report.meshes[i];
        // The comma goes ahead of each element but the first, which leaves none trailing. The
        // object stays open here, and both branches below must close it.
        std::fprintf(out, "%s\n    {\"name\": \"%s\", \"input_vertices\": %" PRIu64 ", \"ok\": %s", i ? "," : "",
                     JsonEscape(mesh.name).c_str(), mesh.inputVertices, Bool(mesh.ok));
        if (mesh.ok) {
            // Kept as text because the value is either a number or a bare null, printed without
            // quotes.
            const std::string distinct = mesh.measured ? std::to_string(mesh.measures.distinctInputs) : "null";
            const std::string outside = mesh.measured ? JsonNumber(mesh.measures.maxOutsideDistance) : "null";
            std::fprintf(out,
                         ", \"hull_name\": \"%s\", \"distinct_input_positions\": %s"
                         ", \"hull_vertices\": %u, \"hull_faces\": %u, \"volume\": %s, \"surface_area\": %s, "
                         "\"max_outside_distance\": %s, \"seconds\": %s, \"measure_seconds\": %s}",
                         JsonEscape(mesh.hullName).c_str(), distinct.c_str(), mesh.hullVertices,
                         mesh.hullFaces, JsonNumber(mesh.measures.volume).c_str(),
                         JsonNumber(mesh.measures.surfaceArea).c_str(), outside.c_str(),
                         JsonNumber(mesh.seconds).c_str(), JsonNumber(mesh.measureSeconds).c_str());
        } else {
            std::fprintf(out, ", \"error\": \"%s\", \"seconds\": %s}", JsonEscape(mesh.failure).c_str(),
                         JsonNumber(mesh.seconds).c_str());
        }
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
    std::fprintf(out, "%s],\n", report.meshes.empty() ? "" : "\n  ");
    if (!report.error.empty()) std::fprintf(out, "  \"error\": \"%s\",\n", JsonEscape(report.error).c_str());
    // Written last and unconditionally, so each earlier entry, the optional error included, can
    // end in a comma.
    std::fprintf(out, "  \"exit_code\": %d\n}\n", static_cast<int>(report.exitCode));
}

void PrintJsonError(FILE* out, const ToolError& error, const std::string& input) {
    std::fputs("{\n", out);
    // The key is left out when no input is given, unlike "output" in the full report, which turns
    // null.
    if (!input.empty()) std::fprintf(out, "  \"input\": \"%s\",\n", JsonEscape(input).c_str());
    std::fprintf(out, "  \"error\": \"%s\",\n  \"exit_code\": %d\n}\n", JsonEscape(error.message).c_str(),
                 static_cast<int>(error.code));
}

}  // namespace hullsmith
