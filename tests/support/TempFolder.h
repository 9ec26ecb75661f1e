// A fresh folder in the system's temporary folder, removed with its content on destruction.
#pragma once

#include <string>

class CTempFolder
{
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    // The folder's absolute path, without a final backslash.
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "\\" + name; }

    // Writes a file (binary) below the folder; false when it cannot.
    bool Write(const std::string& name, const std::string& content) const;

private:
    std::string m_Path;
};
