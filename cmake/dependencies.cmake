# Libraries from Debian's binary packages, the one that tools/setup.sh builds
# into its cache (found through CMAKE_PREFIX_PATH), and the small ones built
# here from third_party/.
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL3 REQUIRED CONFIG)
include(${CMAKE_CURRENT_LIST_DIR}/third_party.cmake)

find_path(Z80EX_INCLUDE_DIR z80ex/z80ex.h REQUIRED)
find_library(Z80EX_LIBRARY z80ex REQUIRED)
add_library(z80ex::z80ex UNKNOWN IMPORTED)
set_target_properties(z80ex::z80ex PROPERTIES
  IMPORTED_LOCATION "${Z80EX_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${Z80EX_INCLUDE_DIR}")

if(QK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QK_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
