// Placeholder entry until the program table lands.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "tallyport: no programs yet\n");
  return 2;
}
