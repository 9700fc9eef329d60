#include <cstdio>

int main() {
  std::puts("usage: velkin [notes|folders|main|views|boards|open|rename|roots|status|help|agent|mcp] ...");
  return 0;
}
