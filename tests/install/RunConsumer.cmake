# Script run by the install.consumer test.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

set(lib_build ${WORK}/library-build)
set(prefix ${WORK}/prefix)
set(consumer_build ${WORK}/consumer-build)
file(REMOVE_RECURSE ${prefix} ${consumer_build})

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${lib_build} -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX}
    -DHULLSMITH_BUILD_CLI=OFF)
run(${CMAKE_COMMAND} --build ${lib_build})
run(${CMAKE_COMMAND} --install ${lib_build} --prefix ${prefix})
foreach(f include/hullsmith/HullBuilder.h include/hullsmith/Vector3.h include/hull/HullBuilder.h include/hullsmith/hullsmith.hpp)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${consumer_build} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${consumer_build})
run(${consumer_build}/consumer)
