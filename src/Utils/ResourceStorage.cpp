/*
 * Offers a module's resources as storage files. OpenFile wraps the bytes of a raw-data resource
 * without copying them, and CloseFile deletes the wrapper; FindFiles matches a pattern against
 * names that are collected when first needed and then kept.
 */
#include "Utils/ResourceStorage.h"

#include "Utils/Log.h"
#include "Utils/ResourceBytes.h"
#include "Utils/StorageDetail.h"

#include <cstring>

namespace Storage
{

namespace
{

class CResourceFile : public CBoundedFile
{
public:
    CResourceFile(const char* bytes, uint32_t size, HGLOBAL handle)
        : CBoundedFile(size), m_Bytes(bytes), m_Handle(handle)
    {
    }
    ~CResourceFile() override { FreeResource(m_Handle); }

    void FreeData() override {}

private:
    uint32_t ReadAt(uint32_t position, void* destination, uint32_t count) override
    {
        // Position and count must lie within the size given to the constructor.
        memcpy(destination, m_Bytes + position, count);
        return count;
    }

    const void* ViewAt(uint32_t position, uint32_t) override { return m_Bytes + position; }

    const char* m_Bytes; // locked resource bytes, valid while the module is loaded
    HGLOBAL m_Handle;
};

std::string ResourceName(LPCSTR name)
{
    // A resource may be identified by a number instead of a string; number 101 is listed as "101".
    return IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name);
}

BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
    reinterpret_cast<std::vector<std::string>*>(names)->push_back(ResourceName(name));
    return TRUE;
}

BOOL CALLBACK AddNamesOfType(HMODULE module, LPSTR type, LONG_PTR names)
{
    // The address of the name list travels through both callbacks as a LONG_PTR, and returning
    // TRUE keeps each enumeration going.
    EnumResourceNamesA(module, type, AddName, names);
    return TRUE;
}

} // namespace

IStorageFile* CResourceStorage::OpenFile(const std::string& name)
{
    const CResourceBytes bytes = ReadResourceBytes(m_Module, name.c_str(), RT_RCDATA);
    if (bytes.found && !bytes.data)
        CLog::Print(&g_MainLog, "Error: Can't load the resource \"%s\".\n", name.c_str());
    return bytes.data ? new CResourceFile(bytes.data, bytes.size, bytes.handle) : nullptr;
}

void CResourceStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

void CResourceStorage::ListNames()
{
    EnumResourceTypesA(m_Module, AddNamesOfType, reinterpret_cast<LONG_PTR>(&m_Names));
}

bool CResourceStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list)
{
    // An empty list counts as not yet collected, so a module without resources is enumerated again
    // on each call.
    if (m_Names.empty())
        ListNames();
    return MatchNames(m_Names, pattern, list);
}

} // namespace Storage
