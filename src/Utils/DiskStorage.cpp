#include "Utils/DiskStorage.h"

#include "Utils/Log.h"
#include "Utils/StorageDetail.h"

#include <boost/algorithm/string/split.hpp>
#include <windows.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace Storage
{

namespace
{

class CDiskFile : public CBoundedFile
{
public:
    CDiskFile(FILE* stream, uint32_t size) : CBoundedFile(size), m_Stream(stream) {}
    ~CDiskFile() override { fclose(m_Stream); }

    void FreeData() override { std::vector<char>().swap(m_Data); }

private:
    uint32_t ReadAt(uint32_t position, void* destination, uint32_t count) override
    {
        // Seeking drops the stream's buffer, so sequential reads skip it.
        if (_ftelli64(m_Stream) != position && _fseeki64(m_Stream, position, SEEK_SET) != 0)
            return 0;
        return static_cast<uint32_t>(fread(destination, 1, count, m_Stream));
    }

    const void* ViewAt(uint32_t position, uint32_t count) override
    {
        // Zero-filled first, so a file that shrank since it was opened shows no stale memory;
        // one byte at least, so that an empty view is still a valid pointer.
        m_Data.assign(std::max<uint32_t>(count, 1), 0);
        ReadAt(position, m_Data.data(), count);
        return m_Data.data();
    }

    FILE* m_Stream;
    std::vector<char> m_Data; // the last view
};

// The size of a stream opened at its start, or false when it has none that fits 32 bits.
bool StreamSize(FILE* stream, uint32_t& size)
{
    if (_fseeki64(stream, 0, SEEK_END) != 0)
        return false;
    const int64_t end = _ftelli64(stream);
    rewind(stream);
    if (end < 0 || end > UINT32_MAX)
        return false;
    size = static_cast<uint32_t>(end);
    return true;
}

// The coarsest step of the write times a folder may keep (FAT's is 2 s), in FILETIME units: a
// change within that step of a listing may leave the folder's time as it was.
constexpr uint64_t kCoarsestWriteTimeStep = 2 * 10'000'000ull;

uint64_t FileTimeValue(const FILETIME& time)
{
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// 0 when the folder has none to give.
uint64_t FolderWriteTime(const std::string& root)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::string folder =
        root.size() > 3 ? root.substr(0, root.size() - 1) : root; // "C:\" keeps its slash
    return GetFileAttributesExA(folder.c_str(), GetFileExInfoStandard, &data)
               ? FileTimeValue(data.ftLastWriteTime)
               : 0;
}

uint64_t NowFileTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeValue(now);
}

} // namespace

CDiskStorage::CDiskStorage(const std::string& folder)
{
    SetRoot(folder);
}

void CDiskStorage::SetRoot(const std::string& folder)
{
    const std::string relative = folder.empty() ? "." : folder;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(relative.c_str(), sizeof(full), full, nullptr);
    if (length > 0 && length < sizeof(full))
        m_Root = full;
    else
    {
        CLog::Print(&g_MainLog, "Error: Can't resolve the storage folder \"%s\".\n", folder.c_str());
        m_Root = relative;
    }
    if (m_Root.back() != '\\')
        m_Root += '\\';
    m_NamesListedAt = 0;
}

bool CDiskStorage::IsInsideRoot(const std::string& name) const
{
    // A drive ("C:"), a stream ("a:b") or a leading separator makes the name absolute.
    const bool absolute = name.find(':') != std::string::npos || name.find_first_of("\\/") == 0;
    std::vector<std::string> components;
    boost::algorithm::split(components, name, boost::algorithm::is_any_of("\\/"));
    const bool climbs = std::find(components.begin(), components.end(), "..") != components.end();
    if (absolute || climbs)
        CLog::Print(&g_MainLog, "Error: File name \"%s\" leaves the storage folder; refused.\n",
                    name.c_str());
    return !absolute && !climbs;
}

IStorageFile* CDiskStorage::OpenFile(const std::string& name)
{
    if (!IsInsideRoot(name))
        return nullptr;
    const std::string path = m_Root + name;
    FILE* stream = fopen(path.c_str(), "rb");
    if (!stream)
        return nullptr;
    uint32_t size = 0;
    if (!StreamSize(stream, size))
    {
        CLog::Print(&g_MainLog, "Error: Can't take the size of \"%s\".\n", path.c_str());
        fclose(stream);
        return nullptr;
    }
    return new CDiskFile(stream, size);
}

void CDiskStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

// Adding, removing or renaming an entry writes the folder, so the kept names hold while its write
// time stays what it was before they were listed, unless that time came within a coarse step
// before the listing began.
const std::vector<std::string>* CDiskStorage::ListNames()
{
    const uint64_t written = FolderWriteTime(m_Root);
    if (m_NamesListedAt != 0 && written != 0 && written == m_NamesFolderWritten &&
        m_NamesListedAt > written + kCoarsestWriteTimeStep)
        return &m_Names;
    m_NamesListedAt = 0;
    m_Names.clear();
    const uint64_t listingBegins = NowFileTime();
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((m_Root + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return nullptr;
    do
        m_Names.push_back(entry.cFileName);
    while (FindNextFileA(search, &entry));
    FindClose(search);
    m_NamesFolderWritten = written;
    m_NamesListedAt = written != 0 ? listingBegins : 0;
    return &m_Names;
}

bool CDiskStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list)
{
    const std::vector<std::string>* names = ListNames();
    if (!names)
        return false;
    const bool matched = MatchNames(*names, pattern, list);
    return list ? true : matched;
}

int64_t CDiskStorage::GetFileTime(const std::string& name)
{
    if (!IsInsideRoot(name))
        return 0;
    struct _stat64 status;
    if (_stat64((m_Root + name).c_str(), &status) != 0)
        return 0;
    return status.st_mtime;
}

} // namespace Storage
