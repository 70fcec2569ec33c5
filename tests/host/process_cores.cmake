# Included by CTest once test_host's tests are listed (test_host_TESTS).
#
# A process test runs copies of the program side by side (players, watchers),
# each taking about a core at sixty passes a second. CTest counts such a test
# as that many processors, so `ctest -j N` never runs more programs than N
# cores carry: a watcher that cannot run faster than its players never catches
# up, and a story's program that falls behind its clock reads pages too early.
# A count above -j runs the test alone.
foreach(_test IN LISTS test_host_TESTS)
  if(_test MATCHES "^Qk1(Watching|RoomWatching|HostileWatch|CraftedSnapshot|Rooms|RoomStories)\\.")
    set_tests_properties("${_test}" PROPERTIES PROCESSORS 3)
  elseif(_test MATCHES "^Qk1(Online|CodeMatch|AddressPlay|RoomPages)\\.")
    set_tests_properties("${_test}" PROPERTIES PROCESSORS 2)
  endif()
endforeach()
