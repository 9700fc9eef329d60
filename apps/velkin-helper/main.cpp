/*
 * Passes the command line to helper::main, whose result becomes the exit status.
 */
#include "helper/run.h"

int main(int argc, char** argv) { return helper::main(argc, argv); }
