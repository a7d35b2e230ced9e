/*
 * Reads and writes point lists as flat x, y, z arrays. The reader takes one line at a time, skips
 * blank and comment lines, parses each remaining number and appends a point once its line has
 * passed. The first error stops the loop, and the file is closed in one place at the end.
 */
#include "cli/PointList.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hullsmith {

namespace {

// Counting '\r' as a separator makes lines with Windows endings read like others.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\v' || c == '\f'; }

std::string Where(const std::string& path, size_t line) { return path + ":" + std::to_string(line) + ": "; }

}  // namespace

// Appends to points without clearing it; after a failure, the points of earlier lines remain
// there.
bool ReadPointList(const std::string& path, std::vector<double>& points, ToolError& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error.code = EXIT_UNREADABLE;
        error.message = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string line;
    size_t lineNumber = 0;
    bool ok = true;
    bool atEnd = false;
    while (ok && !atEnd) {
        line.clear();
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        atEnd = c == EOF;
        // Without this, a file ending in a newline would yield one more, empty line. A last line
        // that lacks its newline is still parsed.
        if (atEnd && line.empty()) break;
        ++lineNumber;

        size_t at = 0;
        while (at < line.size() && IsSeparator(line[at])) ++at;
        if (at == line.size() || line[at] == '#') continue;

        double xyz[3];
        int found = 0;
        while (at < line.size()) {
            const char* begin = line.c_str() + at;
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(begin, &end);
            // A number must end at a separator or the line's end, so "1.5abc" is refused whole.
            // This also holds for numbers after the third.
            if (end == begin || (*end != '\0' && !IsSeparator(*end))) {
                size_t stop = at;
                while (stop < line.size() && !IsSeparator(line[stop])) ++stop;
                error.code = EXIT_BAD_FORMAT;
                error.message = Where(path, lineNumber) + "'" + line.substr(at, stop - at) +
                                "' is not a number (expected a point 'x y z' per line)";
                ok = false;
                break;
            }
            // Extra numbers are parsed but not range-checked: "1 2 3 nan" is a valid point.
            if (found < 3) {
                if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
                    error.code = EXIT_NOT_FINITE;
                    error.message = Where(path, lineNumber) + "coordinate '" + std::string(begin, static_cast<size_t>(end - begin)) +
                                    "' is not a finite single-precision number";
                    ok = false;
                    break;
                }
                xyz[found] = value;
            }
            ++found;
            at = static_cast<size_t>(end - line.c_str());
            while (at < line.size() && IsSeparator(line[at])) ++at;
        }
        if (ok && found < 3) {
            error.code = EXIT_BAD_FORMAT;
            error.message = Where(path, lineNumber) + "expected a point 'x y z', found " + std::to_string(found) +
                            (found == 1 ? " number" : " numbers");
            ok = false;
        }
        if (ok) points.insert(points.end(), xyz, xyz + 3);
    }
    // fgetc returns EOF for a read error too, so ferror has to tell a broken read from the real
    // end.
    if (ok && std::ferror(file)) {
        error.code = EXIT_UNREADABLE;
        error.message = "cannot read '" + path + "': read error";
        ok = false;
    }
    std::fclose(file);
    return ok;
}

// Leaves the stream open. An incomplete point at the end is not written, and an empty list writes
// nothing.
bool WritePointList(FILE* stream, const std::vector<double>& points) {
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        if (std::fprintf(stream, "%.17g %.17g %.17g\n", points[i], points[i + 1], points[i + 2]) < 0) return false;
    return true;
}

}  // namespace hullsmith
