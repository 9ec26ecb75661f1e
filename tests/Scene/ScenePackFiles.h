// Helpers of the scene tests: packs written to real files and served by the main storage, the
// main log's text since a point, and the wire format's pieces for packs the generated classes
// cannot write (packed floats, invalid enum values).
#pragma once

#include "Scene/Scene.pb.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"

#include <cstdint>
#include <string>

// A disk folder searched first by the main storage for one scope.
class CScopedDiskStorage
{
public:
    explicit CScopedDiskStorage(const std::string& folder) : m_Disk(folder)
    {
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Disk, true);
    }
    ~CScopedDiskStorage() { Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Disk); }
    CScopedDiskStorage(const CScopedDiskStorage&) = delete;
    CScopedDiskStorage& operator=(const CScopedDiskStorage&) = delete;

private:
    Storage::CDiskStorage m_Disk;
};

// What the main log received after construction.
class CLogWatch
{
public:
    CLogWatch() : m_Start(g_MainLog.GetText().size()) {}
    std::string Text() const { return g_MainLog.GetText().substr(m_Start); }

private:
    size_t m_Start;
};

namespace Wire
{
inline std::string Varint(uint64_t value)
{
    std::string bytes;
    do
    {
        bytes += static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
        value >>= 7;
    } while (value);
    return bytes;
}

inline std::string VarintField(int number, uint64_t value)
{
    return Varint(static_cast<uint64_t>(number) << 3) + Varint(value);
}

inline std::string LengthDelimited(int number, const std::string& payload)
{
    return Varint((static_cast<uint64_t>(number) << 3) | 2) + Varint(payload.size()) + payload;
}
} // namespace Wire
