// Counts the heap requests of the calling thread, and the bytes it holds. The
// benchmark programs replace malloc and its relatives, so that requests made inside
// the loaded library are counted too, whatever the library allocates through.
#ifndef ORN_BENCH_ALLOC_COUNTER_H
#define ORN_BENCH_ALLOC_COUNTER_H

#include <cstdint>

// Heap requests (malloc, calloc, realloc, operator new) made by this thread so far.
uint64_t ThreadAllocCount();

// Bytes of the blocks that this thread's requests hold now (as malloc_usable_size
// counts them), blocks it freed that another thread allocated counted off too.
int64_t ThreadHeapBytes();
// The most ThreadHeapBytes has been since the last ResetThreadHeapPeak.
int64_t ThreadHeapPeak();
void ResetThreadHeapPeak();

#endif  // ORN_BENCH_ALLOC_COUNTER_H
