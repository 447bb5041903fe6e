/*
 * Hands out memory from a chain of blocks by moving one pointer forward, and takes it back in
 * bulk. Marks are records in the heap itself, linked as a stack: popping one rewinds the pointer
 * to the mark's own address and frees the blocks behind it. Whatever was allocated after a mark
 * therefore dies with it, along with the marks made later. One heap per thread serves the rval
 * functions, which make it on first use.
 */
#include "reportlang/heap.h"

#include <cstdint>
#include <cstring>

#include "framework/memory.h"

namespace tp::rsl {

namespace {

thread_local Heap* t_current = nullptr;

// 13 gives 16, while 16 stays 16.
size_t round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

HeapBlock* block_new(size_t size) {
  auto* node = static_cast<HeapBlock*>(fw::dy_calloc(1, sizeof(HeapBlock)));
  // The 8 extra bytes make up for what block_start may skip to reach an aligned address.
  node->data = static_cast<char*>(fw::dy_alloc(size + 8));
  node->next = nullptr;
  return node;
}

// The first 8-byte aligned address at or after the block's start.
char* block_start(HeapBlock* block) {
  auto p = reinterpret_cast<uintptr_t>(block->data);
  return reinterpret_cast<char*>(round8(p));
}

void free_after(HeapBlock* block) {
  HeapBlock* b = block->next;
  while (b) {
    HeapBlock* next = b->next;
    fw::dy_free(b->data);
    fw::dy_free(b);
    b = next;
  }
  block->next = nullptr;
}

void pop_mark(Heap* heap) {
  HeapMark* m = heap->marks;
  if (!m) return;
  heap->current = m->block;
  heap->end = m->end;
  // The mark's own bytes become free too. It lies in m->block, which free_after keeps, so its
  // fields can still be read here.
  heap->next_free = reinterpret_cast<char*>(m);
  heap->marks = m->prev;
  free_after(m->block);
}

}  // namespace

Heap* heap_new(size_t block_size) {
  auto* heap = static_cast<Heap*>(fw::dy_calloc(1, sizeof(Heap)));
  heap->block_size = round8(block_size == 0 ? 8 : block_size);
  heap->first = heap->current = block_new(heap->block_size);
  heap->next_free = block_start(heap->current);
  heap->end = heap->next_free + heap->block_size - 1;
  return heap;
}

void heap_free(Heap* heap) {
  if (!heap) return;
  HeapBlock* b = heap->first;
  while (b) {
    HeapBlock* next = b->next;
    fw::dy_free(b->data);
    fw::dy_free(b);
    b = next;
  }
  // Otherwise a later rval_alloc on this thread would use the freed heap.
  if (t_current == heap) t_current = nullptr;
  fw::dy_free(heap);
}

void* heap_alloc(Heap* heap, size_t length) {
  char* p = reinterpret_cast<char*>(round8(reinterpret_cast<uintptr_t>(heap->next_free)));
  if (p + length > heap->end + 1) {
    // With 1024-byte blocks a request for 2000 gives round8(2012), so this block and later ones
    // have 2016 bytes.
    if (length > heap->block_size) heap->block_size = round8(length + 12);
    HeapBlock* node = block_new(heap->block_size);
    // Blocks after the current one belong to released marks only; a new block
    // replaces them.
    free_after(heap->current);
    heap->current->next = node;
    heap->current = node;
    p = block_start(node);
    heap->end = p + heap->block_size - 1;
  }
  heap->next_free = p + length;
  return p;
}

void* heap_calloc(Heap* heap, size_t count, size_t size) {
  void* p = heap_alloc(heap, count * size);
  std::memset(p, 0, count * size);
  return p;
}

char* heap_strsave(Heap* heap, const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(heap_alloc(heap, n));
  std::memcpy(p, text, n);
  return p;
}

HeapMark* heap_mark(Heap* heap) {
  HeapBlock* block = heap->current;
  char* end = heap->end;
  auto* m = static_cast<HeapMark*>(heap_calloc(heap, 1, sizeof(HeapMark)));
  // The mark may have opened a new block; it still returns to the state
  // before it, so the mark's own address is where allocation restarts.
  if (heap->current != block) {
    m->block = heap->current;
    // The end is saved because block_size may grow later, so it could not be worked out again from
    // the block.
    m->end = heap->end;
  } else {
    m->block = block;
    m->end = end;
  }
  m->prev = heap->marks;
  heap->marks = m;
  return m;
}

void heap_release(Heap* heap, HeapMark* mark) {
  if (!mark) return;
  while (heap->marks && heap->marks != mark) pop_mark(heap);
  if (heap->marks == mark) pop_mark(heap);
}

Heap* heap_run_init() {
  if (t_current) heap_free(t_current);
  t_current = heap_new(1024);
  return t_current;
}

Heap* heap_current() { return t_current; }

void* rval_alloc(size_t length) {
  if (!t_current) heap_run_init();
  return heap_alloc(t_current, length);
}

void* rval_calloc(size_t count, size_t size) {
  if (!t_current) heap_run_init();
  return heap_calloc(t_current, count, size);
}

}  // namespace tp::rsl
