// Counts the heap requests of the calling thread. The benchmark programs replace
// malloc and its relatives, so that requests made inside the loaded library are
// counted too, whatever the library allocates through.
#ifndef ORN_BENCH_ALLOC_COUNTER_H
#define ORN_BENCH_ALLOC_COUNTER_H

#include <cstdint>

// Heap requests (malloc, calloc, realloc, operator new) made by this thread so far.
uint64_t ThreadAllocCount();

#endif  // ORN_BENCH_ALLOC_COUNTER_H
