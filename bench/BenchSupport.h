#pragma once
// What every benchmark program needs: its "--name=value" arguments and its peak memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace Bench {

inline std::uint64_t argument(int argc, char** argv, const char* name, std::uint64_t fallback)
{
    std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
    return fallback;
}

// Peak resident size of this process, in kilobytes.
inline long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace Bench
