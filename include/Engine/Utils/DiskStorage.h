// A storage over one disk folder. The root is made absolute when it is set, so a later change of
// the current directory does not move it; names that would leave the folder (a ".." component,
// an absolute or drive path) are refused with a log line.
// Threading: none. The storage must outlive the files it opened.
#pragma once

#include "Utils/Storage.h"

namespace Storage
{

class CDiskStorage : public IStorage
{
public:
    // An empty folder is the current directory as it is now.
    explicit CDiskStorage(const std::string& folder = std::string());

    void SetRoot(const std::string& folder);

    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    // Lists files, sub-folders, "." and "..", without recursion; false when the folder cannot be
    // listed. With a list it is true also when nothing matched. The names are listed again only
    // when the folder may have changed since the last listing: a listing costs up to a
    // millisecond, and effect blocks look their modules up at every expansion.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;
    int64_t GetFileTime(const std::string& name) override;

private:
    bool IsInsideRoot(const std::string& name) const;
    // The folder's names; nullptr when it cannot be listed.
    const std::vector<std::string>* ListNames();

    std::string m_Root; // absolute, ends with a backslash
    std::vector<std::string> m_Names;
    uint64_t m_NamesFolderWritten = 0; // the folder's last write before the names were listed
    uint64_t m_NamesListedAt = 0;      // when the listing began; 0: no names kept
};

} // namespace Storage
