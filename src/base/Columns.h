// Structure-of-arrays blocks: a few columns of doubles of the same length in
// one malloc block, column c starting c * rows places in, so that lanes read
// each coordinate (or each plane's term) side by side.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace hullsmith {

class Columns {
public:
    Columns() = default;
    Columns(int columns, int32_t rows) { Reset(columns, rows); }
    Columns(const Columns&) = delete;
    Columns& operator=(const Columns&) = delete;
    // Moves hand the block over (a holder is reset by assigning a fresh one).
    Columns(Columns&& o) noexcept : mData(o.mData), mColumns(o.mColumns), mRows(o.mRows) {
        o.mData = nullptr;
        o.mColumns = 0;
        o.mRows = 0;
    }
    Columns& operator=(Columns&& o) noexcept {
        if (this != &o) {
            std::free(mData);
            mData = o.mData;
            mColumns = o.mColumns;
            mRows = o.mRows;
            o.mData = nullptr;
            o.mColumns = 0;
            o.mRows = 0;
        }
        return *this;
    }
    ~Columns() { std::free(mData); }

    // Room for columns columns of rows doubles each; the contents are not kept.
    void Reset(int columns, int32_t rows) {
        assert(columns > 0 && rows >= 0);
        std::free(mData);
        const size_t places = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        mData = static_cast<double*>(std::malloc((places > 0 ? places : 1) * sizeof(double)));
        // The design assumes allocations succeed; stop rather than write through null.
        if (mData == nullptr) std::abort();
        mColumns = columns;
        mRows = rows;
    }

    double* Column(int c) const {
        assert(c >= 0 && c < mColumns);
        return mData + static_cast<size_t>(c) * static_cast<size_t>(mRows);
    }
    int32_t Rows() const { return mRows; }

private:
    double* mData = nullptr;
    int mColumns = 0;
    int32_t mRows = 0;
};

}  // namespace hullsmith
