// The renderer's entry point: builds the scene application, starts it and runs it, then lets go
// of what the run leaves. A start that fails ends with a non-zero exit code.
#include "Duskmere.h"
#include "EntryPoint.h"

#include "Utils/LanguageTable.h"

namespace
{

// The language table is there before anything is translated, English until the first text.
const bool g_LanguageTableLoaded = LoadLanguageTable("", 111) && SelectLanguage("en");

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    (void)g_LanguageTableLoaded;
    int exitCode = 1;
    {
        CDuskmere application{std::string(commandLine ? commandLine : "")};
        if (application.Create(instance) >= 0)
            exitCode = application.Run();
        ReleaseAfterRun(application);
    }
    return exitCode;
}
