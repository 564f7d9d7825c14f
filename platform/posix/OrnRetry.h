// The one retry of an interrupted system call, for the POSIX side of the platform.
#ifndef ORN_RETRY_H
#define ORN_RETRY_H

#include <cerrno>

// Calls Fn(Args...) again for as long as it fails with EINTR, a signal having
// interrupted it; nFailed is what Fn returns when it fails. The one place that
// retries an interrupted call.
template <typename Result, typename Fn, typename... Args>
Result RetryAfterSignal(Result nFailed, Fn&& pfn, Args&&... Arguments)
{
    Result nResult;
    do
        nResult = pfn(Arguments...);
    while (nResult == nFailed && errno == EINTR);
    return nResult;
}

#endif  // ORN_RETRY_H
