# The native peer of the sync record benchmark (bench/sync-crypto runs it): the same record on libsodium.
add_executable(morvo-sync-crypto-peer ${CMAKE_CURRENT_SOURCE_DIR}/../bench/peer/sync_record.c)
target_link_libraries(morvo-sync-crypto-peer PRIVATE PkgConfig::SODIUM)
set_target_properties(morvo-sync-crypto-peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
