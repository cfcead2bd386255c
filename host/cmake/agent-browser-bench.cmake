# The browser agent benchmark (bench/agent-browser runs it): snapshots through agent_browser_call beside a
# shell loop of the same program.
add_executable(morvo-agent-browser-bench ${CMAKE_CURRENT_SOURCE_DIR}/../bench/agent-browser-bench.cpp)
target_link_libraries(morvo-agent-browser-bench PRIVATE morvo_core)
set_target_properties(morvo-agent-browser-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
