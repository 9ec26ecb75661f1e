// What the disk and resource storages share: the file base that keeps every read, seek and view
// within the file's size, and the whole-name pattern match of FindFiles.
// Internal to the storage layer; other code goes through Storage.h.
#pragma once

#include "Utils/Storage.h"

namespace Storage
{

// Holds size and position; a derived file only fetches bytes that are known to exist.
class CBoundedFile : public IStorageFile
{
public:
    uint32_t GetSize() override { return m_Size; }
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Tell() override { return m_Position; }
    void Seek(uint32_t position) override;
    const void* GetData(uint32_t count) override;

protected:
    explicit CBoundedFile(uint32_t size) : m_Size(size) {}

    // Both are called only with position + count within the size. ReadAt returns the bytes it got.
    virtual uint32_t ReadAt(uint32_t position, void* destination, uint32_t count) = 0;
    virtual const void* ViewAt(uint32_t position, uint32_t count) = 0;

private:
    uint32_t Remaining() const { return m_Size - m_Position; }

    const uint32_t m_Size;
    uint32_t m_Position = 0; // never past m_Size
};

// Tests the names in order against the pattern as a whole (case-insensitive) and
// appends the matches to the list; with a null list it stops at the first match. True when one
// matched. A pattern that does not compile is logged and matches nothing.
bool MatchNames(const std::vector<std::string>& names, const std::string& pattern,
                std::vector<std::string>* list);

} // namespace Storage
