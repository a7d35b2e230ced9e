# The library's sources, one list per stage folder, in pipeline order. The
# library (src/CMakeLists.txt), the Windows plug-in's build (through that
# file) and the fuzzers all build from these lists; a new source file is
# added here and nowhere else.
#
# Paths are absolute, so the lists serve any project that includes this file.
set(HULLSMITH_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(HULLSMITH_PUBLIC_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../include)
get_filename_component(HULLSMITH_PUBLIC_INCLUDE_DIR ${HULLSMITH_PUBLIC_INCLUDE_DIR} ABSOLUTE)

# Maths, arrays, threads, memory, trigonometry, lanes, the fast-path settings.
set(HULLSMITH_BASE_SOURCES
  base/Counters.cpp
  base/FastPaths.cpp
  base/LargePages.cpp
  base/Threads.cpp
  base/Trig.cpp
  base/Vector3.cpp
  base/WideLanes.cpp)
# Bounds, normalisation and the merge of near points, with its fast paths.
set(HULLSMITH_CLEAN_SOURCES
  clean/CleanPoints.cpp
  clean/MergePass.cpp
  clean/NearPairs.cpp
  clean/PackedMergeGrid.cpp)
# Working triangles, the growth, the plain extreme-point scans and cone test.
set(HULLSMITH_GROW_SOURCES
  grow/ConeProbe.cpp
  grow/FarthestPoint.cpp
  grow/GrowHull.cpp
  grow/PlainGrowth.cpp
  grow/PlaneLanes.cpp
  grow/HullTriangle.cpp)
# The point tree and the fast searches over it.
set(HULLSMITH_SEARCH_SOURCES
  search/ConeSearch.cpp
  search/FlatScans.cpp
  search/PointTree.cpp
  search/PruneInside.cpp
  search/SetAside.cpp)
# The skin width: hull planes, bevels, the polytope crop.
set(HULLSMITH_CARVE_SOURCES
  carve/CarveHull.cpp
  carve/CropPolytope.cpp
  carve/CutScores.cpp
  carve/HullPlanes.cpp
  carve/Polytope.cpp)
# From grown or carved hull to BuildHull's output.
set(HULLSMITH_FINISH_SOURCES
  finish/ClosedSurface.cpp
  finish/CompactVertices.cpp
  finish/ComputeRawHull.cpp
  finish/TriangulateHull.cpp
  finish/VertexSources.cpp)
# Exact orientation tests and the exact hull.
set(HULLSMITH_EXACT_SOURCES
  exact/BuildExactHull.cpp
  exact/ExactHull.cpp
  exact/InsideCheck.cpp
  exact/Predicates.cpp)
set(HULLSMITH_ENTRY_SOURCES
  HullBuilder.cpp)

foreach(stage BASE CLEAN GROW SEARCH CARVE FINISH EXACT ENTRY)
  list(TRANSFORM HULLSMITH_${stage}_SOURCES PREPEND ${HULLSMITH_SOURCE_DIR}/)
endforeach()
set(HULLSMITH_SOURCES
  ${HULLSMITH_BASE_SOURCES} ${HULLSMITH_CLEAN_SOURCES} ${HULLSMITH_GROW_SOURCES} ${HULLSMITH_SEARCH_SOURCES}
  ${HULLSMITH_CARVE_SOURCES} ${HULLSMITH_FINISH_SOURCES} ${HULLSMITH_EXACT_SOURCES} ${HULLSMITH_ENTRY_SOURCES})
