# Included by CTest once test_host's tests are listed (test_host_TESTS).
#
# A process test runs copies of the program side by side (players, watchers).
# CTest counts such a test as one processor a program, so `ctest -j N` never
# runs more programs than N slots: a watcher that cannot run faster than its
# players never catches up, and a story's program that falls behind its clock
# reads pages too early. In the optimised build a program at sixty passes a
# second takes about a quarter of a core, and build-and-test.sh gives CTest
# two slots a core; in the sanitizer builds a program takes a whole core, and
# a slot is a core. A count above -j runs the test alone.
foreach(_test IN LISTS test_host_TESTS)
  if(_test MATCHES "^Qk1(Watching|RoomWatching|HostileWatch|CraftedSnapshot|Rooms|RoomStories)\\.")
    set_tests_properties("${_test}" PROPERTIES PROCESSORS 3)
  elseif(_test MATCHES "^Qk1(Online|CodeMatch|AddressPlay|RoomPages)\\.")
    set_tests_properties("${_test}" PROPERTIES PROCESSORS 2)
  endif()
endforeach()
