// The processors that a test or a benchmark runs on: how many the affinity mask
// holds, and a scope that narrows the mask, as `taskset` does, and puts it back.
#ifndef ORN_PROCESSOR_MASK_H
#define ORN_PROCESSOR_MASK_H

#include "OrnPlatform.h"

#ifndef _WIN32
#include <sched.h>
#endif

// The processors this process may run on now (its affinity mask).
inline int ProcessorsInMask()
{
#ifdef _WIN32
    DWORD_PTR nProcess = 0, nSystem = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &nProcess, &nSystem))
        return 1;
    int n = 0;
    for (; nProcess; nProcess &= nProcess - 1)
        ++n;
    return n;
#else
    cpu_set_t Set;
    CPU_ZERO(&Set);
    return sched_getaffinity(0, sizeof(Set), &Set) == 0 ? CPU_COUNT(&Set) : 1;
#endif
}

// The calling thread (natively, and the threads it starts from then on) or the
// process (Windows) runs on nProcessors processors of its mask for the lifetime;
// Pinned() is false when the mask holds fewer.
class Processors {
public:
    explicit Processors(int nProcessors)
    {
#ifdef _WIN32
        DWORD_PTR nSystem = 0;
        if (!GetProcessAffinityMask(GetCurrentProcess(), &m_nOld, &nSystem))
            return;
        DWORD_PTR nNew = 0, nLeft = m_nOld;
        for (int n = 0; n < nProcessors && nLeft; ++n) {
            nNew |= nLeft & (~nLeft + 1);
            nLeft &= nLeft - 1;
        }
        m_bPinned = nNew != 0 && (nProcessors <= 1 || (nNew & (nNew - 1)) != 0) &&
                    SetProcessAffinityMask(GetCurrentProcess(), nNew);
#else
        CPU_ZERO(&m_Old);
        if (sched_getaffinity(0, sizeof(m_Old), &m_Old) != 0)
            return;
        cpu_set_t New;
        CPU_ZERO(&New);
        int nTaken = 0;
        for (int n = 0; n < CPU_SETSIZE && nTaken < nProcessors; ++n) {
            if (CPU_ISSET(n, &m_Old)) {
                CPU_SET(n, &New);
                ++nTaken;
            }
        }
        m_bPinned = nTaken == nProcessors && sched_setaffinity(0, sizeof(New), &New) == 0;
#endif
    }

    ~Processors()
    {
        if (!m_bPinned)
            return;
#ifdef _WIN32
        SetProcessAffinityMask(GetCurrentProcess(), m_nOld);
#else
        sched_setaffinity(0, sizeof(m_Old), &m_Old);
#endif
    }

    Processors(const Processors&) = delete;
    Processors& operator=(const Processors&) = delete;

    bool Pinned() const
    {
        return m_bPinned;
    }

private:
    bool m_bPinned = false;  // the mask was set, and is put back
#ifdef _WIN32
    DWORD_PTR m_nOld = 0;  // the process's mask before
#else
    cpu_set_t m_Old;  // the thread's mask before
#endif
};

#endif  // ORN_PROCESSOR_MASK_H
