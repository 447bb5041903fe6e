#include <cstdio>

int main() {
  std::fprintf(stderr, "tallyport-admin: not built yet\n");
  return 2;
}
