# Libraries from Debian's binary packages, SDL 3 and RmlUi, which tools/setup.sh
# builds from third_party/ into its cache (found through CMAKE_PREFIX_PATH),
# and the small ones built here from third_party/.
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL3 3.4.14 REQUIRED CONFIG)
find_package(RmlUi 6.2 REQUIRED CONFIG)
find_package(Freetype REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/third_party.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shaders.cmake)

if(QK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QK_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The online service's transport: Boost.Beast and Boost.Asio (header-only)
# over OpenSSL 3.
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(OpenSSL 3 REQUIRED)
