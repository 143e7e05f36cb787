/*
 * Hands the command line to RunDesktopProgram and returns its result as the process's exit status.
 */
#include "app/DesktopMain.h"

int main(int argc, char** argv) { return RunDesktopProgram(argc, argv); }
