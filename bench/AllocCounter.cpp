// malloc, calloc and realloc of the program, forwarding to glibc's own allocator.
// A shared library resolves these names to the program first, so its requests
// (operator new included, which libstdc++ builds on malloc) pass through here.
#include "AllocCounter.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t nSize);
void* __libc_calloc(size_t nCount, size_t nSize);
void* __libc_realloc(void* pBlock, size_t nSize);
void __libc_free(void* pBlock);
}

namespace {

// Static TLS of the program: reading it never allocates, so malloc may use it.
thread_local uint64_t t_nAllocs = 0;

}  // namespace

uint64_t ThreadAllocCount()
{
    return t_nAllocs;
}

extern "C" {

void* malloc(size_t nSize)
{
    ++t_nAllocs;
    return __libc_malloc(nSize);
}

void* calloc(size_t nCount, size_t nSize)
{
    ++t_nAllocs;
    return __libc_calloc(nCount, nSize);
}

void* realloc(void* pBlock, size_t nSize)
{
    ++t_nAllocs;
    return __libc_realloc(pBlock, nSize);
}

void free(void* pBlock)
{
    __libc_free(pBlock);
}

}  // extern "C"
