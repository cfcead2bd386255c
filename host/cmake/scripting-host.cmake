# The scripts native_call runs, compiled into the host, and morvo-scripting-host, which runs them here with
# the same command line as the Mac's: JavaScriptCore with an object model of Calendar, Mail and Notes over
# the desktop's calendar service, a Maildir inbox with sendmail, and a folder of notes.
pkg_check_modules(SCRIPTING_HOST REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1 libecal-2.0 gmime-3.0 gio-2.0)

set(MORVO_EMBED_TEXT ${CMAKE_CURRENT_SOURCE_DIR}/tools/scripting-host/embed_text.cmake)
# morvo_embed_text(OUTPUT HEADER NAMESPACE name=path...): OUTPUT defines one std::string_view per file.
function(morvo_embed_text output header namespace)
  set(depends ${MORVO_EMBED_TEXT})
  foreach(entry ${ARGN})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 1 path)
    list(APPEND depends ${path})
  endforeach()
  # A list would be split into separate arguments on its way to the script.
  string(JOIN "|" files ${ARGN})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DHEADER=${header} -DNAMESPACE=${namespace} -DFILES=${files}
      -P ${MORVO_EMBED_TEXT}
    DEPENDS ${depends} VERBATIM)
endfunction()

set(MORVO_NATIVE_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/src/native/scripts)
set(native_script_entries prelude=${MORVO_NATIVE_SCRIPTS}/prelude.js)
foreach(tool apple_calendar_list_events apple_calendar_create_event apple_mail_search apple_mail_send
    apple_notes_search apple_notes_create)
  list(APPEND native_script_entries ${tool}=${MORVO_NATIVE_SCRIPTS}/${tool}.js)
endforeach()
morvo_embed_text(${CMAKE_CURRENT_BINARY_DIR}/generated/native_scripts.cpp native/embedded_scripts.hpp
  morvo::native::embedded ${native_script_entries})
target_sources(morvo_core PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/native_scripts.cpp)

set(MORVO_SCRIPTING_HOST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools/scripting-host)
morvo_embed_text(${CMAKE_CURRENT_BINARY_DIR}/generated/object_model.cpp object_model.hpp
  morvo::scripting_host::embedded object_model=${MORVO_SCRIPTING_HOST_DIR}/object_model.js)
file(GLOB MORVO_SCRIPTING_HOST_SOURCES CONFIGURE_DEPENDS ${MORVO_SCRIPTING_HOST_DIR}/*.cpp)
add_executable(morvo-scripting-host ${MORVO_SCRIPTING_HOST_SOURCES}
  ${CMAKE_CURRENT_BINARY_DIR}/generated/object_model.cpp)
target_include_directories(morvo-scripting-host PRIVATE ${MORVO_SCRIPTING_HOST_DIR})
target_link_libraries(morvo-scripting-host PRIVATE PkgConfig::SCRIPTING_HOST nlohmann_json::nlohmann_json)
# The calendar library's headers use GLib types it has since deprecated.
target_compile_options(morvo-scripting-host PRIVATE -Wno-deprecated-declarations)
set_target_properties(morvo-scripting-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The object model and the six scripts over fake stores, in Node.
add_test(NAME scripting_host_object_model
  COMMAND node --test ${MORVO_SCRIPTING_HOST_DIR}/object_model.test.mjs)
set_tests_properties(scripting_host_object_model PROPERTIES LABELS unit ENVIRONMENT TZ=America/New_York)
