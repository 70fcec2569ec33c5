# Writes OUT: the SPIR-V words of SPV and the Metal text of MSL as byte arrays
# named after NAME (see shaders.cmake).
function(bytes_of file var)
  file(READ "${file}" _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _list "${_hex}")
  string(LENGTH "${_hex}" _len)
  math(EXPR _n "${_len} / 2")
  set(${var} "${_list}" PARENT_SCOPE)
  set(${var}_size ${_n} PARENT_SCOPE)
endfunction()
bytes_of("${SPV}" spv)
bytes_of("${MSL}" msl)
math(EXPR msl_total "${msl_size} + 1")
file(WRITE "${OUT}.tmp"
"// Generated from the GLSL source at build time.\n#pragma once\n#include <cstddef>\n"
"alignas(4) inline constexpr unsigned char qk_shader_${NAME}_spirv[] = {${spv}};\n"
"inline constexpr std::size_t qk_shader_${NAME}_spirv_size = ${spv_size};\n"
"inline constexpr unsigned char qk_shader_${NAME}_msl[] = {${msl}0x00};\n"
"inline constexpr std::size_t qk_shader_${NAME}_msl_size = ${msl_total};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
