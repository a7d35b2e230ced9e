// The hull library's one container: a growable array of plain records.
//
// Storage comes from malloc and goes back through free; elements are copied
// as bytes, never constructed or destroyed. Capacity starts at 16 and doubles,
// and never shrinks; setting count to 0 empties the array and keeps its storage.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace hullsmith {

// The array without a destructor, for per-thread tables: a thread_local with
// a destructor is reached through a set-up call on every access, which costs
// in hot loops. Whoever owns one releases it.
template <typename T>
struct PodArrayStore {
    static_assert(std::is_trivially_copyable<T>::value, "PodArray holds plain records only");

    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // Re-allocates to exactly n places, keeping the elements in use.
    void Reserve(int32_t n) {
        assert(n >= count);
        capacity = n;
        T* storage = static_cast<T*>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
        // The design assumes allocations succeed; stop rather than write through null.
        if (storage == nullptr && n > 0) std::abort();
        for (int32_t i = 0; i < count; ++i) std::memcpy(&storage[i], &items[i], sizeof(T));
        if (items != nullptr) std::free(items);
        items = storage;
    }

    // Appends a copy of value (taken by value, so it may be an element of this array).
    T& Push(T value) {
        if (count == capacity) Reserve(capacity == 0 ? 16 : 2 * capacity);
        std::memcpy(&items[count], &value, sizeof(T));
        return items[count++];
    }

    void Release() {
        if (items != nullptr) std::free(items);
        items = nullptr;
        count = 0;
        capacity = 0;
    }

    // Hands the storage to the caller (who frees it) and leaves the array empty.
    T* Detach() {
        T* storage = items;
        items = nullptr;
        count = 0;
        capacity = 0;
        return storage;
    }
};

template <typename T>
struct PodArray : PodArrayStore<T> {
    PodArray() = default;
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;
    ~PodArray() { this->Release(); }
};

}  // namespace hullsmith
