/*
 * Builds a folder path unique to the process and counter, clears and creates it, then deletes the
 * tree in the destructor; filesystem errors go into an ignored error code.
 */
#include "TempFolder.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

CTempFolder::CTempFolder()
{
    static int count = 0;
    char base[MAX_PATH];
    GetTempPathA(sizeof(base), base);
    char name[MAX_PATH];
    // GetTempPathA ends its result with a backslash, so the name follows directly.
    snprintf(name, sizeof(name), "%sduskmere-test-%lu-%d", base, GetCurrentProcessId(), ++count);
    m_Path = name;
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
    std::filesystem::create_directories(m_Path, error);
}

CTempFolder::~CTempFolder()
{
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
}

bool CTempFolder::Write(const std::string& name, const std::string& content) const
{
    std::ofstream file(File(name), std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(file.flush());
}
