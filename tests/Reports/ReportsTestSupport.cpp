/*
 * Runs the recorder processes of the report tests, edits the registry key the settings are read
 * from, and supplies the file and wait helpers they share. A recorder talks to its test only
 * through files in the test's folder: a port file says that it is listening, and a journal with
 * one JSON record per line grows as requests arrive, so waiting means reading the journal again
 * and again. The snapshot must be built before the key is changed, since its destructor empties
 * the key and writes back what it found.
 */
#include "ReportsTestSupport.h"

#include "Reports/ReportSettings.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// Selects the 64-bit registry view whatever the bitness of the process; without it a 32-bit
// process would be redirected to a separate copy of the key.
const REGSAM kView = KEY_WOW64_64KEY;

HKEY OpenMakerKey()
{
    // A missing key is created. The handle stays null when that fails, and a valid one belongs to
    // the caller, who closes it.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &key, nullptr);
    return key;
}
} // namespace

std::string ReadWholeFile(const std::string& path)
{
    // Binary mode keeps CR LF pairs and Ctrl-Z bytes as they are in the file.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string UnixPath(const std::string& windowsPath)
{
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    // Only Wine's kernel32 exports this function. Elsewhere the lookup gives null and the path is
    // returned as it came.
    const auto toUnix = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (!toUnix)
        return windowsPath;
    // Widens char by char without a code page, so the path has to be ASCII.
    const std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* unixName = toUnix(wide.c_str());
    if (!unixName)
        return windowsPath;
    std::string result = unixName;
    // Wine allocates the name on the process heap and leaves it to the caller, so it is freed once
    // the text has been copied.
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 32 ms. The condition is tested before the clock, so it runs at least once even
        // with a time-out of 0.
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

CRecorder::CRecorder(const std::string& kind, const CTempFolder& folder, const std::string& options)
    : m_Journal(folder.File(kind + ".jsonl"))
{
    std::string command = "Z:\\usr\\bin\\python3 " DUSKMERE_RECORDERS_SCRIPT " " + kind + " \"" +
                          UnixPath(folder.Path()) + "\" " + options;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        fprintf(stderr, "CRecorder: cannot start %s (%lu)\n", command.c_str(), GetLastError());
        return;
    }
    CloseHandle(process.hThread);
    m_Process = process.hProcess;
    const std::string portFile = folder.File(kind + ".port");
    // The port file doubles as the ready signal. If it does not appear within 20 seconds, the port
    // stays 0.
    if (WaitUntil([&] { return GetFileAttributesA(portFile.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000))
        m_Port = static_cast<uint16_t>(atoi(ReadWholeFile(portFile).c_str()));
    else
        fprintf(stderr, "CRecorder: %s did not start\n", kind.c_str());
}

CRecorder::~CRecorder()
{
    // The recorder ends by itself once the test's folder is gone.
    if (m_Process)
        CloseHandle(m_Process);
}

std::vector<nlohmann::json> CRecorder::Records() const
{
    std::vector<nlohmann::json> records;
    std::istringstream lines(ReadWholeFile(m_Journal));
    std::string line;
    while (std::getline(lines, line))
    {
        // A line still being written is taken at the next look.
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        // With exceptions switched off, a line that does not parse comes back as a discarded value
        // and is left out.
        if (!record.is_discarded())
            records.push_back(record);
    }
    return records;
}

std::vector<nlohmann::json> CRecorder::WaitForRecords(size_t count, DWORD timeoutMs) const
{
    std::vector<nlohmann::json> records;
    // Each look replaces the list, so after a time-out the caller gets the records of the last
    // look, possibly fewer than count.
    WaitUntil([&] { return (records = Records()).size() >= count; }, timeoutMs);
    return records;
}

CMakerKeySnapshot::CMakerKeySnapshot()
{
    HKEY key = OpenMakerKey();
    for (DWORD index = 0;; ++index)
    {
        char name[16384];
        DWORD nameLength = sizeof(name);
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        // Type and raw bytes are kept uninterpreted, so a value of any type can be written back as
        // it was.
        std::string data(size, '\0');
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        m_Saved.push_back({name, type, data});
    }
    RegCloseKey(key);
}

CMakerKeySnapshot::~CMakerKeySnapshot()
{
    HKEY key = OpenMakerKey();
    char name[16384];
    DWORD nameLength = sizeof(name);
    // Index 0 is read each time because the remaining values move up after a deletion; a rising
    // index would skip some. The length is set again as each call overwrites it with the name's
    // own length.
    while ((nameLength = sizeof(name), RegEnumValueA(key, 0, name, &nameLength, nullptr, nullptr, nullptr,
                                                     nullptr)) == ERROR_SUCCESS)
        RegDeleteValueA(key, name);
    for (const SValue& value : m_Saved)
        RegSetValueExA(key, value.m_Name.c_str(), 0, value.m_Type, reinterpret_cast<const BYTE*>(value.m_Data.data()),
                       static_cast<DWORD>(value.m_Data.size()));
    RegCloseKey(key);
}

void CMakerKeySnapshot::SetText(const char* name, const std::string& text) const
{
    // The stored size of a REG_SZ value includes the terminating null, so "abc" is written as 4
    // bytes.
    SetRaw(name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

void CMakerKeySnapshot::SetRaw(const char* name, DWORD type, const std::string& bytes) const
{
    HKEY key = OpenMakerKey();
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

void CMakerKeySnapshot::Delete(const char* name) const
{
    HKEY key = OpenMakerKey();
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

void PointAnalyticsAt(const CMakerKeySnapshot& key, uint16_t port)
{
    key.Delete("DisableAnalytics");
    key.SetText("AnalyticsEndpoint", "http://127.0.0.1:" + std::to_string(port));
    key.SetText("AnalyticsOrigin", "https://www.korvane.example");
}
