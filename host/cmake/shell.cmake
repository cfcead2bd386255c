# The application executable and the headless dispatcher used by page tests.

# morvo-dispatch: the same dispatcher as the window, speaking JSON lines on stdin/stdout.
add_executable(morvo-dispatch ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/headless/morvo_dispatch.cpp)
target_link_libraries(morvo-dispatch PRIVATE morvo_core)
set_target_properties(morvo-dispatch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
