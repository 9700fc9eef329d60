#include "desktop/desktop_run.h"
#include "shell/process_entry.h"

int main(int argc, char** argv) { return shell::process_main(argc, argv, desktop::run); }
