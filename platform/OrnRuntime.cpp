// What the C++ run-time linked into the shared library keeps for each thread, and
// its heap, arranged so that the library can be loaded and unloaded any number of
// times, in any order and in several copies, also by a host that brings no C++ of
// its own. Linked into the shared library alone, and only where the run-time is
// linked in (not with the sanitizers, whose builds keep the shared one).
//
// libstdc++ keeps each thread's exceptions in thread-local data (eh_globals.o).
// Thread-local data of a library makes glibc choose between two evils: in the
// static TLS block, which a library loaded at run time gets only while the block's
// small surplus lasts and gives back only when it was the last one in (two copies
// unloaded out of order fail to load after some dozens of cycles), or allocated at
// a thread's first use, with malloc, and the process ends when that fails (a
// thread whose first exception is a std::bad_alloc). The definitions below take the
// run-time's place, so that the linker leaves eh_globals.o out: the library has no
// thread-local data at all.
//
// A thread's record is taken from a static pool at its first throw or catch and
// given back when the last of its exceptions is done (__cxa_end_catch, wrapped:
// -Wl,--wrap=__cxa_end_catch). Every exception inside the library begins and ends
// within one call of an export, so a record is held for a few microseconds, by a
// thread that is throwing or catching; a thread that only asks whether an exception
// is on its way (an ostream's sentry under unitbuf) takes none. 64 threads can be
// inside an exception at once, as many as the run-time's emergency pool holds
// exceptions for when memory is short; a 65th waits until one of them is done,
// which takes no lock that it could hold, since no handler or destructor on the
// way of an exception in the library waits for anything.
#include <cxxabi.h>

#include <atomic>
#include <ctime>
#include <pthread.h>

namespace __cxxabiv1 {

// The run-time's record of a thread's exceptions, laid out as libstdc++ lays it out
// (unwind-cxx.h) on every target but ARM's EHABI, which has a third field.
struct __cxa_eh_globals {
    void* caughtExceptions;           // the innermost exception being handled, or null
    unsigned int uncaughtExceptions;  // thrown and not caught yet
};

}  // namespace __cxxabiv1

namespace __gnu_cxx {
// Gives the emergency exception pool (72,704 bytes of the heap) back.
void __freeres();
}  // namespace __gnu_cxx

namespace {

using __cxxabiv1::__cxa_eh_globals;

constexpr int RUNTIME_RECORDS = 64;

// How long a thread that found every record taken sleeps before it looks again.
constexpr long RUNTIME_RECORD_NAP_NS = 50000;

struct ThreadRecord {
    std::atomic<pthread_t> Owner;  // the thread that holds it, or pthread_t() when free
    __cxa_eh_globals Globals;      // all zero while free
};

ThreadRecord s_aRecords[RUNTIME_RECORDS];

ThreadRecord* FindRecord(pthread_t Self)
{
    for (ThreadRecord& Record : s_aRecords) {
        if (Record.Owner.load(std::memory_order_relaxed) == Self)
            return &Record;
    }
    return nullptr;
}

__cxa_eh_globals* RecordOfThisThread()
{
    const pthread_t Self = pthread_self();
    if (ThreadRecord* pRecord = FindRecord(Self))
        return &pRecord->Globals;
    for (;;) {
        for (ThreadRecord& Record : s_aRecords) {
            pthread_t Free = pthread_t();
            if (Record.Owner.load(std::memory_order_relaxed) == Free &&
                Record.Owner.compare_exchange_strong(Free, Self, std::memory_order_acquire))
                return &Record.Globals;
        }
        const struct timespec Nap = {0, RUNTIME_RECORD_NAP_NS};
        nanosleep(&Nap, nullptr);
    }
}

// The record goes back once nothing is thrown or being handled in the thread.
void GiveBackIfDone()
{
    ThreadRecord* pRecord = FindRecord(pthread_self());
    if (pRecord && !pRecord->Globals.caughtExceptions && pRecord->Globals.uncaughtExceptions == 0)
        pRecord->Owner.store(pthread_t(), std::memory_order_release);
}

// The child's one thread is the forking one: the records of the others, which are
// not in the child, are free there.
void FreeOtherRecordsInChild()
{
    const pthread_t Self = pthread_self();
    for (ThreadRecord& Record : s_aRecords) {
        if (Record.Owner.load(std::memory_order_relaxed) != Self) {
            Record.Globals = __cxa_eh_globals();
            Record.Owner.store(pthread_t(), std::memory_order_relaxed);
        }
    }
}

// Registered by this module, so that an unloaded library takes it along.
__attribute__((constructor)) void SetUpRecords()
{
    pthread_atfork(nullptr, nullptr, FreeOtherRecordsInChild);
}

// The lowest priority of all destructors: run at unload after the static objects'
// destructors and the unload hook, which may still free what the pool holds.
__attribute__((destructor(101))) void GiveBackThePool()
{
    __gnu_cxx::__freeres();
}

}  // namespace

extern "C" __cxa_eh_globals* __cxxabiv1::__cxa_get_globals() noexcept
{
    return RecordOfThisThread();
}

extern "C" __cxa_eh_globals* __cxxabiv1::__cxa_get_globals_fast() noexcept
{
    return RecordOfThisThread();
}

extern "C" {

void __real___cxa_end_catch();
bool __real__ZSt18uncaught_exceptionv() noexcept;
int __real__ZSt19uncaught_exceptionsv() noexcept;
std::type_info* __real___cxa_current_exception_type() noexcept;

void __wrap___cxa_end_catch()
{
    __real___cxa_end_catch();
    GiveBackIfDone();
}

// A thread without a record has no exception: the questions take none.
bool __wrap__ZSt18uncaught_exceptionv() noexcept
{
    return FindRecord(pthread_self()) && __real__ZSt18uncaught_exceptionv();
}

int __wrap__ZSt19uncaught_exceptionsv() noexcept
{
    return FindRecord(pthread_self()) ? __real__ZSt19uncaught_exceptionsv() : 0;
}

std::type_info* __wrap___cxa_current_exception_type() noexcept
{
    return FindRecord(pthread_self()) ? __real___cxa_current_exception_type() : nullptr;
}

}  // extern "C"
