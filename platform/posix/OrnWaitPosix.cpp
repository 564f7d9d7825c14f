// How a thread waits for a lock, on Linux: it parks on a futex, the word of its own
// spot, and the clock, the pause and the processors it may run on.
#include "OrnPlatform.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel waits on the word itself.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a spot's word is a plain 32-bit word");

namespace {

// Through syscall(2), which is no cancellation point, unlike the waits of pthreads:
// a thread that is cancelled never leaves a lock's list of waiters half changed.
long Futex(std::atomic<uint32_t>* pWord, int nOp, uint32_t nValue, const struct timespec* pTimeout)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(pWord), nOp, nValue, pTimeout, nullptr, 0);
}

void WakeSpot(OrnParkSpot* pSpot)
{
    if (pSpot)
        Futex(&pSpot->nWord, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

}  // namespace

uintptr_t OrnThreadSelf()
{
    return static_cast<uintptr_t>(pthread_self());
}

void OrnSpinPause()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#else
    __asm__ __volatile__("" ::: "memory");
#endif
}

int64_t OrnNowNs()
{
    struct timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<int64_t>(Now.tv_sec) * 1000000000 + Now.tv_nsec;
}

int OrnProcessorCount()
{
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof(Set), &Set) != 0) {
        const long nOnline = sysconf(_SC_NPROCESSORS_ONLN);
        return nOnline > 0 ? static_cast<int>(nOnline) : 1;
    }
    const int nCount = CPU_COUNT(&Set);
    return nCount > 0 ? nCount : 1;
}

void OrnParkingLot::Init()
{
    pthread_mutex_init(&m_Guard, nullptr);
}

void OrnParkingLot::Delete()
{
    pthread_mutex_destroy(&m_Guard);
}

void OrnParkingLot::Lock()
{
    pthread_mutex_lock(&m_Guard);
}

void OrnParkingLot::Unlock(OrnParkSpot* pWake1, OrnParkSpot* pWake2)
{
    // Woken after the guard is left, so that the woken thread does not find it held;
    // a spot that ended meanwhile costs a wake of nobody, or a wake of a later spot of
    // the same thread at that address, which looks at its word again.
    pthread_mutex_unlock(&m_Guard);
    WakeSpot(pWake1);
    WakeSpot(pWake2);
}

void OrnParkingLot::Park(OrnParkSpot& Spot, uint32_t nValue, int64_t nTimeoutNs)
{
    if (Spot.nWord.load(std::memory_order_relaxed) != nValue)
        return;
    // The kernel compares the word with nValue before it sleeps: a change made after
    // the guard is left ends the wait at once. EINTR and a time-out only end it early.
    pthread_mutex_unlock(&m_Guard);
    struct timespec Timeout;
    if (nTimeoutNs >= 0) {
        Timeout.tv_sec = static_cast<time_t>(nTimeoutNs / 1000000000);
        Timeout.tv_nsec = static_cast<long>(nTimeoutNs % 1000000000);
    }
    Futex(&Spot.nWord, FUTEX_WAIT_PRIVATE, nValue, nTimeoutNs >= 0 ? &Timeout : nullptr);
    pthread_mutex_lock(&m_Guard);
}
