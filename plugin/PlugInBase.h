// The interface through which the host holds a tool plug-in.
//
// The host is built with the platform's own compiler and calls these four
// operations by their slot in the dispatch table, with the thiscall
// convention:
//
//   slot 0  scalar deleting destructor (flags; bit 0 set: free the memory)
//   slot 1  PlugInKind
//   slot 2  PlugInTitle
//   slot 3  RunOnModel
//
// A virtual destructor would not give that layout here: GCC puts two
// destructor entries (complete and deleting, neither taking flags) at the
// front, which moves every operation one slot down. So slot 0 is an ordinary
// virtual function with the host compiler's deleting-destructor signature,
// and the real destructor is protected and not virtual: destruction goes
// through slot 0 only.
#pragma once

#include <cstdint>

#include "host/vlModelLib.h"

#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define HULLSMITH_THISCALL __attribute__((thiscall))
#else
#define HULLSMITH_THISCALL
#endif

namespace hullsmith {

class PlugInBase {
public:
    // Runs the destructor and, when bit 0 of flags is set, releases the
    // object's storage. Returns the object's address.
    virtual void* HULLSMITH_THISCALL ScalarDeletingDestructor(unsigned int flags) = 0;
    virtual int32_t HULLSMITH_THISCALL PlugInKind() = 0;
    virtual const char* HULLSMITH_THISCALL PlugInTitle() = 0;
    virtual int32_t HULLSMITH_THISCALL RunOnModel(vlModel* model) = 0;

protected:
    PlugInBase() = default;
    ~PlugInBase() = default;
    PlugInBase(const PlugInBase&) = delete;
    PlugInBase& operator=(const PlugInBase&) = delete;
};

}  // namespace hullsmith
