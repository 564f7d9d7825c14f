// winpthreads' pthread_once, which the C++ run-time's set-up calls (its locales
// and streams), takes a TLS index of the process for its thread records the first
// time it runs in a module, and never gives it back: each load of the DLL took one
// more, and after some 1,080 loads TlsAlloc fails and winpthreads aborts the
// process. The DLL's calls of it come here instead (-Wl,--wrap=pthread_once): a
// once over the same word that needs no thread record.
#include "OrnPlatform.h"

#include <pthread.h>

namespace {

// The states of a once word, PTHREAD_ONCE_INIT first.
constexpr LONG ONCE_NOT_RUN = 0;
constexpr LONG ONCE_RUNNING = 1;
constexpr LONG ONCE_DONE = 2;

}  // namespace

extern "C" int __wrap_pthread_once(pthread_once_t* pOnce, void (*pfnInit)(void))
{
    volatile LONG* pState = reinterpret_cast<volatile LONG*>(pOnce);
    for (;;) {
        if (__atomic_load_n(pState, __ATOMIC_ACQUIRE) == ONCE_DONE)
            return 0;
        if (InterlockedCompareExchange(pState, ONCE_RUNNING, ONCE_NOT_RUN) == ONCE_NOT_RUN) {
            try {
                pfnInit();
            } catch (...) {
                InterlockedExchange(pState, ONCE_NOT_RUN);  // another call tries again
                throw;
            }
            InterlockedExchange(pState, ONCE_DONE);
            return 0;
        }
        Sleep(0);  // another thread runs it
    }
}
