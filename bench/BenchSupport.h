// What every benchmark program shares: whether the run is CI's quick one, a stopwatch on the
// performance counter, the process's memory and processor figures, a wait for the device to finish
// its work, the content folder (named relative to the folder the programs run in), and the lines
// scripts/bench gathers into its table. Each run measures every figure once; scripts/bench repeats the
// programs and takes medians. A figure line carries its baseline, measured in the same run.
#pragma once

#include "Utils/DiskStorage.h"

#include <windows.h>
#include <d3d9.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>

namespace Bench
{
inline bool IsQuick(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--quick") == 0)
            return true;
    return false;
}

inline double NowMilliseconds()
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return 1000.0 * double(count.QuadPart) / double(frequency.QuadPart);
}

inline double ProcessCpuMilliseconds()
{
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    auto ms = [](const FILETIME& time) {
        return (static_cast<double>(time.dwHighDateTime) * 4294967296.0 + time.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// The most memory the process has held at once so far, in MB.
inline double PeakWorkingSetMegabytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// Waits until the device has done every call so far: a frame returns once its calls are queued,
// before the device has drawn it.
inline void FinishDeviceWork(IDirect3DDevice9* device)
{
    IDirect3DQuery9* query = nullptr;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)))
        return;
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        Sleep(0);
    query->Release();
}

// Lines for scripts/bench, fields apart by tabs: "@figure group name unit value [baseline value]"
// and "@skip group reason". Everything else a program prints goes to the log only.
inline void Figure(const char* group, const char* name, const char* unit, double value)
{
    printf("@figure\t%s\t%s\t%s\t%.6g\n", group, name, unit, value);
}

inline void Figure(const char* group, const char* name, const char* unit, double value, const char* baseline,
                   double baselineValue)
{
    printf("@figure\t%s\t%s\t%s\t%.6g\t%s\t%.6g\n", group, name, unit, value, baseline, baselineValue);
}

// A folder (the build's content folder unless told) in the main storage while it lives.
class CContentStorage
{
public:
    explicit CContentStorage(const char* folder = DUSKMERE_CONTENT_DIR) : m_Disk(folder)
    {
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Disk, true);
    }
    ~CContentStorage() { Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Disk); }
    CContentStorage(const CContentStorage&) = delete;
    CContentStorage& operator=(const CContentStorage&) = delete;

private:
    Storage::CDiskStorage m_Disk;
};

inline void Skip(const char* group, const char* reason)
{
    printf("@skip\t%s\t%s\n", group, reason);
}
} // namespace Bench
