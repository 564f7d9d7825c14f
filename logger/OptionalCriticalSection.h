// A critical section that a single-threaded logger can switch off, and the guard
// that holds it for one scope.
#ifndef ORN_OPTIONAL_CRITICAL_SECTION_H
#define ORN_OPTIONAL_CRITICAL_SECTION_H

#include "OrnPlatform.h"

namespace ornlogger {

// The critical section is initialised, entered and deleted only when enabled.
// A line holds it for about the time of one write to the file, far less than a
// sleeping waiter needs to wake, so a waiter probes it before it sleeps.
class OptionalCriticalSection {
public:
    // Probes before a waiter sleeps: a few lines' time, a bound on what a waiter
    // spends on an owner that does not run. The heap manager's figure on Windows.
    static constexpr DWORD LOCK_SPIN_COUNT = 4000;

    explicit OptionalCriticalSection(bool bEnabled)
        : m_bEnabled(bEnabled)
    {
        if (m_bEnabled)
            InitializeCriticalSectionAndSpinCount(&m_Section, LOCK_SPIN_COUNT);
    }

    ~OptionalCriticalSection()
    {
        if (m_bEnabled)
            DeleteCriticalSection(&m_Section);
    }

    OptionalCriticalSection(const OptionalCriticalSection&) = delete;
    OptionalCriticalSection& operator=(const OptionalCriticalSection&) = delete;

    void Enter()
    {
        if (m_bEnabled)
            OrnEnterCriticalSection(&m_Section, &m_nProbers);
    }

    void Leave()
    {
        if (m_bEnabled)
            LeaveCriticalSection(&m_Section);
    }

private:
    bool m_bEnabled;               // false: no lock at all
    CRITICAL_SECTION m_Section;    // valid only while m_bEnabled
    LONG volatile m_nProbers = 0;  // threads probing m_Section now, where the platform asks
};

// Leaves the section on every way out of the scope, an exception included.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(OptionalCriticalSection& Lock)
        : m_Lock(Lock)
    {
        m_Lock.Enter();
    }

    ~CriticalSectionGuard() { m_Lock.Leave(); }

    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    OptionalCriticalSection& m_Lock;  // entered for the guard's lifetime
};

}  // namespace ornlogger

#endif  // ORN_OPTIONAL_CRITICAL_SECTION_H
