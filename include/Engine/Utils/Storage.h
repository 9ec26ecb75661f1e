// The renderer's file system: named files served by an ordered list of member storages, the first
// member that has a name serving it. The main storage is created on first use, never destroyed,
// and holds the program's own RCDATA resources as its built-in member.
// Threading: none; the main thread only, and one caller at a time per open file.
// Callers must close a file through the storage that opened it (for the main storage: the main
// storage), and remove a member storage before destroying it.
#pragma once

#include <boost/algorithm/string/classification.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage
{

// An open file. Reads, seeks and views never pass the end of the file.
class IStorageFile
{
public:
    virtual uint32_t GetSize() = 0;
    // Copies up to count bytes from the position on and advances by them; returns how many it
    // copied (fewer near the end). The rest of the destination is left unchanged.
    virtual uint32_t Read(void* destination, uint32_t count) = 0;
    virtual uint32_t Tell() = 0;
    // Absolute position from the start; a position past the end goes to the end.
    virtual void Seek(uint32_t position) = 0;
    // The count bytes from the position on, without moving it; null (logged) when fewer remain.
    // Valid until the next GetData, FreeData or the closing of the file.
    virtual const void* GetData(uint32_t count) = 0;
    virtual void FreeData() = 0;
    virtual ~IStorageFile() = default;
};

class IStorage
{
public:
    // A new file, or null when the storage has no such name. Return it with CloseFile.
    virtual IStorageFile* OpenFile(const std::string& name) = 0;
    virtual void CloseFile(IStorageFile* file) = 0;
    // Appends the names that match the pattern as a whole (ECMAScript, case-insensitive).
    // A null list makes it an existence test.
    virtual bool FindFiles(const std::string& pattern, std::vector<std::string>* list) = 0;
    // Seconds since 1970, 0 when unknown.
    virtual int64_t GetFileTime(const std::string& name);
    virtual ~IStorage() = default;
};

class CResourceStorage;

// Asks its members in order; remembers which member opened each file so that closing goes back
// to it. Members are not owned.
class CMetaStorage : public IStorage
{
public:
    IStorageFile* OpenFile(const std::string& name) override;
    // A file this storage did not open (or already closed) is ignored.
    void CloseFile(IStorageFile* file) override;
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;
    int64_t GetFileTime(const std::string& name) override;

    // front: searched before all members, else after them.
    void AddStorage(IStorage* storage, bool front);
    // Closes the files the storage still has open, then forgets it; it is not destroyed.
    void RemoveStorage(IStorage* storage);

private:
    std::vector<IStorage*> m_Members;               // searched from the first
    std::map<IStorageFile*, IStorage*> m_OpenFiles; // each open file and the member that opened it
};

class CMainStorage : public CMetaStorage
{
public:
    static CMainStorage* GetInstance();

private:
    CMainStorage();
    ~CMainStorage() override; // never runs: the instance lives until the process ends

    std::unique_ptr<CResourceStorage> m_Resources; // the program's own resources, first member
};

} // namespace Storage

// The separators of LoadTextLines, for boost::split: line feed and carriage return, each on its own.
inline auto MakeLineSeparators()
{
    return boost::algorithm::is_any_of("\n\r");
}

// Replaces lines with the pieces of the named file (through the main storage) between separators,
// nothing compressed: CR LF gives a line and an empty piece. A UTF-8 mark at the start of the file
// is dropped; nothing else is converted. A missing or empty file is logged and leaves lines as
// they were.
void LoadTextLines(const std::string& name, std::vector<std::string>& lines);
