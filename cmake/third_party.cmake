# The small libraries kept as unmodified upstream sources in third_party/,
# built here as static libraries. Their own warnings are silenced: they are
# not ours to fix, and the sources stay exactly as released.
get_filename_component(QK_THIRD_PARTY "${CMAKE_CURRENT_LIST_DIR}/../third_party" ABSOLUTE)

function(qk_third_party_library name)
  cmake_parse_arguments(T "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${T_SOURCES})
  target_compile_options(${name} PRIVATE -w)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# sljit: sljitLir.c includes the code generator of the host processor.
qk_third_party_library(qk_sljit SOURCES "${QK_THIRD_PARTY}/sljit/sljit_src/sljitLir.c")
target_include_directories(qk_sljit SYSTEM PUBLIC "${QK_THIRD_PARTY}/sljit/sljit_src")
target_compile_definitions(qk_sljit PUBLIC SLJIT_CONFIG_AUTO=1)
if(NOT WIN32)
  # Code can be written through one view of its memory and run from another
  # (the run time's blocks): sljit then places jumps and calls for the view
  # that runs. Its own allocator maps such views too. Only sljit's sources
  # look at the setting; its headers declare the same types either way.
  target_compile_definitions(qk_sljit PRIVATE SLJIT_PROT_EXECUTABLE_ALLOCATOR=1)
endif()

# Musashi: its generator writes the opcode handlers (m68kops.c/.h) from
# m68k_in.c into the build folder. Our m68kconf.h replaces the library's.
set(_musashi "${QK_THIRD_PARTY}/musashi")
set(_musashi_gen "${CMAKE_BINARY_DIR}/third_party/musashi")
add_executable(qk_m68kmake "${_musashi}/m68kmake.c")
target_compile_options(qk_m68kmake PRIVATE -w)
add_custom_command(
  OUTPUT "${_musashi_gen}/m68kops.c" "${_musashi_gen}/m68kops.h"
  COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:qk_m68kmake> -DOUT=${_musashi_gen}
          -DINPUT=${_musashi}/m68k_in.c -P "${CMAKE_CURRENT_LIST_DIR}/musashi_generate.cmake"
  DEPENDS qk_m68kmake "${_musashi}/m68k_in.c" "${CMAKE_CURRENT_LIST_DIR}/musashi_generate.cmake"
  COMMENT "Generating the 68000 opcode handlers" VERBATIM)
qk_third_party_library(qk_musashi SOURCES
  "${_musashi}/m68kcpu.c" "${_musashi}/m68kdasm.c" "${_musashi}/softfloat/softfloat.c"
  "${_musashi_gen}/m68kops.c")
target_include_directories(qk_musashi SYSTEM PUBLIC "${_musashi}")
target_include_directories(qk_musashi PRIVATE "${_musashi_gen}")
target_compile_definitions(qk_musashi PUBLIC
  MUSASHI_CNF="${QK_THIRD_PARTY}/musashi_config/m68kconf.h")
target_link_libraries(qk_musashi PUBLIC $<$<PLATFORM_ID:Linux>:m>)

# ymfm: the OPN family (YM2612/YM3438 and relatives), with the SSG and ADPCM
# units some of its chips carry.
set(_ymfm "${QK_THIRD_PARTY}/ymfm/src")
qk_third_party_library(qk_ymfm SOURCES
  "${_ymfm}/ymfm_opn.cpp" "${_ymfm}/ymfm_ssg.cpp" "${_ymfm}/ymfm_adpcm.cpp")
target_include_directories(qk_ymfm SYSTEM PUBLIC "${_ymfm}")

# The single-file Z80 (C99). Its header has no C++ guard: include it inside
# extern "C".
qk_third_party_library(qk_z80 SOURCES "${QK_THIRD_PARTY}/z80/z80.c")
target_include_directories(qk_z80 SYSTEM PUBLIC "${QK_THIRD_PARTY}/z80")
set_target_properties(qk_z80 PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
