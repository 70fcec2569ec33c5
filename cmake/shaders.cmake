# GPU programs compiled from GLSL at build time; nothing compiled is checked in.
#
#   qk_embed_shaders(<target> STAGE <compute|fragment> SOURCES <files...> [INCLUDES <folders...>])
#
# Each source NAME.<ext> is compiled by glslc to SPIR-V, checked by spirv-val,
# turned into Metal source by spirv-cross (entry point "main0"), and both are
# embedded as byte arrays in the generated header "shaders/NAME.h":
#   qk_shader_NAME_spirv[], qk_shader_NAME_spirv_size,
#   qk_shader_NAME_msl[],   qk_shader_NAME_msl_size   (the text, zero-terminated)
# The target gets the generated folder on its include path and rebuilds when a
# source or an included file changes.
#
# Compute programs must give the CPU's bits: they are compiled unoptimised (the
# drivers optimise; `precise` and no contraction matter more here), and their
# Metal source comes from a second compile with QK_MSL defined, whose bindings
# are the Metal indices SDL expects (uniforms, read-only, read-write buffers),
# taken as they stand by spirv-cross.
find_program(QK_GLSLC glslc REQUIRED)
find_program(QK_SPIRV_VAL spirv-val REQUIRED)
find_program(QK_SPIRV_CROSS spirv-cross REQUIRED)

function(qk_embed_shaders target)
  cmake_parse_arguments(S "" "STAGE" "SOURCES;INCLUDES" ${ARGN})
  if(NOT S_STAGE MATCHES "^(compute|fragment)$")
    message(FATAL_ERROR "qk_embed_shaders: STAGE must be compute or fragment")
  endif()
  set(_gen "${CMAKE_CURRENT_BINARY_DIR}/shaders_gen")
  if(S_STAGE STREQUAL "compute")
    set(_short comp)
  else()
    set(_short frag)
  endif()
  set(_inc_args)
  set(_deps)
  foreach(_dir IN LISTS S_INCLUDES)
    list(APPEND _inc_args -I "${_dir}")
    file(GLOB _included CONFIGURE_DEPENDS "${_dir}/*.glsl")
    list(APPEND _deps ${_included})
  endforeach()
  set(_headers)
  foreach(_src IN LISTS S_SOURCES)
    get_filename_component(_abs "${_src}" ABSOLUTE)
    get_filename_component(_name "${_src}" NAME_WE)
    set(_spv "${_gen}/${_name}.spv")
    set(_msl "${_gen}/${_name}.msl")
    set(_hdr "${_gen}/shaders/${_name}.h")
    if(S_STAGE STREQUAL "compute")
      set(_msl_spv "${_gen}/${_name}.msl.spv")
      set(_compile
        COMMAND ${QK_GLSLC} -fshader-stage=compute --target-env=vulkan1.0 -O0 ${_inc_args} -o "${_spv}" "${_abs}"
        COMMAND ${QK_SPIRV_VAL} --target-env vulkan1.0 "${_spv}"
        COMMAND ${QK_GLSLC} -fshader-stage=compute --target-env=vulkan1.0 -O0 -DQK_MSL ${_inc_args}
                -o "${_msl_spv}" "${_abs}"
        COMMAND ${QK_SPIRV_VAL} --target-env vulkan1.0 "${_msl_spv}"
        COMMAND ${QK_SPIRV_CROSS} --msl --msl-version 20100 --msl-decoration-binding
                --rename-entry-point main main0 ${_short} --output "${_msl}" "${_msl_spv}")
    else()
      set(_compile
        COMMAND ${QK_GLSLC} -fshader-stage=${S_STAGE} --target-env=vulkan1.0 -O ${_inc_args} -o "${_spv}" "${_abs}"
        COMMAND ${QK_SPIRV_VAL} --target-env vulkan1.0 "${_spv}"
        COMMAND ${QK_SPIRV_CROSS} --msl --msl-version 20100 --rename-entry-point main main0 ${_short}
                --output "${_msl}" "${_spv}")
    endif()
    add_custom_command(OUTPUT "${_hdr}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_gen}/shaders"
      ${_compile}
      COMMAND ${CMAKE_COMMAND} -DNAME=${_name} -DSPV=${_spv} -DMSL=${_msl} -DOUT=${_hdr}
              -P "${PROJECT_SOURCE_DIR}/cmake/embed_shader.cmake"
      DEPENDS "${_abs}" ${_deps} "${PROJECT_SOURCE_DIR}/cmake/embed_shader.cmake"
      COMMENT "Shader ${_name}" VERBATIM)
    list(APPEND _headers "${_hdr}")
  endforeach()
  # One custom target per call, so that a target may embed several stages.
  get_property(_count TARGET ${target} PROPERTY QK_SHADER_SETS)
  if(NOT _count)
    set(_count 0)
  endif()
  math(EXPR _count "${_count} + 1")
  set_property(TARGET ${target} PROPERTY QK_SHADER_SETS ${_count})
  add_custom_target(${target}_shaders${_count} DEPENDS ${_headers})
  add_dependencies(${target} ${target}_shaders${_count})
  target_include_directories(${target} PRIVATE "${_gen}")
endfunction()
