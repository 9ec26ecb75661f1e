// What every benchmark program shares: how many runs it makes (one with --quick, else a few,
// of which the median counts) and a stopwatch on the performance counter.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Bench
{
inline int Runs(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--quick") == 0)
            return 1;
    return 5;
}

inline double NowMilliseconds()
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return 1000.0 * double(count.QuadPart) / double(frequency.QuadPart);
}

// The median time of runs calls of work, in milliseconds.
template <typename TWork> double MedianMilliseconds(int runs, TWork&& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        const double start = NowMilliseconds();
        work();
        times.push_back(NowMilliseconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace Bench
