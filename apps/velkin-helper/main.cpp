#include "helper/run.h"

int main(int argc, char** argv) { return velkin_helper::main(argc, argv); }
