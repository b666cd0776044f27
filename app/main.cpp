/*
 * Hands the command-line arguments to ProgramEntry and returns its result as the exit status.
 */
#include "app/ProgramEntry.h"

int main(int argc, char** argv) { return cantiva::ProgramEntry(argc, argv); }
