// vela_host: the example host. For now it only starts and stops.
#include <cstdio>

int main() {
  std::puts("vela host");
  return 0;
}
