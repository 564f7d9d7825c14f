// malloc, calloc and realloc of the program, forwarding to glibc's own allocator.
// A shared library resolves these names to the program first, so its requests
// (operator new included, which libstdc++ builds on malloc) pass through here.
#include "AllocCounter.h"

#include <malloc.h>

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
thread_local int64_t t_nBytes = 0;
thread_local int64_t t_nPeak = 0;

void Held(void* pBlock)
{
    if (!pBlock)
        return;
    t_nBytes += static_cast<int64_t>(malloc_usable_size(pBlock));
    if (t_nBytes > t_nPeak)
        t_nPeak = t_nBytes;
}

void Released(void* pBlock)
{
    if (pBlock)
        t_nBytes -= static_cast<int64_t>(malloc_usable_size(pBlock));
}

}  // namespace

uint64_t ThreadAllocCount()
{
    return t_nAllocs;
}

int64_t ThreadHeapBytes()
{
    return t_nBytes;
}

int64_t ThreadHeapPeak()
{
    return t_nPeak;
}

void ResetThreadHeapPeak()
{
    t_nPeak = t_nBytes;
}

extern "C" {

void* malloc(size_t nSize)
{
    ++t_nAllocs;
    void* p = __libc_malloc(nSize);
    Held(p);
    return p;
}

void* calloc(size_t nCount, size_t nSize)
{
    ++t_nAllocs;
    void* p = __libc_calloc(nCount, nSize);
    Held(p);
    return p;
}

void* realloc(void* pBlock, size_t nSize)
{
    ++t_nAllocs;
    // The block may move; what it held before is counted off first.
    const int64_t nBefore = pBlock ? static_cast<int64_t>(malloc_usable_size(pBlock)) : 0;
    void* p = __libc_realloc(pBlock, nSize);
    if (p || nSize == 0) {
        t_nBytes -= nBefore;
        Held(p);
    }
    return p;
}

void free(void* pBlock)
{
    Released(pBlock);
    __libc_free(pBlock);
}

}  // extern "C"
