# The native peer of the SQL plugin benchmark (bench/sql runs it): the same upserts in a C loop.
add_executable(morvo-sql-peer ${CMAKE_CURRENT_SOURCE_DIR}/../bench/peer/sql_upserts.c)
target_link_libraries(morvo-sql-peer PRIVATE PkgConfig::SQLITE)
set_target_properties(morvo-sql-peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
