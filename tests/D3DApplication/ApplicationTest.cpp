/*
 * Puts a recording object between the framework and the real Direct3D, and runs the framework's
 * test program as a child. SetUp wraps the real object and redirects the framework's creation hook
 * to it, so an application made by NewApplication reaches Direct3D through the recorder once
 * Create runs. TearDown undoes this in reverse: window, application, hook, recorder. The recorder
 * is passed through a global, so one fixture at a time can be active in the process.
 */
#include "ApplicationTest.h"

#include "ChildProcess.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

CRecordingDirect3D* g_NextDirect3D = nullptr;

// The hook is a plain function pointer and cannot carry the fixture, hence the global. No
// reference is added: the fixture keeps ownership and deletes the object.
IDirect3D9* WINAPI HandOutRecordingDirect3D(UINT)
{
    return g_NextDirect3D;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::string content = text.str();
    // Lets the tests search for texts that end in a bare "\n".
    content.erase(std::remove(content.begin(), content.end(), '\r'), content.end()); // text-mode files
    return content;
}

} // namespace

bool ContainsInOrder(const std::string& log, std::initializer_list<const char*> texts)
{
    size_t at = 0;
    for (const char* text : texts)
    {
        at = log.find(text, at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

void DrainMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message != WM_QUIT)
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
}

void CApplicationTest::SetUp()
{
    IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(real, nullptr);
    m_Direct3D = new CRecordingDirect3D(real);
    g_NextDirect3D = m_Direct3D;
    g_CreateDirect3D = HandOutRecordingDirect3D;
    // NewLogText cuts the log here, so a test does not find lines written by earlier tests.
    m_LogMark = g_MainLog.GetText().size();
}

void CApplicationTest::TearDown()
{
    // The application still uses the recording object while it closes and is destroyed, so that
    // object goes last.
    Close();
    m_Application.reset();
    g_CreateDirect3D = Direct3DCreate9;
    delete m_Direct3D;
    m_Direct3D = nullptr;
}

CClearApplication& CApplicationTest::NewApplication(const std::string& commandLine)
{
    Close();
    m_Application.reset();
    // The old application is already gone here; a lone reset(new ...) would construct the new one
    // while the old one still lived.
    m_Application.reset(new CClearApplication(commandLine));
    return *m_Application;
}

int CApplicationTest::Create()
{
    return m_Application->Create(GetModuleHandleA(nullptr));
}

void CApplicationTest::Close()
{
    // The stored handle may outlive its window, hence IsWindow. SendMessageA returns only after
    // WM_CLOSE was handled, so the monitor windows are looked at afterwards.
    if (m_Application && m_Application->m_MainWindow && IsWindow(m_Application->m_MainWindow))
        SendMessageA(m_Application->m_MainWindow, WM_CLOSE, 0, 0);
    if (m_Application)
        for (uint32_t i = 0; i < m_Application->m_MonitorCount; ++i)
            if (m_Application->m_Monitors[i].window && IsWindow(m_Application->m_Monitors[i].window))
                DestroyWindow(m_Application->m_Monitors[i].window);
    DrainMessages();
}

CFrameworkRun RunFramework(const std::string& options, const CTempFolder& folder)
{
    const std::string outputPath = folder.File("output.txt");
    const std::string logPath = folder.File("framework.log");
    CFrameworkRun run;
    run.exitCode = RunProgramWithOutput("FrameworkApp.exe --log=" + logPath + " " + options, outputPath, 120000);
    // All bits set stands for a run without an exit code; output and log then stay empty.
    if (run.exitCode == ~DWORD(0))
        return run;
    run.output = ReadFile(outputPath);
    run.log = ReadFile(logPath);
    return run;
}
