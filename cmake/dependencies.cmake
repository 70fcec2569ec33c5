# Libraries from Debian's binary packages, the one that tools/setup.sh builds
# into its cache (found through CMAKE_PREFIX_PATH), and the small ones built
# here from third_party/.
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL3 REQUIRED CONFIG)
include(${CMAKE_CURRENT_LIST_DIR}/third_party.cmake)

if(QK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QK_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
