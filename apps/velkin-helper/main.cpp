#include <cstdio>

int main() {
  std::puts("usage: velkin-helper [--port N] [--origin URL]... [--print-code] [--reset-token] [--vault DIR]");
  return 0;
}
