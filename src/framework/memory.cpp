/*
 * Wraps the C heap so that a failed allocation ends in aborterr instead of returning null.
 */
#include "framework/memory.h"

#include <cstdlib>
#include <cstring>

#include "framework/messages.h"
#include "framework/program.h"

namespace fw {

namespace {

[[noreturn]] void out_of_memory(const char* operation) {
  aborterr(fmsg("out_of_memory", operation, nullptr));
}

}  // namespace

void* dy_alloc(size_t size) {
  // malloc(0) may return null, which would look like exhausted memory, so one byte is requested.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) out_of_memory("dy_alloc");
  return block;
}

void* dy_calloc(size_t count, size_t size) {
  if (count == 0 || size == 0) {
    count = 1;
    size = 1;
  }
  void* block = std::calloc(count, size);
  if (!block) out_of_memory("dy_calloc");
  return block;
}

char* dy_strsave(const char* text) {
  if (!text) text = "";
  // Counts the closing NUL, so memcpy copies it too.
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (!copy) out_of_memory("dy_strsave");
  std::memcpy(copy, text, n);
  return copy;
}

void dy_free(void* block) { std::free(block); }

}  // namespace fw
