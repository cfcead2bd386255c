#pragma once
#include "dispatch/context.hpp"

namespace morvo {

// Generated at build time from host/config and the built page.
namespace generated {
ContextSources context_sources();
}

// Builds the application and runs it; returns the process status (101 when it could not start).
int run(int argc, char** argv);

}  // namespace morvo
