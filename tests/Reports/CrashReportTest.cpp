// Crash handling end to end, in children (CrashChild) that install it as the screensaver's
// start-up does: a fault on the main thread, on a worker thread and a stack overflow each leave a
// minidump naming the thread and the code, exit 1 and relaunch with "/SHOWEXCEPTION"; the test
// answers the relaunched dialog 199 and reads what the SMTP recorder received.
#include "Reports/CrashReportMail.h"
#include "ReportsTestSupport.h"
#include "TempRegistryKey.h"
#include "Utils/Registry.h"

#include <gtest/gtest.h>

#include <dbghelp.h>
#include <gdiplus.h>

#include <algorithm>
#include <set>

namespace
{
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FullPath(const char* relative)
{
    char path[MAX_PATH];
    GetFullPathNameA(relative, MAX_PATH, path, nullptr);
    return path;
}

// The environment of this process with TEMP and TMP at the folder and the child's product key.
std::string ChildEnvironment(const std::string& folder, const std::string& key)
{
    // An environment block is a run of zero-terminated entries closed by one more zero. The zeros
    // are appended as characters, because a "\0" literal would append nothing.
    std::string block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry; entry += strlen(entry) + 1)
    {
        const std::string text = entry;
        // The old entries are dropped so that each of these names occurs once, with the child's
        // value. TEMP and TMP are compared without case, as Windows treats variable names.
        if (_strnicmp(entry, "TEMP=", 5) != 0 && _strnicmp(entry, "TMP=", 4) != 0 &&
            text.rfind("DUSKMERE_CRASH_TEST_KEY=", 0) != 0)
            block += text + '\0';
    }
    FreeEnvironmentStringsA(strings);
    block += "TEMP=" + folder + "\\" + '\0' + "TMP=" + folder + "\\" + '\0';
    block += "DUSKMERE_CRASH_TEST_KEY=" + key + '\0';
    return block + '\0';
}

// The dump's exception stream: the thread and the code; false when the file is no minidump.
bool ReadDumpException(const std::string& path, DWORD& threadId, DWORD& code)
{
    const std::string dump = ReadWholeFile(path);
    if (dump.size() < sizeof(MINIDUMP_HEADER))
        return false;
    const auto* header = reinterpret_cast<const MINIDUMP_HEADER*>(dump.data());
    if (header->Signature != 0x504D444D /* "MDMP" */)
        return false;
    for (ULONG32 i = 0; i < header->NumberOfStreams; ++i)
    {
        // The directory is an array at an offset from the start of the file. Each entry is checked
        // against the file's size before it is read, so a truncated dump gives false instead of a
        // read past the buffer.
        const size_t at = header->StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY);
        if (at + sizeof(MINIDUMP_DIRECTORY) > dump.size())
            return false;
        const auto* entry = reinterpret_cast<const MINIDUMP_DIRECTORY*>(dump.data() + at);
        // Streams of other types are passed over, and so is an exception stream whose data would
        // reach past the end of the file.
        if (entry->StreamType != ExceptionStream || entry->Location.Rva + sizeof(MINIDUMP_EXCEPTION_STREAM) > dump.size())
            continue;
        const auto* stream = reinterpret_cast<const MINIDUMP_EXCEPTION_STREAM*>(dump.data() + entry->Location.Rva);
        threadId = stream->ThreadId;
        code = stream->ExceptionRecord.ExceptionCode;
        return true;
    }
    return false;
}

HWND FindProcessDialog(DWORD processId)
{
    struct SSearch
    {
        DWORD m_ProcessId;
        HWND m_Found;
    } search = {processId, nullptr};
    // A lambda that captures nothing converts to the plain function pointer EnumWindows takes, so
    // the process id and the result travel through the LPARAM. Returning FALSE stops at the first
    // match.
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<SSearch*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char className[32] = {};
            GetClassNameA(window, className, sizeof(className));
            // "#32770" is the window class of system dialogs. Requiring visibility keeps a caller
            // that polls waiting until the dialog is shown, not merely created.
            if (owner != s.m_ProcessId || strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
                return TRUE;
            s.m_Found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.m_Found;
}

std::string WindowText(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

// The window as the screen shows it; its distinct colours counted, saved as PNG in the folder of
// DUSKMERE_TEST_OUTPUT (when set).
size_t SaveWindowPicture(HWND window, const char* fileName)
{
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen DC: a new memory DC holds a monochrome bitmap, and a bitmap compatible
    // with it would have two colours only.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    std::set<COLORREF> colours;
    // Every second pixel in both directions, a quarter of them, is enough for the count and saves
    // slow GetPixel calls.
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2)
            colours.insert(GetPixel(memory, x, y));
    // The bitmap must be out of the DC before GDI+ reads it and before DeleteObject can free it.
    SelectObject(memory, previous);

    const char* folder = getenv("DUSKMERE_TEST_OUTPUT");
    if (folder && *folder)
    {
        CreateDirectoryA(folder, nullptr);
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
        {
            const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
            const std::string path = std::string(folder) + "/" + fileName;
            const std::wstring widePath(path.begin(), path.end());
            {
                // The inner block destroys the picture before GdiplusShutdown, after which no GDI+
                // object may be used.
                Gdiplus::Bitmap picture(bitmap, nullptr);
                if (picture.Save(widePath.c_str(), &png, nullptr) == Gdiplus::Ok)
                    printf("picture saved: %s\n", path.c_str());
            }
            Gdiplus::GdiplusShutdown(token);
        }
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colours.size();
}

// The ways to end the dialog. Send is the one that leads to a mail and a stored date; the tests
// expect the other three to have the same effect as each other.
enum class EAnswer
{
    Send,
    DontSend,
    Escape,
    Close,
};

// Gives each test its own folder, product key and mail recorder, and drives the two processes of a
// crash. RunChild comes first and returns when the crashed child has ended; AnswerRelaunch then
// picks up the process that child started, through relaunch.pid in the shared folder.
class CrashReport : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so no child starts without
        // its key or recorder.
        ASSERT_NE(nullptr, m_ProductKey.Handle());
        ASSERT_NE(0, m_Smtp.Port());
        CreateDirectoryA(m_Folder.File("logs").c_str(), nullptr);
        // The child reads LogsRootDir from this key and writes logs\CrashChild.log there; without
        // the value it would log to the TEMP folder instead.
        ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, m_ProductKey.Path().c_str(), "LogsRootDir",
                                            m_Folder.File("logs").c_str(), true));
        m_Key.SetText("CrashReportMailServer", "127.0.0.1:" + std::to_string(m_Smtp.Port()));
        m_Key.SetText("CrashReportRecipient", "crash-reports@korvane.example");
    }

    // Runs the child to its end; its exit code, or STILL_ACTIVE when it did not end in time.
    DWORD RunChild(const std::string& program, const std::string& arguments)
    {
        std::string command = "\"" + program + "\" " + arguments;
        std::string environment = ChildEnvironment(m_Folder.Path(), m_ProductKey.Path());
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // If the start fails, the error code is returned in place of an exit code, so the caller's
        // comparison shows it.
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, environment.data(), nullptr,
                            &startup, &process))
            return GetLastError();
        CloseHandle(process.hThread);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        return code;
    }

    // The relaunched process: its dialog answered; its exit code.
    DWORD AnswerRelaunch(EAnswer answer)
    {
        const std::string pidFile = m_Folder.File("relaunch.pid");
        EXPECT_TRUE(Exists(pidFile)) << "no relaunch";
        // The crashed child writes this file before it exits and RunChild waits for that exit, so
        // the id is complete here.
        const DWORD pid = static_cast<DWORD>(atol(ReadWholeFile(pidFile).c_str()));
        // Removed so that a later crash without a relaunch leaves no file; the tests check for its
        // absence.
        DeleteFileA(pidFile.c_str());
        // Opened before the dialog is answered: the handle keeps the exit code readable after the
        // process ends. The rights match the wait, the query and the termination below.
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
        if (!process)
            return GetLastError();
        HWND dialog = nullptr;
        WaitUntil([&] { return (dialog = FindProcessDialog(pid)) != nullptr; }, 30000);
        EXPECT_NE(nullptr, dialog) << "no dialog 199";
        if (dialog)
        {
            CheckDialog(dialog);
            // The messages are posted, not sent, so the test does not block while the other
            // process handles them.
            switch (answer)
            {
            case EAnswer::Send:
                PostMessageA(GetDlgItem(dialog, 202), BM_CLICK, 0, 0);
                break;
            case EAnswer::DontSend:
                PostMessageA(GetDlgItem(dialog, 200), BM_CLICK, 0, 0);
                break;
            case EAnswer::Escape:
                // The key goes to a button, as it would from the keyboard with the focus there, so
                // the dialog's message loop has to turn it into a cancel.
                PostMessageA(GetDlgItem(dialog, 202), WM_KEYDOWN, VK_ESCAPE, 0);
                break;
            case EAnswer::Close:
                PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            }
        }
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &code);
        else
            TerminateProcess(process, 99);
        CloseHandle(process);
        return code;
    }

    static void CheckDialog(HWND dialog)
    {
        EXPECT_EQ("Error", WindowText(dialog));
        EXPECT_EQ("Send Error Report", WindowText(GetDlgItem(dialog, 202)));
        EXPECT_EQ("Don't send", WindowText(GetDlgItem(dialog, 200)));
        EXPECT_EQ(0u, WindowText(GetDlgItem(dialog, 201)).find("This 3D screensaver has encountered a problem"));
        EXPECT_NE(std::string::npos, WindowText(GetDlgItem(dialog, 203)).find("Please tell Korvane about this problem."));
        RECT rect;
        GetWindowRect(dialog, &rect);
        // Each half is rounded down separately, as the expected position requires: for a screen
        // 1024 wide and a dialog 301 wide, 512 - 150 = 362, whereas (1024 - 301) / 2 would give
        // 361.
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) / 2 - (rect.right - rect.left) / 2, rect.left);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN) / 2 - (rect.bottom - rect.top) / 2, rect.top);
        Sleep(300); // painted
        // Frame, face, text and the default button's outline at least.
        EXPECT_LE(4u, SaveWindowPicture(dialog, "crash-report-dialog.png"));
    }

    std::string StoredReportDate() const
    {
        // The text stays when the value is missing, which is how the test of declined reports sees
        // that no date was stored.
        std::string date = "<none>";
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_ProductKey.Path().c_str(), "LastErrorReportTime", date, true);
        return date;
    }

    void ExpectDump(DWORD code)
    {
        DWORD threadId = 0;
        DWORD dumpedCode = 0;
        // The assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(ReadDumpException(m_Folder.File("minidump.dmp"), threadId, dumpedCode));
        // The faulting thread writes its own id to the file just before the fault, so a dump that
        // names the thread writing it, or the main thread in the worker case, would differ.
        EXPECT_EQ(ReadWholeFile(m_Folder.File("fault-thread.txt")), std::to_string(threadId));
        EXPECT_EQ(code, dumpedCode);
    }

    const std::string m_Child = FullPath("CrashChild.exe");
    // m_Folder has to stand before m_Smtp, which is constructed with it; in reverse order the
    // recorder is also destroyed while the folder object still exists.
    CTempFolder m_Folder;
    CTempRegistryKey m_ProductKey;
    CMakerKeySnapshot m_Key;
    CRecorder m_Smtp{"smtp", m_Folder};
};

// Has to use the same format and locale as the child's function, since the stored text is compared
// with it.
std::string Today()
{
    char date[16] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", date, sizeof(date));
    return date;
}
} // namespace

TEST_F(CrashReport, EachFaultDumpsRelaunchesAndSendsTheReport)
{
    struct SCase
    {
        const char* m_Mode;
        DWORD m_Code;
    };
    for (const SCase& c : {SCase{"main", EXCEPTION_ACCESS_VIOLATION}, SCase{"worker", EXCEPTION_ACCESS_VIOLATION},
                           SCase{"overflow", EXCEPTION_STACK_OVERFLOW}})
    {
        SCOPED_TRACE(c.m_Mode);
        // The previous case stored today's date, and with it the child would exit without a
        // relaunch.
        RegDeleteValueA(m_ProductKey.Handle(), "LastErrorReportTime");
        // The recorder keeps the mails of earlier cases, so each case counts from here.
        const size_t mailsBefore = m_Smtp.Records().size();
        EXPECT_EQ(1u, RunChild(m_Child, c.m_Mode));
        ExpectDump(c.m_Code);
        EXPECT_EQ(1u, AnswerRelaunch(EAnswer::Send));
        EXPECT_EQ(Today(), StoredReportDate());

        const auto mails = m_Smtp.WaitForRecords(mailsBefore + 1);
        ASSERT_EQ(mailsBefore + 1, mails.size());
        const nlohmann::json& mail = mails.back();
        EXPECT_EQ("crash-reports@korvane.example", mail["mail_from"]);
        const std::string content = mail["content"];
        EXPECT_NE(std::string::npos, content.find("Subject: Crash report data\r\nMIME-Version: 1.0\r\nDate: "));
        EXPECT_NE(std::string::npos, content.find("filename=\"CrashChild.txt\""));
        const std::string log = ReadWholeFile(m_Folder.File("logs\\CrashChild.log"));
        EXPECT_NE(std::string::npos, log.find(std::string("Crash child: ") + c.m_Mode));
        const std::string dump = ReadWholeFile(m_Folder.File("minidump.dmp"));
        for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"CrashChild.txt", log}, {"minidump.dmp", dump}})
        {
            // The end of a part's headers. The data runs from there to the next empty line, as its
            // own lines are parted by a single CRLF.
            const std::string head = "filename=\"" + name + "\"\r\n\r\n";
            const size_t start = content.find(head);
            ASSERT_NE(std::string::npos, start) << name;
            const size_t end = content.find("\r\n\r\n", start + head.size());
            std::string base64 = content.substr(start + head.size(), end - start - head.size());
            base64.erase(std::remove(base64.begin(), base64.end(), '\r'), base64.end());
            base64.erase(std::remove(base64.begin(), base64.end(), '\n'), base64.end());
            // With the line breaks gone the text equals the encoding of the whole file, because
            // padding can occur only in the last line. Both processes have ended by now, so the
            // files still hold what was sent.
            EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), base64) << name;
        }
    }

    // A report was sent today: the next crash ends without a relaunch.
    EXPECT_EQ(1u, RunChild(m_Child, "main"));
    // The last case left today's date in the key, and AnswerRelaunch deleted its id file, so a
    // file here could only come from this crash.
    EXPECT_FALSE(Exists(m_Folder.File("relaunch.pid")));
}

TEST_F(CrashReport, DeclinedReportsSendNothingAndStoreNoDate)
{
    // The cases need no reset between them: as no date is stored, every crash relaunches again.
    for (EAnswer answer : {EAnswer::DontSend, EAnswer::Escape, EAnswer::Close})
    {
        SCOPED_TRACE(static_cast<int>(answer));
        EXPECT_EQ(1u, RunChild(m_Child, "main"));
        EXPECT_EQ(1u, AnswerRelaunch(answer));
        EXPECT_EQ("<none>", StoredReportDate());
    }
    // Gives a mail sent by mistake time to reach the recorder before its absence is checked.
    Sleep(500);
    EXPECT_TRUE(m_Smtp.Records().empty());
}

TEST_F(CrashReport, NoMailServerStillEndsWithOne)
{
    // Replaces the recorder's address from SetUp with a port where no listener is expected.
    m_Key.SetText("CrashReportMailServer", "127.0.0.1:1");
    EXPECT_EQ(1u, RunChild(m_Child, "main"));
    EXPECT_EQ(1u, AnswerRelaunch(EAnswer::Send));
    EXPECT_EQ(Today(), StoredReportDate()); // recorded before the transfer
}

TEST_F(CrashReport, WithoutCallbackTheDumpDecidesAndANewCrashOverwritesIt)
{
    // One MiB is larger than the new dump. If the file were overwritten without being cut, its
    // start would still pass ExpectDump, and only the size check below would notice the old tail.
    m_Folder.Write("minidump.dmp", std::string(1 << 20, 'x')); // an old, larger dump
    // With no crash callback nothing calls ExitProcess(1), so the process ends with the
    // exception's own code.
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, RunChild(m_Child, "main --no-callback"));
    EXPECT_FALSE(Exists(m_Folder.File("relaunch.pid")));
    ExpectDump(EXCEPTION_ACCESS_VIOLATION);
    EXPECT_LT(ReadWholeFile(m_Folder.File("minidump.dmp")).size(), 1u << 20);

    // A DBGHELP.DLL beside the program is the one used.
    CreateDirectoryA(m_Folder.File("program").c_str(), nullptr);
    // The copy has a name of its own, so the Wine override below applies to this program and not
    // to CrashChild.exe.
    const std::string child = m_Folder.File("program\\StandInChild.exe");
    ASSERT_TRUE(CopyFileA(m_Child.c_str(), child.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(FullPath("stand-in\\DBGHELP.DLL").c_str(), m_Folder.File("program\\DBGHELP.DLL").c_str(), FALSE));
    // Wine prefers its own DBGHELP.DLL to one in the program's folder unless told otherwise.
    const char* const overrides = "Software\\Wine\\AppDefaults\\StandInChild.exe\\DllOverrides";
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_CURRENT_USER, overrides, "dbghelp", "native,builtin", false));
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, RunChild(child, "worker --no-callback"));
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\StandInChild.exe");
    EXPECT_EQ("STAND-IN DUMP", ReadWholeFile(m_Folder.File("minidump.dmp")));
}

// CrashingCallback takes the place of RelaunchAfterCrash and never reaches an ExitProcess, so the
// exit code 1 has to come from the handling of the second fault.
TEST_F(CrashReport, AnExceptionWhileOneIsHandledEndsTheProcessWithOne)
{
    // The crash callback itself faults: the dump of the first crash stays, nothing relaunches.
    EXPECT_EQ(1u, RunChild(m_Child, "main --crashing-callback"));
    ExpectDump(EXCEPTION_ACCESS_VIOLATION);
    EXPECT_FALSE(Exists(m_Folder.File("relaunch.pid")));
}
