# The desktop agent's tests: its parts alone, and the agent driven through the host's desktop command against
# a GTK fixture app. The latter runs on a session bus, display and runtime folder of its own, so that its apps,
# keys and accessibility switch meet no other test's.
# A build of the application alone (scripts/build --app, BUILD_TESTING off) goes without the test libraries.
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  return()
endif()
find_package(GTest REQUIRED)
include(GoogleTest)
pkg_check_modules(DESKTOP_FIXTURE REQUIRED IMPORTED_TARGET gtk+-3.0)
set(MORVO_DESKTOP_TESTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/desktop)

add_executable(desktop_fixture ${MORVO_DESKTOP_TESTS_DIR}/desktop_fixture.cpp)
target_link_libraries(desktop_fixture PRIVATE PkgConfig::DESKTOP_FIXTURE)

add_executable(agent_desktop_parts_test ${MORVO_DESKTOP_TESTS_DIR}/agent_desktop_parts_test.cpp)
target_link_libraries(agent_desktop_parts_test PRIVATE agent_desktop_parts GTest::gtest_main)
gtest_discover_tests(agent_desktop_parts_test PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)

add_executable(agent_desktop_test ${MORVO_DESKTOP_TESTS_DIR}/agent_desktop_test.cpp)
target_include_directories(agent_desktop_test PRIVATE ${MORVO_DESKTOP_TESTS_DIR})
target_link_libraries(agent_desktop_test PRIVATE morvo_core PkgConfig::AGENT_DESKTOP GTest::gtest_main)
add_dependencies(agent_desktop_test agent-desktop desktop_fixture)
target_compile_definitions(agent_desktop_test PRIVATE MORVO_AGENT_DESKTOP="$<TARGET_FILE:agent-desktop>"
  MORVO_DESKTOP_FIXTURE="$<TARGET_FILE:desktop_fixture>")
add_test(NAME agent_desktop COMMAND ${MORVO_DESKTOP_TESTS_DIR}/in-private-session $<TARGET_FILE:agent_desktop_test>)
set_tests_properties(agent_desktop PROPERTIES LABELS window TIMEOUT 600)
