// Runs in a folder as the current directory and goes back afterwards.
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
