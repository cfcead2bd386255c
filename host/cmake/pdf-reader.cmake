# The PDF reader that pdf_text runs as a child: poppler behind a stdin/stdout contract, next to the host.
add_library(pdf_reader_rules STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/pdf-reader/pdf_text_rules.cpp)
target_include_directories(pdf_reader_rules PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/pdf-reader)

add_executable(morvo-pdf-reader ${CMAKE_CURRENT_SOURCE_DIR}/tools/pdf-reader/main.cpp)
target_link_libraries(morvo-pdf-reader PRIVATE pdf_reader_rules PkgConfig::POPPLER)
set_target_properties(morvo-pdf-reader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The benchmark against pdftotext (bench/pdf runs it); it finds the reader next to itself.
add_executable(morvo-pdf-bench ${CMAKE_CURRENT_SOURCE_DIR}/../bench/pdf_text_bench.cpp)
target_include_directories(morvo-pdf-bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../bench)
target_link_libraries(morvo-pdf-bench PRIVATE morvo_core)
set_target_properties(morvo-pdf-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
