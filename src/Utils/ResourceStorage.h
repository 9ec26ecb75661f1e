// A storage over the RCDATA resources of one module (null: the program's own executable). Files
// read the resource bytes in place and never copy them. The name list is built on the first
// FindFiles and kept; it holds the names of every resource type.
// Threading: none. The module must stay loaded while files are open.
#pragma once

#include "Utils/Storage.h"

#include <windows.h>

namespace Storage
{

class CResourceStorage : public IStorage
{
public:
    explicit CResourceStorage(HMODULE module = nullptr) : m_Module(module) {}

    // Only RCDATA resources open; the name is looked up without regard to case.
    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    // Names as the system reports them (text names in upper case), integer names in decimal.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;

private:
    void ListNames();

    HMODULE m_Module;
    std::vector<std::string> m_Names; // filled once, by the first FindFiles that finds any
};

} // namespace Storage
