/*
 * Redraws one status line in place on standard error from two sides: the caller's updates and a
 * ticker thread both end in Draw, with mMutex held around the shared state. BeginMesh,
 * BeginMeasures and EndMesh follow each other for a mesh, since EndMesh adds the work that
 * BeginMesh stored; FileDone does both steps at once. When the bar is disabled no thread starts
 * and the updates return before they lock.
 */
#include "cli/ProgressBar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hullsmith {

namespace {
constexpr double kShowAfterSeconds = 0.5;
constexpr auto kTickInterval = std::chrono::milliseconds(100);

int TerminalWidth() {
    // Asked again at each draw, so a resized window is followed; a failed call or a width of 0
    // falls back to 80.
    winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}
}  // namespace

std::string ProgressLine(int columns, double fraction, size_t index, size_t meshCount, const std::string& name,
                         uint64_t work, double seconds, bool measuring, const char* unit, const char* workUnit) {
    char tail[170];
    std::snprintf(tail, sizeof tail, " %3d%%  %s%s %zu/%zu '%.30s' (%llu %s)  %.1f s", static_cast<int>(fraction * 100.0),
                  measuring ? "measuring " : "", unit, index + 1, meshCount, name.c_str(),
                  static_cast<unsigned long long>(work), workUnit, seconds);
    const int width = columns - 1;
    if (width <= 0) return std::string();
    // The 2 is for the brackets: 80 columns and a tail of 45 leave 79 - 45 - 2 = 32 cells, while a
    // tail of 70 leaves 7, too few for a bar.
    int barWidth = width - static_cast<int>(std::strlen(tail)) - 2;
    if (barWidth > 40) barWidth = 40;
    std::string line;
    if (barWidth >= 10) {
        // fraction must lie within 0 to 1, or one of the two repeat counts turns negative. Half of
        // 32 cells gives 16 of each.
        const int filled = static_cast<int>(fraction * barWidth);
        line += "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]";
    }
    line += tail;
    if (line.size() > static_cast<size_t>(width)) {
        // Cut, and not inside a UTF-8 sequence of the mesh's name.
        size_t cut = static_cast<size_t>(width);
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line;
}

bool ProgressBar::StandardErrorIsTerminal() {
    const char* term = std::getenv("TERM");
    return isatty(STDERR_FILENO) != 0 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

ProgressBar::ProgressBar(bool wanted, uint64_t totalWork, size_t meshCount)
    : mEnabled(wanted && StandardErrorIsTerminal()),
      mTotalWork(totalWork),
      mMeshCount(meshCount),
      mStart(std::chrono::steady_clock::now()) {
    // Started in the body, once every member that Tick uses has been initialized.
    if (mEnabled) mTicker = std::thread([this] { Tick(); });
}

ProgressBar::ProgressBar(bool wanted, uint64_t totalBytes, size_t fileCount, const char* unit, const char* workUnit)
    : mEnabled(wanted && StandardErrorIsTerminal()),
      mTotalWork(totalBytes),
      mMeshCount(fileCount),
      mUnit(unit),
      mWorkUnit(workUnit),
      mStart(std::chrono::steady_clock::now()) {
    if (mEnabled) mTicker = std::thread([this] { Tick(); });
}

ProgressBar::~ProgressBar() {
    if (!mEnabled) return;
    {
        // The lock is released before the join, because Tick must take the mutex again to leave
        // its wait and see mStop.
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mTicker.join();
    if (mDrawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void ProgressBar::BeginMesh(size_t index, const std::string& name, uint64_t work) {
    if (!mEnabled) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mCurrentIndex = index;
    mCurrentName = name;
    mCurrentWork = work;
    mMeasuring = false;
    Draw();
}

void ProgressBar::BeginMeasures() {
    if (!mEnabled) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mMeasuring = true;
    Draw();
}

void ProgressBar::EndMesh() {
    if (!mEnabled) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mDoneWork += mCurrentWork;
    Draw();
}

void ProgressBar::FileDone(const std::string& name, uint64_t bytes) {
    if (!mEnabled) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mDoneWork += bytes;
    // Files are numbered in the order they finish: the first one done gets index 0 and shows as 1.
    mCurrentIndex = mDoneCount++;
    mCurrentName = name;
    mCurrentWork = bytes;
    Draw();
}

void ProgressBar::Tick() {
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mStop) {
        // The wait gives up the mutex, which lets updates in between ticks; an early wake merely
        // draws sooner.
        mWake.wait_for(lock, kTickInterval);
        if (!mStop) Draw();
    }
}

void ProgressBar::Draw() {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
    if (elapsed < kShowAfterSeconds) return;
    // A total of 0 shows 0% instead of dividing by it.
    const double fraction = mTotalWork == 0 ? 0.0 : static_cast<double>(mDoneWork) / static_cast<double>(mTotalWork);
    std::string line = "\r" + ProgressLine(TerminalWidth(), fraction, mCurrentIndex, mMeshCount, mCurrentName,
                                           mCurrentWork, elapsed, mMeasuring, mUnit, mWorkUnit);
    // Erases what a longer previous line left to the right.
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    mDrawn = true;
}

}  // namespace hullsmith
