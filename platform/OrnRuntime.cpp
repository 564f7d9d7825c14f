// What the C++ run-time linked into the shared library keeps for each thread, and
// its heap, arranged so that the library can be loaded and unloaded any number of
// times, in any order and in several copies, also by a host that brings no C++ of
// its own. Linked into the shared library alone, where it links the run-time in
// (not in the sanitizer builds, which keep the shared one).
//
// libstdc++ keeps each thread's exceptions in thread-local data (eh_globals.o).
// On POSIX, glibc places a library's thread-local data either in the static TLS
// block, which a library loaded at run time gets only while the block's small
// surplus lasts and gives back only when it was the last one in (of two copies
// unloaded in the order they were loaded, one no longer loads after some dozens of
// cycles), or in memory
// malloc gives at a thread's first use, and the process ends when that fails (a
// thread whose first exception is a std::bad_alloc). MinGW's emulated TLS asks
// winpthreads, which takes a TLS index of the process that it never gives back.
// The definitions below take the run-time's place, so that the linker leaves
// eh_globals.o out.
//
// A thread's record is taken from a static pool at its first throw or catch and
// given back when the last of its exceptions is done (__cxa_end_catch, wrapped
// with -Wl,--wrap). Every exception inside the library begins and ends within one
// call of an export, so a record is held for microseconds; a thread that only asks
// whether an exception is on its way (an ostream's sentry under unitbuf) takes
// none. 64 threads can be inside an exception at once, as many as the run-time's
// emergency pool is made for when memory is short; a 65th waits until one of them
// is done, which never waits for it: no handler or destructor on the way of an
// exception in the library waits for another thread.
#include "OrnCompiler.h"
#include "OrnPlatform.h"

#include <atomic>
#include <cxxabi.h>

namespace __cxxabiv1 {

// The run-time's record of a thread's exceptions, laid out as libstdc++ lays it out
// (unwind-cxx.h) on every target but ARM's EHABI, which has a third field.
struct __cxa_eh_globals {
    void* caughtExceptions;           // the innermost exception being handled, or null
    unsigned int uncaughtExceptions;  // thrown and not caught yet
};

}  // namespace __cxxabiv1

namespace __gnu_cxx {
// Frees the run-time's emergency exception pool (72,704 bytes on x86-64 Linux).
void __freeres();
}  // namespace __gnu_cxx

namespace {

using __cxxabiv1::__cxa_eh_globals;

constexpr int RUNTIME_RECORDS = 64;

struct ThreadRecord {
    std::atomic<DWORD> nOwner;  // the id of the thread that holds it, 0 while free
    __cxa_eh_globals Globals;   // all zero while free
};

ThreadRecord s_aRecords[RUNTIME_RECORDS];

ThreadRecord* FindRecord(DWORD nSelf)
{
    for (ThreadRecord& Record : s_aRecords) {
        if (Record.nOwner.load(std::memory_order_relaxed) == nSelf)
            return &Record;
    }
    return nullptr;
}

__cxa_eh_globals* RecordOfThisThread()
{
    const DWORD nSelf = GetCurrentThreadId();
    if (ThreadRecord* pRecord = FindRecord(nSelf))
        return &pRecord->Globals;
    for (;;) {
        for (ThreadRecord& Record : s_aRecords) {
            DWORD nFree = 0;
            if (Record.nOwner.load(std::memory_order_relaxed) == 0 &&
                Record.nOwner.compare_exchange_strong(nFree, nSelf, std::memory_order_acquire))
                return &Record.Globals;
        }
        OrnShortSleep();
    }
}

// The record goes back once nothing is thrown or being handled in the thread.
void GiveBackIfDone()
{
    ThreadRecord* pRecord = FindRecord(GetCurrentThreadId());
    if (pRecord && !pRecord->Globals.caughtExceptions && pRecord->Globals.uncaughtExceptions == 0)
        pRecord->nOwner.store(0, std::memory_order_release);
}

// The threads that hold records are not in a forked child, and its one thread,
// which forked outside the library, holds none.
void FreeRecordsInChild(void*)
{
    for (ThreadRecord& Record : s_aRecords) {
        Record.Globals = __cxa_eh_globals();
        Record.nOwner.store(0, std::memory_order_relaxed);
    }
}

OrnForkHook s_ForkHook = {nullptr, FreeRecordsInChild, nullptr, nullptr, nullptr};

void GiveBackThePool()
{
    OrnRemoveForkHook(&s_ForkHook);
    __gnu_cxx::__freeres();
}

// The pool goes back after everything else of the library is gone at unload, the
// static objects' destructors included, which may still throw and catch.
#ifdef _WIN32
// MinGW runs the destructor functions before the static objects' destructors, and
// those in the reverse order of their atexit: registered before the first static
// object is made, GiveBackThePool runs last.
__attribute__((constructor(101))) void SetUpRecords()
{
    OrnAddForkHook(&s_ForkHook);
    atexit(GiveBackThePool);
}
#else
// GNU ld puts the destructors of priority 101 first in .fini_array, which runs
// backwards: they run last, after __cxa_finalize has run the static objects'
// destructors and the unload hook.
__attribute__((constructor(101))) void SetUpRecords()
{
    OrnAddForkHook(&s_ForkHook);
}

__attribute__((destructor(101))) void TearDownRecords()
{
    GiveBackThePool();
}
#endif

}  // namespace

extern "C" __cxa_eh_globals* __cxxabiv1::__cxa_get_globals() noexcept
{
    return RecordOfThisThread();
}

extern "C" __cxa_eh_globals* __cxxabiv1::__cxa_get_globals_fast() noexcept
{
    return RecordOfThisThread();
}

// Out of line, also in the exports whose whole path is inlined (ORN_FLATTEN): only
// an exception takes them.
extern "C" {

void __real___cxa_end_catch();
bool __real__ZSt18uncaught_exceptionv() noexcept;
int __real__ZSt19uncaught_exceptionsv() noexcept;
std::type_info* __real___cxa_current_exception_type() noexcept;

ORN_NOINLINE void __wrap___cxa_end_catch()
{
    __real___cxa_end_catch();
    GiveBackIfDone();
}

// A thread without a record has no exception: the questions take none.
ORN_NOINLINE bool __wrap__ZSt18uncaught_exceptionv() noexcept
{
    return FindRecord(GetCurrentThreadId()) && __real__ZSt18uncaught_exceptionv();
}

ORN_NOINLINE int __wrap__ZSt19uncaught_exceptionsv() noexcept
{
    return FindRecord(GetCurrentThreadId()) ? __real__ZSt19uncaught_exceptionsv() : 0;
}

ORN_NOINLINE std::type_info* __wrap___cxa_current_exception_type() noexcept
{
    return FindRecord(GetCurrentThreadId()) ? __real___cxa_current_exception_type() : nullptr;
}

}  // extern "C"
