# The fuzz targets (targets.cmake) in the tests' own build: each is built with
# the build's compiler and flags around a main of its own (replay_main.cpp)
# and runs as a CTest test that gives it every seed and every input of its
# committed corpus once, under its bounds (replay_fuzz.sh). The sanitizer
# build replays them under AddressSanitizer and UBSan. Fuzzing for new inputs
# is libFuzzer's, run by hand: tools/fuzz.py builds the clang project beside
# this file for it.
set(QK_TESTS_DIR "${PROJECT_SOURCE_DIR}/tests")
find_program(QK_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QK_PYTHON3 python3 REQUIRED)
include("${CMAKE_CURRENT_LIST_DIR}/seeds.cmake")
add_library(qk_fuzz_replay STATIC "${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp")
set(QK_FUZZ_REPLAY_DIR "${CMAKE_CURRENT_BINARY_DIR}/fuzz")

# The libraries a target names (LIBS), as this build has them.
set(_fuzz_libs_core qk_board qk_media)
set(_fuzz_libs_net qk_net qk_http)
set(_fuzz_libs_netgame qk1net)
set(_fuzz_libs_online qk_online)

function(qk_fuzzer program)
  cmake_parse_arguments(F "SEEDER" "TEST;SOURCE;SECONDS" "LIBS;DEFINES;SEED_SCRIPT;OPTIONS;ENVIRONMENT" ${ARGN})
  set(_source "${QK_TESTS_DIR}/${F_SOURCE}")
  get_filename_component(_source_dir "${_source}" DIRECTORY)
  get_filename_component(_area_tests "${_source_dir}" DIRECTORY)
  add_executable(${program} "${_source}")
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QK_FUZZ_REPLAY_DIR}" UNITY_BUILD OFF)
  target_include_directories(${program} PRIVATE "${QK_TESTS_DIR}" "${_area_tests}")
  target_compile_definitions(${program} PRIVATE ${F_DEFINES})
  target_compile_options(${program} PRIVATE ${QK_TEST_OPTIMISE})
  set(_libs)
  foreach(_lib IN LISTS F_LIBS)
    list(APPEND _libs ${_fuzz_libs_${_lib}})
  endforeach()
  # The main comes from the archive, pulled in by the start-up code's call.
  target_link_libraries(${program} PRIVATE ${_libs} qk_fuzz_replay)
  if(QK_SANITIZE)
    target_link_libraries(${program} PRIVATE qk_keep_modules)
  endif()

  set(_seeds "${QK_FUZZ_REPLAY_DIR}/seeds/${program}")
  set(_how)
  if(F_SEEDER)
    set(_how SEEDER)
  elseif(F_SEED_SCRIPT)
    set(_how SEED_SCRIPT ${F_SEED_SCRIPT})
  endif()
  qk_fuzz_seeds(${program} "${_source}" "${_seeds}" ${_how})
  add_test(NAME ${F_TEST}
           COMMAND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/replay_fuzz.sh" "$<TARGET_FILE:${program}>" "${_seeds}"
                   "${_source_dir}/corpus/${program}" ${F_OPTIONS})
  set_tests_properties(${F_TEST} PROPERTIES LABELS fuzz ENVIRONMENT "${F_ENVIRONMENT}")
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/targets.cmake")

# A target that fails on one input, for the runner's own check.
add_executable(crash_check "${CMAKE_CURRENT_LIST_DIR}/crash_check.cpp")
set_target_properties(crash_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QK_FUZZ_REPLAY_DIR}")
target_link_libraries(crash_check PRIVATE qk_fuzz_replay)
add_test(NAME fuzz.runner_reports_a_fault
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/check_runner.sh" "${CMAKE_CURRENT_LIST_DIR}/replay_fuzz.sh"
                 "$<TARGET_FILE:crash_check>")
set_tests_properties(fuzz.runner_reports_a_fault PROPERTIES TIMEOUT 120 LABELS fuzz)
