# Included by CTest once test_online_menus's tests are listed (test_online_menus_TESTS).
#
# The clipboard is the X display's, and every test but the process tests (which
# start displays of their own) shares one: a test that puts its text there can
# have it replaced by another's before it pastes. The suites that set or read
# the clipboard take turns.
foreach(_test IN LISTS test_online_menus_TESTS)
  if(_test MATCHES "^(EntryEvents|NamePages|CodePage|Room2Page|OnlinePage|AddressPages)\\.")
    set_tests_properties("${_test}" PROPERTIES RESOURCE_LOCK x11_clipboard)
  endif()
endforeach()
