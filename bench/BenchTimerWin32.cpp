// The Windows side of BenchTimer.h.
#include "BenchTimer.h"

#include "OrnPlatform.h"

double ProcessCpuSeconds()
{
    FILETIME Created, Ended, Kernel, User;
    if (!GetProcessTimes(GetCurrentProcess(), &Created, &Ended, &Kernel, &User))
        return 0;
    const auto Ticks = [](const FILETIME& Time) {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 0 give 4294967296 ticks, about 429.5 seconds.
        return (static_cast<unsigned long long>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime;
    };
    return static_cast<double>(Ticks(Kernel) + Ticks(User)) / 1e7;  // 100 ns ticks
}

std::string BenchDir()
{
    return ".";
}

void PrintLoadAverage(const char*) {}
