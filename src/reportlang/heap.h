// The value heap: a region allocator of fixed-size blocks with a stack of
// marks. Temporary values of a statement come from the run's current heap and
// are freed together by releasing back to the mark made before the statement.
#ifndef TP_REPORTLANG_HEAP_H_
#define TP_REPORTLANG_HEAP_H_

#include <cstddef>

namespace tp::rsl {

struct HeapBlock {
  char* data;       // block size + 8 bytes from the framework heap
  HeapBlock* next;  // following block, or null
};

struct HeapMark {
  HeapBlock* block;  // current block when the mark was made
  char* end;         // end address then
  HeapMark* prev;    // previous mark
};

struct Heap {
  HeapBlock* first;
  HeapBlock* current;
  size_t block_size;  // a multiple of 8; only ever grows
  char* next_free;
  char* end;  // last usable byte of the current block
  HeapMark* marks;
};

// A new heap whose block size is `block_size` rounded up to a multiple of 8,
// with one block allocated and no marks.
Heap* heap_new(size_t block_size);
// Frees every block and the heap record. Null is ignored.
void heap_free(Heap* heap);
// An 8-byte aligned area of `length` bytes (not cleared).
void* heap_alloc(Heap* heap, size_t length);
// heap_alloc of count x size bytes, cleared.
void* heap_calloc(Heap* heap, size_t count, size_t size);
// A copy of `text` on the heap; null gives null.
char* heap_strsave(Heap* heap, const char* text);
// Pushes a new mark and returns it.
HeapMark* heap_mark(Heap* heap);
// Releases back to `mark`: pops marks until `mark` is the most recent, then
// pops it too. Blocks added after the mark's block are freed.
void heap_release(Heap* heap, HeapMark* mark);
// Makes a heap of block size 1024 the thread's current value heap (freeing a
// previous one) and returns it.
Heap* heap_run_init();
// The thread's current value heap (null before heap_run_init).
Heap* heap_current();
// Forwarders on the current heap.
void* rval_alloc(size_t length);
void* rval_calloc(size_t count, size_t size);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_HEAP_H_
