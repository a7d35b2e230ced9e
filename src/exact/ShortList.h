// A growable array of plain records whose first N live inside the object:
// the exact hull's working lists, so that a small cloud's hull needs no
// allocation for them (their set-up, not the geometry, was the cost there).
// Past N it grows on the heap like std::vector (doubling, never shrinking).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace hullsmith {
namespace exact {

template <typename T, size_t N>
class ShortList {
    static_assert(std::is_trivially_copyable<T>::value, "ShortList holds plain records only");

public:
    ShortList() = default;
    ShortList(const ShortList&) = delete;
    ShortList& operator=(const ShortList&) = delete;
    ~ShortList() {
        if (items_ != Inline()) std::free(items_);
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T& back() { return items_[count_ - 1]; }

    void reserve(size_t n) {
        if (n <= capacity_) return;
        T* storage = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (storage == nullptr) throw std::bad_alloc();
        if (count_) std::memcpy(static_cast<void*>(storage), items_, count_ * sizeof(T));
        if (items_ != Inline()) std::free(items_);
        items_ = storage;
        capacity_ = n;
    }
    void push_back(const T& value) {
        if (count_ == capacity_) {
            const T copy = value;  // value may be an element
            reserve(2 * capacity_);
            items_[count_++] = copy;
        } else {
            items_[count_++] = value;
        }
    }
    T& emplace_back() {
        push_back(T{});
        return back();
    }
    void pop_back() { --count_; }
    void clear() { count_ = 0; }
    // n elements, every one value.
    void assign(size_t n, const T& value) {
        reserve(n);
        for (size_t i = 0; i < n; ++i) items_[i] = value;
        count_ = n;
    }
    void assign(const T* first, const T* last) {
        const size_t n = static_cast<size_t>(last - first);
        reserve(n);
        if (n) std::memcpy(static_cast<void*>(items_), first, n * sizeof(T));
        count_ = n;
    }

private:
    T* Inline() { return reinterpret_cast<T*>(inline_); }

    alignas(T) unsigned char inline_[N * sizeof(T)];
    T* items_ = Inline();
    size_t count_ = 0;
    size_t capacity_ = N;
};

}  // namespace exact
}  // namespace hullsmith
