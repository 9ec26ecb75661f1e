/*
 * Locates the renderer, starts it as a child process and blocks until it exits. RunRenderer takes
 * the first candidate path that is a file, then picks a working folder separately, since the
 * program may be found in one place and its installation recorded in another. The lookups report
 * failure as an empty string, which callers skip or pass on; RunRenderer turns an empty path or a
 * failed start into a message box.
 */
#include "Launcher.h"

#include "ShellText.h"
#include "Utils/LanguageTable.h"
#include "Utils/Registry.h"

#include <shlobj.h>
#include <windows.h>

#include <vector>

namespace
{
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A folder text of a Win32 call that fills a buffer: empty when the call failed or the buffer
// cut the text (a cut path names some other place).
std::string FolderFromBuffer(const std::vector<char>& buffer, DWORD length)
{
    // The two calls report a short buffer differently: GetModuleFileNameA returns the buffer size,
    // GetCurrentDirectoryA the size it would need. Both are at least buffer.size(), while a
    // complete text is shorter by its terminator.
    if (length == 0 || length >= buffer.size())
        return std::string();
    return std::string(buffer.data(), length);
}

std::string OwnFolder()
{
    std::vector<char> path(261);
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The result keeps its trailing backslash, so RendererCandidates appends the name to it
    // directly, unlike the other folders.
    return GetFolderOfPath(FolderFromBuffer(path, length));
}

std::string CurrentFolder()
{
    std::vector<char> folder(2048);
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), folder.data());
    return FolderFromBuffer(folder, length);
}

std::string ProgramFilesFolder()
{
    char folder[MAX_PATH] = {};
    return SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE) ? folder : std::string();
}

std::string RegistryFolder(const std::string& subKey, const char* valueName, bool want64BitView)
{
    std::string folder;
    ReadRegistryString(HKEY_LOCAL_MACHINE, subKey.c_str(), valueName, folder, want64BitView);
    return folder;
}

std::string AppPath()
{
    return RegistryFolder(kProductKey, "AppPath", true);
}

// The suffix completes the name of the uninstall entry, so one helper serves the entries of both
// product names.
std::string InstallLocation(const char* suffix, bool want64BitView)
{
    return RegistryFolder(std::string(kUninstallKey) + kProductName + suffix, "InstallLocation", want64BitView);
}

bool IsFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // test a path that doesn't exist would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The places the renderer may be, in the order they are asked.
std::vector<std::string> RendererCandidates(const std::string& name)
{
    std::vector<std::string> candidates;
    const std::string own = OwnFolder();
    if (!own.empty())
        candidates.push_back(own + name);
    const std::string programFiles = ProgramFilesFolder();
    const std::string folders[] = {
        AppPath(),
        InstallLocation("_is1", false),
        InstallLocation(" and Animated Wallpaper_is1", false),
        programFiles.empty() ? std::string() : programFiles + "\\" + kProductName,
        CurrentFolder(),
    };
    for (const std::string& folder : folders)
    {
        // Empty folders are left out because "\" plus the name would point to the root of the
        // current drive.
        if (!folder.empty())
            candidates.push_back(folder + "\\" + name);
    }
    return candidates;
}

void ShowError(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), Translate("Error!").c_str(), MB_OK | MB_ICONERROR);
}
} // namespace

std::string GetFolderOfPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindRendererExecutable(const std::string& name)
{
    for (const std::string& candidate : RendererCandidates(name))
    {
        if (IsFile(candidate))
            return candidate;
    }
    return std::string();
}

std::string GetInstallationFolder()
{
    const std::string folder = AppPath();
    return folder.empty() ? InstallLocation("_is1", true) : folder;
}

std::string GetRendererWorkingFolder(const std::string& rendererPath)
{
    // Unlike GetInstallationFolder, this checks that the folder exists: CreateProcessA fails when
    // given a working folder that doesn't, so an outdated record falls through to the next choice.
    for (const std::string& folder : {AppPath(), InstallLocation("_is1", true)})
    {
        if (!folder.empty() && IsFolder(folder))
            return folder;
    }
    return GetFolderOfPath(rendererPath);
}

int RunRenderer()
{
    const std::string path = FindRendererExecutable(kRendererFileName);
    if (path.empty())
    {
        ShowError(Translate("Can't find the main file! Please reinstall screensaver."));
        return 0;
    }
    const std::string folder = GetRendererWorkingFolder(path);
    // With no application name passed, Windows takes the program from this text, and the quotes
    // keep a path with blanks, such as one under "C:\Program Files", in one piece. The string
    // isn't const because the call takes a writable buffer.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
    {
        // Read before anything else, as the translation and message box calls may overwrite the
        // thread's last error.
        const DWORD error = GetLastError();
        ShowError(TranslateWith(
            "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
            {std::to_string(error)}));
        return 0;
    }
    // The process handle has to stay open for the wait; closing both handles afterwards lets the
    // system free the process and thread objects.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
