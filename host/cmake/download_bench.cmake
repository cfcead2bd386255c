# The model download benchmark (bench/download runs it).
add_executable(morvo-download-bench ${CMAKE_CURRENT_SOURCE_DIR}/../bench/download_bench.cpp)
target_include_directories(morvo-download-bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures)
target_link_libraries(morvo-download-bench PRIVATE morvo_core)
set_target_properties(morvo-download-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/../bench/download_bench.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS MORVO_SOURCE_ROOT="${CMAKE_CURRENT_SOURCE_DIR}/..")
