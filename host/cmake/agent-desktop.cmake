# agent-desktop, our desktop agent on the accessibility bus (AT-SPI), built next to the host where
# scripts/dev-root links it into the agent-tools folder that find_binary searches.
pkg_check_modules(AGENT_DESKTOP REQUIRED IMPORTED_TARGET atspi-2 gio-unix-2.0 x11 xtst)

set(MORVO_AGENT_DESKTOP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools/agent-desktop)
file(GLOB MORVO_AGENT_DESKTOP_SOURCES CONFIGURE_DEPENDS ${MORVO_AGENT_DESKTOP_DIR}/*.cpp)
list(REMOVE_ITEM MORVO_AGENT_DESKTOP_SOURCES ${MORVO_AGENT_DESKTOP_DIR}/main.cpp)
add_library(agent_desktop_parts STATIC ${MORVO_AGENT_DESKTOP_SOURCES})
target_include_directories(agent_desktop_parts PUBLIC ${MORVO_AGENT_DESKTOP_DIR})
target_link_libraries(agent_desktop_parts PUBLIC PkgConfig::AGENT_DESKTOP nlohmann_json::nlohmann_json)

add_executable(agent-desktop ${MORVO_AGENT_DESKTOP_DIR}/main.cpp)
target_link_libraries(agent-desktop PRIVATE agent_desktop_parts)
set_target_properties(agent-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
