# Included by CTest once test_host's tests are listed (test_host_TESTS).
#
# A process test runs copies of the program side by side (players, watchers).
# CTest counts such a test as one processor a program, so `ctest -j N` never
# runs more programs than N slots: a watcher that cannot run faster than its
# players never catches up, and a story's program that falls behind its clock
# reads pages too early. In the optimised build a program at sixty passes a
# second takes under half a core (it waits for its passes' time), and
# build-and-test.sh gives CTest two slots a core; in the sanitizer builds a
# program takes a whole core, and a slot is a core. A count above -j runs the
# test alone.
#
# CTest starts tests in the order of their costs, but fills free slots with any
# test that fits: a test counted as three slots waits until three are free at
# once, which among short tests happens only when they have all run. The wide
# tests then ran one after another at the end beside idle slots. Their cost
# puts them first, the widest first and each width longest first, so that the
# slots a test gives back go whole to the next one of the same width and the
# short tests fill the rest of the machine meanwhile. COST is read before the
# times of earlier runs (tests/test_costs.txt, the build's CTestCostData.txt),
# which then order only the other tests.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../test_costs.txt" _times)
foreach(_test IN LISTS test_host_TESTS)
  if(_test MATCHES "^Qk1(Watching|RoomWatching|HostileWatch|CraftedSnapshot|Rooms|RoomStories)\\.")
    set(_slots 3)
  elseif(_test MATCHES "^Qk1(Online|CodeMatch|AddressPlay|RoomPages)\\.")
    set(_slots 2)
  else()
    continue()
  endif()
  # Its committed time in whole seconds; a test not there yet counts as 30 s.
  set(_seconds 30)
  foreach(_line IN LISTS _times)
    if(_line MATCHES "^${_test} [0-9]+ ([0-9]+)")
      set(_seconds "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  math(EXPR _cost "10000 * (${_slots} - 1) + ${_seconds}")
  set_tests_properties("${_test}" PROPERTIES PROCESSORS ${_slots} COST ${_cost})
endforeach()
