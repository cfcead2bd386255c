# The application executable, the build step that generates its packaged context, and the headless
# dispatcher used by page tests.

target_link_libraries(morvo_core PUBLIC PkgConfig::BROTLI)

# morvo-dispatch: the same dispatcher as the window, speaking JSON lines on stdin/stdout.
add_executable(morvo-dispatch ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/headless/morvo_dispatch.cpp)
target_link_libraries(morvo-dispatch PRIVATE morvo_core)
set_target_properties(morvo-dispatch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The packaged context: host/config, the page's scripts of the bridge and the built page, as C++.
add_executable(morvo-context-gen ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/codegen/context_gen.cpp)
target_link_libraries(morvo-context-gen PRIVATE PkgConfig::BROTLI nlohmann_json::nlohmann_json)

set(MORVO_CONFIG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/config)
set(MORVO_SCRIPTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/scripts)
file(GLOB_RECURSE MORVO_CONFIG_FILES CONFIGURE_DEPENDS ${MORVO_CONFIG_DIR}/*)
file(GLOB MORVO_SCRIPT_FILES CONFIGURE_DEPENDS ${MORVO_SCRIPTS_DIR}/*.js)
file(GLOB_RECURSE MORVO_DIST_FILES CONFIGURE_DEPENDS ${MORVO_WEB_DIST}/*)
set(MORVO_GENERATED_CONTEXT ${CMAKE_BINARY_DIR}/generated/context_data.cpp)
add_custom_command(
  OUTPUT ${MORVO_GENERATED_CONTEXT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND morvo-context-gen ${MORVO_CONFIG_DIR} ${MORVO_WEB_DIST} ${MORVO_SCRIPTS_DIR} ${MORVO_GENERATED_CONTEXT}
          "${MORVO_HOOKED_LINK_ORIGIN}"
  DEPENDS morvo-context-gen ${MORVO_CONFIG_FILES} ${MORVO_SCRIPT_FILES} ${MORVO_DIST_FILES}
  COMMENT "Generating the packaged context from host/config and the built page"
  VERBATIM)

file(GLOB_RECURSE MORVO_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/*.cpp src/plugins/*.cpp)
list(FILTER MORVO_SHELL_SOURCES EXCLUDE REGEX "/src/shell/(headless|codegen|links|downloads)/")
# The plugins' window-free parts are in morvo_core, which the headless dispatcher shares.
list(FILTER MORVO_SHELL_SOURCES EXCLUDE REGEX "/src/plugins/(later|sql)/")
# The test scripts' channel into the window and what it drives (real input, first frames, a fixed memory)
# exist only in a build with the test hooks: a release program holds none of it.
if(NOT MORVO_TEST_HOOKS)
  list(FILTER MORVO_SHELL_SOURCES EXCLUDE REGEX "/src/shell/testing/")
endif()
add_executable(morvo-ai-desktop ${MORVO_SHELL_SOURCES} ${MORVO_GENERATED_CONTEXT})
target_link_libraries(morvo-ai-desktop PRIVATE morvo_core PkgConfig::WEBKIT)
set_target_properties(morvo-ai-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(MORVO_DEV_SERVER)
  target_compile_definitions(morvo-ai-desktop PRIVATE MORVO_DEV_SERVER_URL="http://localhost:1420/")
endif()

# Code of ours that WebKit loads into the page's process, from a folder beside the program.
pkg_check_modules(WEB_PROCESS REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(morvo-page-process MODULE ${CMAKE_CURRENT_SOURCE_DIR}/src/web_process/page_process.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/freed_memory.cpp)
target_include_directories(morvo-page-process PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(morvo-page-process PRIVATE PkgConfig::WEB_PROCESS ${CMAKE_DL_LIBS})
set_target_properties(morvo-page-process PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-process)
add_dependencies(morvo-ai-desktop morvo-page-process)

# The peer of the start-up and round-trip benchmarks (bench/startup.mjs): a bare WebKitGTK window.
add_executable(morvo-bench-peer ${CMAKE_CURRENT_SOURCE_DIR}/../bench/peer/minimal_webview.c)
target_link_libraries(morvo-bench-peer PRIVATE PkgConfig::WEBKIT)
set_target_properties(morvo-bench-peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
