# The fuzz targets in the main build: the clang project beside this file is
# made in <build>/fuzz as one step of the build, and each target of
# targets.cmake runs as a CTest test for its seconds (run_fuzz.sh), from its
# seeds and its committed corpus. tools/fuzz.py runs them longer by hand.
find_program(QK_CLANG NAMES clang-14 clang REQUIRED)
find_program(QK_CLANGXX NAMES clang++-14 clang++ REQUIRED)
include(ExternalProject)
set(QK_FUZZ_DIR "${CMAKE_BINARY_DIR}/fuzz")
# It runs beside the main build's own jobs from the start: half the cores.
execute_process(COMMAND nproc OUTPUT_VARIABLE _cores OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _cores MATCHES "^[0-9]+$")
  set(_cores 2)
endif()
math(EXPR _jobs "(${_cores} + 1) / 2")
if(_jobs LESS 2)
  set(_jobs 2)
endif()
set(QK_FUZZ_JOBS ${_jobs} CACHE STRING "Jobs of the fuzz targets' build")
ExternalProject_Add(qk_fuzzers
  SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}"
  BINARY_DIR "${QK_FUZZ_DIR}"
  CMAKE_ARGS -DCMAKE_C_COMPILER=${QK_CLANG} -DCMAKE_CXX_COMPILER=${QK_CLANGXX}
             -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DQK_UNITY_BUILD=${QK_UNITY_BUILD} -DQK_UNITY_BATCH_SIZE=${QK_UNITY_BATCH_SIZE}
  BUILD_COMMAND ${CMAKE_COMMAND} --build "${QK_FUZZ_DIR}" -j ${QK_FUZZ_JOBS}
  INSTALL_COMMAND ""
  # Its own build decides what is out of date.
  BUILD_ALWAYS ON)

set(QK_TESTS_DIR "${PROJECT_SOURCE_DIR}/tests")
set(_fuzz_seconds 0)
function(qk_fuzzer program)
  cmake_parse_arguments(F "SEEDER" "TEST;SOURCE;SECONDS" "LIBS;DEFINES;SEED_SCRIPT;OPTIONS;ENVIRONMENT" ${ARGN})
  get_filename_component(_source_dir "${QK_TESTS_DIR}/${F_SOURCE}" DIRECTORY)
  add_test(NAME ${F_TEST}
           COMMAND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_fuzz.sh" "${QK_FUZZ_DIR}/${program}" ${F_SECONDS}
                   "${QK_FUZZ_DIR}/seeds/${program}" "${_source_dir}/corpus/${program}" ${F_OPTIONS})
  # The build of the targets and the seeds is not part of the run. No COST:
  # CTest would take it over the measured times (tests/test_costs.txt), and a
  # run's seeds and corpus often take longer than its seconds.
  math(EXPR _timeout "${F_SECONDS} * 3 + 60")
  set_tests_properties(${F_TEST} PROPERTIES TIMEOUT ${_timeout} LABELS fuzz ENVIRONMENT "${F_ENVIRONMENT}")
  math(EXPR _sum "${_fuzz_seconds} + ${F_SECONDS}")
  set(_fuzz_seconds ${_sum} PARENT_SCOPE)
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/targets.cmake")
if(_fuzz_seconds GREATER QK_FUZZ_BUDGET)
  message(FATAL_ERROR "the fuzz targets' seconds add up to ${_fuzz_seconds}, over the budget of "
                      "${QK_FUZZ_BUDGET} (tests/fuzz/targets.cmake)")
endif()

# A run that finds a fault fails and leaves the input in its log.
add_test(NAME fuzz.runner_reports_a_fault
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/check_runner.sh" "${QK_FUZZ_DIR}/crash_check")
set_tests_properties(fuzz.runner_reports_a_fault PROPERTIES TIMEOUT 120 LABELS fuzz)
