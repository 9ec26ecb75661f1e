// Runs in a folder as the current directory and goes back afterwards: for tests of names that
// are found relative to the current directory. The current directory is process-wide, so only
// one such scope may be open at a time.
#pragma once

#include <windows.h>

#include <string>

class CCurrentDirectory
{
public:
    explicit CCurrentDirectory(const std::string& path)
    {
        GetCurrentDirectoryA(sizeof(m_Previous), m_Previous);
        SetCurrentDirectoryA(path.c_str());
    }
    ~CCurrentDirectory() { SetCurrentDirectoryA(m_Previous); }
    CCurrentDirectory(const CCurrentDirectory&) = delete;
    CCurrentDirectory& operator=(const CCurrentDirectory&) = delete;

private:
    char m_Previous[MAX_PATH] = {};
};
