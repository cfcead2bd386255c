/*
 * Passes the arguments to run, whose result becomes the exit status.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return morvo::run(argc, argv); }
