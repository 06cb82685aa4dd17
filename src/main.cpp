// Process entry point.
#include <cstdio>

int main(int, char**) {
  std::fputs("栗舍: the window shell is not built yet\n", stderr);
  return 1;
}
