# qk_fuzz_seeds(<program> <source> <folder> [SEEDER] [SEED_SCRIPT <file under tests/> [args...]]):
# a fuzz target's seeds written into <folder> at build time, afresh whenever
# what writes them changes (see targets.cmake): by the target itself for a
# SEEDER (fuzz/seed_mode.h: no second build of it), else by a Python script.
# Shared by the tests' own build, which replays them, and the libFuzzer build.
# Needs QK_TESTS_DIR and QK_PYTHON3.
function(qk_fuzz_seeds program source seeds)
  cmake_parse_arguments(F "SEEDER" "" "SEED_SCRIPT" ${ARGN})
  get_filename_component(_source_dir "${source}" DIRECTORY)
  get_filename_component(_area_tests "${_source_dir}" DIRECTORY)
  if(F_SEEDER)
    set(_writer $<TARGET_FILE:${program}> "-qk_write_seeds=${seeds}")
    set(_depends ${program})
  elseif(F_SEED_SCRIPT)
    list(POP_FRONT F_SEED_SCRIPT _script)
    set(_writer "${QK_PYTHON3}" "${QK_TESTS_DIR}/${_script}" ${F_SEED_SCRIPT} "${seeds}")
    file(GLOB _depends "${QK_TESTS_DIR}/${_script}" "${_source_dir}/*.py" "${_area_tests}/*.py")
  else()
    file(MAKE_DIRECTORY "${seeds}")
    return()
  endif()
  add_custom_command(OUTPUT "${seeds}.stamp"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${seeds}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${seeds}"
    COMMAND ${_writer}
    COMMAND ${CMAKE_COMMAND} -E touch "${seeds}.stamp"
    DEPENDS ${_depends} VERBATIM)
  add_custom_target(${program}_seeds ALL DEPENDS "${seeds}.stamp")
endfunction()
