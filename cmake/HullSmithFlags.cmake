# Compiler settings shared by every target of the project.
#
# Geometry must round identically on every build: no FMA contraction and no
# fast-math anywhere, and on 32-bit x86 the SSE2 unit instead of x87 so that
# every operation is a true IEEE double operation.
add_library(hullsmith_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(hullsmith_flags INTERFACE -Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
    target_compile_options(hullsmith_flags INTERFACE -msse2 -mfpmath=sse)
  endif()
elseif(MSVC)
  target_compile_options(hullsmith_flags INTERFACE /W4 /fp:precise /fp:contract-)
endif()
if(HULLSMITH_WERROR)
  target_compile_options(hullsmith_flags INTERFACE $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()

if(HULLSMITH_SANITIZE)
  set(HULLSMITH_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${HULLSMITH_SANITIZER_FLAGS})
  add_link_options(${HULLSMITH_SANITIZER_FLAGS})
  # Programs reach the library's per-thread state through the general TLS
  # sequence: the linker rewrites the shorter one that GCC emits for a
  # program into an lea, whose flags the null check that
  # UndefinedBehaviorSanitizer puts after it then reads as they were before.
  add_compile_options(-fPIC)
endif()
if(HULLSMITH_SANITIZE_THREADS)
  set(HULLSMITH_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${HULLSMITH_SANITIZER_FLAGS})
  add_link_options(${HULLSMITH_SANITIZER_FLAGS})
endif()
