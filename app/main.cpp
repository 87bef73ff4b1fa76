#include "app/ui/startup.h"

int main(int argc, char** argv) { return orvel::run_studio(argc, argv); }
