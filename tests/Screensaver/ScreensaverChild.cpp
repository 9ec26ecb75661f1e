// The screensaver test application as a program of its own, for the paths that end the process:
//   --crash PRODUCT          the crash callback of an application with that product name
//   --close-while-loading    a close request arrives while the scene loads
// Started with "/SHOWEXCEPTION" (as the crash relaunch starts it) it writes its command line to
// the file named by DUSKMERE_RELAUNCH_RECORD and ends with 0.
#include "TestScreensaver.h"

#include "D3DApplication/ReportCallbacks.h"
#include "Utils/LanguageTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

class CClosingScreensaver : public CTestScreensaver
{
public:
    int InitScene() override
    {
        m_LoadingTotal += 2;
        PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
        OnLoadingProgress(0, 0);
        printf("loading went on\n");
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (strstr(GetCommandLineA(), "/SHOWEXCEPTION"))
    {
        if (FILE* record = fopen(getenv("DUSKMERE_RELAUNCH_RECORD"), "w"))
        {
            fputs(GetCommandLineA(), record);
            fclose(record);
        }
        return 0;
    }
    LoadLanguageTable("", 111);
    if (argc == 3 && strcmp(argv[1], "--crash") == 0)
    {
        CTestScreensaver app;
        app.m_ProductName = argv[2];
        app.InstallReportCallbacks();
        CScreensaverApp::StartCrashRelaunch();
        printf("the crash callback returned\n");
        return 3;
    }
    if (argc == 2 && strcmp(argv[1], "--close-while-loading") == 0)
    {
        CClosingScreensaver app;
        app.m_TuningControl.LoadControlFile();
        app.m_TuningControl.GetLeaf("Windowed")->Value(0).current = 1.0f;
        app.ReadSettings();
        app.CD3DApplication::Create(GetModuleHandleA(nullptr));
        printf("the start-up returned\n");
        return 3;
    }
    return 2;
}
