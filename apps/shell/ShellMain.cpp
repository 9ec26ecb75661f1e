// The entry of "Duskmere 3D Screensaver.scr": the language table is loaded before the entry runs
// (every text the shell shows goes through it), then one mode of the command line runs.
#include "ShellModule.h"

namespace
{
const bool g_LanguageTableLoaded = LoadShellLanguageTable();
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return ShellWinMain(instance, GetCommandLineA());
}
