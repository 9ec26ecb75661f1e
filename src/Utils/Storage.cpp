/*
 * Joins several storages into one that asks its members in order, and reads text files through the
 * program's single main storage. CMetaStorage remembers which member opened each file, because
 * that member must also close it. The main storage starts with the program's resources as a
 * member.
 */
#include "Utils/Storage.h"

#include "Utils/Log.h"
#include "Utils/ResourceStorage.h"

#include <boost/algorithm/string/split.hpp>

#include <algorithm>

namespace Storage
{

int64_t IStorage::GetFileTime(const std::string&)
{
    return 0;
}

IStorageFile* CMetaStorage::OpenFile(const std::string& name)
{
    // The first member that has the name wins, so order decides which of two equal names is seen.
    for (IStorage* member : m_Members)
    {
        if (IStorageFile* file = member->OpenFile(name))
        {
            m_OpenFiles[file] = member;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file)
{
    // A file not opened here, null included, is ignored; LoadTextLines relies on that.
    const auto open = m_OpenFiles.find(file);
    if (open == m_OpenFiles.end())
        return;
    open->second->CloseFile(file);
    m_OpenFiles.erase(open);
}

bool CMetaStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list)
{
    bool found = false;
    for (IStorage* member : m_Members)
        found = member->FindFiles(pattern, list) || found; // every member runs
    return found;
}

int64_t CMetaStorage::GetFileTime(const std::string& name)
{
    for (IStorage* member : m_Members)
    {
        // Zero, the base class's answer, means no time known, so the next member is asked.
        if (const int64_t time = member->GetFileTime(name))
            return time;
    }
    return 0;
}

void CMetaStorage::AddStorage(IStorage* storage, bool front)
{
    m_Members.insert(front ? m_Members.begin() : m_Members.end(), storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage)
{
    // Files still open from this member are closed first, while their owner is still known; their
    // pointers are invalid afterwards.
    for (auto open = m_OpenFiles.begin(); open != m_OpenFiles.end();)
    {
        if (open->second != storage)
        {
            ++open;
            continue;
        }
        storage->CloseFile(open->first);
        open = m_OpenFiles.erase(open);
    }
    m_Members.erase(std::remove(m_Members.begin(), m_Members.end(), storage), m_Members.end());
}

CMainStorage::CMainStorage() : m_Resources(std::make_unique<CResourceStorage>())
{
    AddStorage(m_Resources.get(), true);
}

CMainStorage::~CMainStorage() = default;

CMainStorage* CMainStorage::GetInstance()
{
    // Made on first use and not deleted, so it outlives other static objects at exit.
    static CMainStorage* const instance = new CMainStorage;
    return instance;
}

} // namespace Storage

void LoadTextLines(const std::string& name, std::vector<std::string>& lines)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file || file->GetSize() == 0)
    {
        CLog::Print(&g_MainLog, "Error: Failed to open strings file name \"%s\".\n", name.c_str());
        storage->CloseFile(file);
        return;
    }
    std::string text(file->GetSize(), '\0');
    // Read may deliver less than asked; the unread tail of zeros is cut off.
    text.resize(file->Read(text.data(), file->GetSize()));
    storage->CloseFile(file);
    // Editors put a UTF-8 mark in front of the text; it belongs to no line.
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (text.compare(0, 3, kByteOrderMark) == 0)
        text.erase(0, 3);
    boost::algorithm::split(lines, text, MakeLineSeparators());
}
