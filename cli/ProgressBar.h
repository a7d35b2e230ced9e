// A progress bar on standard error while the meshes are hulled. It appears
// only on a terminal and only once the work has taken half a second; a
// ticker thread keeps the elapsed time moving during a long BuildHull call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace hullsmith {

// One state of the bar as text for a terminal of the given columns: never
// more than columns - 1 characters, so that it cannot wrap onto a new line
// (which the next carriage return would not clear). The bar goes first when
// room is short, then the tail is cut. measuring: the mesh's hull is built
// and its measures are being taken. unit names the items counted ("mesh", or
// "file" for a batch), workUnit what an item's work counts ("vertices",
// "bytes").
std::string ProgressLine(int columns, double fraction, size_t index, size_t meshCount, const std::string& name,
                         uint64_t work, double seconds, bool measuring = false, const char* unit = "mesh",
                         const char* workUnit = "vertices");

class ProgressBar {
public:
    // totalWork: the sum of the meshes' vertex counts. Enabled only when
    // wanted and standard error is a terminal.
    ProgressBar(bool wanted, uint64_t totalWork, size_t meshCount);
    // A batch's bar: fileCount files of totalBytes together, each counted
    // once done (FileDone, from any thread).
    ProgressBar(bool wanted, uint64_t totalBytes, size_t fileCount, const char* unit, const char* workUnit);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();  // stops the ticker and clears the bar's line

    void BeginMesh(size_t index, const std::string& name, uint64_t work);
    // The mesh's hull is built; its measures are being taken.
    void BeginMeasures();
    void EndMesh();
    void FileDone(const std::string& name, uint64_t bytes);

    static bool StandardErrorIsTerminal();

private:
    void Tick();
    void Draw();  // called with mMutex held

    bool mEnabled = false;
    uint64_t mTotalWork = 0;
    size_t mMeshCount = 0;
    uint64_t mDoneWork = 0;
    uint64_t mCurrentWork = 0;
    size_t mCurrentIndex = 0;
    size_t mDoneCount = 0;
    const char* mUnit = "mesh";
    const char* mWorkUnit = "vertices";
    std::string mCurrentName;
    bool mMeasuring = false;
    bool mDrawn = false;
    bool mStop = false;
    std::chrono::steady_clock::time_point mStart;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::thread mTicker;
};

}  // namespace hullsmith
