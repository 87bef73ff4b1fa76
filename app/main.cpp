/*
 * Hands the command line to run_studio and returns its result.
 */
#include "app/ui/window/startup.h"

int main(int argc, char** argv) { return orvel::run_studio(argc, argv); }
