/*
 * Supplies the bounds checks for storage files and the name matching for searches. Derived files
 * fetch bytes through ReadAt and ViewAt after the range has been checked here.
 */
#include "Utils/StorageDetail.h"

#include "Utils/Log.h"
#include "Utils/Pattern.h"

#include <algorithm>

namespace Storage
{

uint32_t CBoundedFile::Read(void* destination, uint32_t count)
{
    // Remaining cannot wrap, as the position stays within the size. With 10 bytes and position 8,
    // asking for 5 reads 2.
    const uint32_t got = ReadAt(m_Position, destination, std::min(count, Remaining()));
    m_Position += got;
    return got;
}

void CBoundedFile::Seek(uint32_t position)
{
    m_Position = std::min(position, m_Size);
}

const void* CBoundedFile::GetData(uint32_t count)
{
    // Unlike Read, a view is given whole or not at all, and it does not move the position.
    if (count > Remaining())
    {
        CLog::Print(&g_MainLog, "Error: View of %u bytes at %u passes the end of a file of %u bytes.\n",
                    count, m_Position, m_Size);
        return nullptr;
    }
    return ViewAt(m_Position, count);
}

bool MatchNames(const std::vector<std::string>& names, const std::string& pattern,
                std::vector<std::string>* list)
{
    const CPattern expression(pattern, CPattern::kIgnoreCase);
    if (!expression.IsValid())
    {
        CLog::Print(&g_MainLog, "Error: Bad file name pattern \"%s\": %s\n", pattern.c_str(),
                    expression.GetError().c_str());
        return false;
    }
    bool matched = false;
    for (const std::string& name : names)
    {
        if (!expression.FullMatch(name))
            continue;
        matched = true;
        if (!list)
            break;
        list->push_back(name);
    }
    return matched;
}

} // namespace Storage
