# The speech layer's libraries: libpulse for audio, pocketsphinx (and its en-US model) for on-device
# recognition, libsamplerate to bring the microphone to the decoder's 16 kHz, espeak-ng for voices.
pkg_check_modules(SPEECH REQUIRED IMPORTED_TARGET libpulse libpulse-simple samplerate espeak-ng)
# Debian's sphinxbase.pc names an include folder the package does not ship, which an imported target
# refuses; only the folders that exist are used.
pkg_check_modules(SPHINX REQUIRED pocketsphinx sphinxbase)
set(MORVO_SPHINX_INCLUDES "")
foreach(dir ${SPHINX_INCLUDE_DIRS})
  if(EXISTS ${dir})
    list(APPEND MORVO_SPHINX_INCLUDES ${dir})
  endif()
endforeach()
pkg_get_variable(MORVO_POCKETSPHINX_MODELDIR pocketsphinx modeldir)
target_include_directories(morvo_core PRIVATE ${MORVO_SPHINX_INCLUDES})
target_link_libraries(morvo_core PUBLIC PkgConfig::SPEECH ${SPHINX_LINK_LIBRARIES})
target_compile_definitions(morvo_core PRIVATE MORVO_POCKETSPHINX_MODELDIR="${MORVO_POCKETSPHINX_MODELDIR}")

# The benchmarks against pocketsphinx_continuous and espeak-ng (bench/speech-recognition, bench/speech-synthesis).
add_executable(morvo-speech-bench ${CMAKE_CURRENT_SOURCE_DIR}/../bench/speech_bench.cpp)
target_link_libraries(morvo-speech-bench PRIVATE morvo_core)
set_target_properties(morvo-speech-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
