// Whether the library has threads, and the storage of its state per thread.
#pragma once

#include <cstddef>  // defines the standard library's configuration macros

// libstdc++ declares std::thread only on a thread model it supports; a build
// for a single-threaded host defines HULLSMITH_NO_THREADS.
#if !defined(HULLSMITH_NO_THREADS) && (defined(_GLIBCXX_HAS_GTHREADS) || defined(_MSC_VER) || \
                                       (defined(_LIBCPP_VERSION) && !defined(_LIBCPP_HAS_NO_THREADS)))
#define HULLSMITH_THREADS 1
#endif

// The library's working state and switches are kept per thread, so that
// calls on different threads never share any of it. A build without threads
// keeps them module-level: there is only the one thread.
#if defined(HULLSMITH_THREADS)
#define HULLSMITH_PER_THREAD thread_local
#else
#define HULLSMITH_PER_THREAD
#endif
