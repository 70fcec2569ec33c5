# Runs Musashi's generator quietly (it prints a banner on success):
#   cmake -DGENERATOR=... -DOUT=... -DINPUT=... -P musashi_generate.cmake
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${GENERATOR}" "${OUT}" "${INPUT}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "m68kmake failed (${result}):\n${output}")
endif()
