/*
 * Builds the renderer's quoted start command and reads or writes it as the user's autostart value.
 * The on state is decided by comparing whole command texts, so a value naming another folder
 * counts as off.
 */
#include "Autostart.h"

#include "D3DApplication/CrossProgramNames.h"
#include "Launcher.h"
#include "ProductNames.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <windows.h>

std::string AutostartCommand(const std::string& folder)
{
    if (folder.empty())
        return std::string();
    // A quote would end the quoted program path and put the rest of the folder into the command.
    if (folder.find('"') != std::string::npos)
    {
        CLog::Print(&g_MainLog, "The installation folder \"%s\" holds a quote character: no autostart command\n",
                    folder.c_str());
        return std::string();
    }
    // A folder recorded as "C:\Sky" or "C:\Sky\" builds the same text, which the comparison in
    // IsAutostartStored relies on.
    const std::string separator = folder.back() == '\\' ? "" : "\\";
    return "\"" + folder + separator + kRendererFileName + "\" /w";
}

std::string InstalledAutostartCommand()
{
    return AutostartCommand(GetInstallationFolder());
}

bool IsAutostartStored(const std::string& command)
{
    std::string stored;
    // An empty command is refused first, as it would otherwise equal the empty text that stands
    // for off.
    if (command.empty() || FAILED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, stored, true)))
        return false;
    return _stricmp(stored.c_str(), command.c_str()) == 0;
}

bool StoreAutostart(const std::string& command)
{
    return SUCCEEDED(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, command.c_str(), true));
}
