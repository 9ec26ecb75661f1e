// Fixtures of the report tests: loopback recorders (tests/Reports/recorders.py, run by the
// host's Python from inside Wine) that record to a test's folder and stop by themselves, a
// snapshot of the maker key that puts its values back, and a wait helper.
#pragma once

#include "TempFolder.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The host path of a path of this Wine prefix ("C:\users\..." to "/.../drive_c/users/...").
std::string UnixPath(const std::string& windowsPath);

// A whole file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// True as soon as the condition holds; false after the time-out.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// One recorder process: "http" (answers 204) or "smtp"; options as recorders.py takes them.
class CRecorder
{
public:
    CRecorder(const std::string& kind, const CTempFolder& folder, const std::string& options = "");
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    uint16_t Port() const { return m_Port; } // 0 when the recorder did not start
    std::vector<nlohmann::json> Records() const;
    // Waits until at least count records are there; returns them.
    std::vector<nlohmann::json> WaitForRecords(size_t count, DWORD timeoutMs = 10000) const;

private:
    std::string m_Journal;
    uint16_t m_Port = 0;
    HANDLE m_Process = nullptr;
};

// Saves every value directly under the maker key; the destructor puts exactly those back.
class CMakerKeySnapshot
{
public:
    CMakerKeySnapshot();
    ~CMakerKeySnapshot();
    CMakerKeySnapshot(const CMakerKeySnapshot&) = delete;
    CMakerKeySnapshot& operator=(const CMakerKeySnapshot&) = delete;

    void SetText(const char* name, const std::string& text) const;
    void SetRaw(const char* name, DWORD type, const std::string& bytes) const;
    void Delete(const char* name) const;

private:
    struct SValue
    {
        std::string m_Name;
        DWORD m_Type;
        std::string m_Data;
    };
    std::vector<SValue> m_Saved;
};

// The maker key aimed at the recorder: statistics on, endpoint on loopback over http.
void PointAnalyticsAt(const CMakerKeySnapshot& key, uint16_t port);
