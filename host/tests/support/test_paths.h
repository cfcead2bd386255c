// Where a build's tests find the source tree, their helper programs and the stand-in's link origin. The
// values live in one small file compiled per build folder (test_paths.cpp), so every other test object is
// byte-for-byte the same in every clone and a compiler cache shares it between clones.
#pragma once

extern const char* const morvo_test_binary_dir;
extern const char* const morvo_test_source_root;
extern const char* const morvo_test_loopback_link_origin;

#define MORVO_TEST_BINARY_DIR morvo_test_binary_dir
#define MORVO_SOURCE_ROOT_FOR_TESTS morvo_test_source_root
#define MORVO_LOOPBACK_LINK_ORIGIN morvo_test_loopback_link_origin
