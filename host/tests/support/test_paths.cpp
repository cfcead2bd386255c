/*
 * Turns the build's three macro values into constants that the tests link against.
 */
#include "test_paths.h"

extern const char* const morvo_test_binary_dir = MORVO_TEST_BINARY_DIR_VALUE;
extern const char* const morvo_test_source_root = MORVO_SOURCE_ROOT_VALUE;
extern const char* const morvo_test_loopback_link_origin = MORVO_LOOPBACK_LINK_ORIGIN_VALUE;
