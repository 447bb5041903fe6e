// The framework heap: checked allocation for code that keeps raw blocks
// (keyed lists, report-language values, row copies). A block that cannot be
// had ends the program through aborterr with the message "out_of_memory"
// naming the operation, so callers never see a null block.
#ifndef TP_FRAMEWORK_MEMORY_H_
#define TP_FRAMEWORK_MEMORY_H_

#include <cstddef>
#include <memory>

namespace fw {

// A block of `size` uninitialised bytes (a zero size still gives a distinct
// block). Free with dy_free. Ends the program ("out_of_memory", "dy_alloc")
// when the block cannot be had.
void* dy_alloc(size_t size);

// A block of `count` x `size` zeroed bytes. Free with dy_free. Ends the
// program ("out_of_memory", "dy_calloc") when the block cannot be had or the
// product overflows.
void* dy_calloc(size_t count, size_t size);

// A heap copy of `text` (an empty text for null). Free with dy_free. Ends the
// program ("out_of_memory", "dy_strsave") when the copy cannot be had.
char* dy_strsave(const char* text);

// Frees a block from dy_alloc, dy_calloc or dy_strsave; null is ignored.
void dy_free(void* block);

// Owner of a framework heap block, for RAII use: DyPtr<char> p(dy_strsave(s)).
struct DyFree {
  void operator()(void* block) const { dy_free(block); }
};
template <typename T>
using DyPtr = std::unique_ptr<T, DyFree>;

}  // namespace fw

#endif  // TP_FRAMEWORK_MEMORY_H_
