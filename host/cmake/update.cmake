# The updater unpacks releases with libarchive.
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(morvo_core PUBLIC PkgConfig::ARCHIVE)
