/*
 * Asks the user whether to send a crash report, mails the files on consent and then ends the
 * process. The dialog procedure only turns buttons and window messages into one of two results;
 * ShowCrashReportDialog acts on that result once the dialog is gone. The mail is put together from
 * the report settings and the given paths, and sent synchronously.
 */
#include "Reports/CrashReportDialog.h"

#include "Reports/CrashReportDialogIds.h"
#include "Reports/CrashReportMail.h"
#include "Reports/ReportCallbacks.h"
#include "Reports/ReportSettings.h"

#include <algorithm>

namespace
{
void CentreOnPrimaryScreen(HWND window)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return;
    // The window's top left corner goes half its size before the screen's middle: 400 wide on a
    // 1920 screen gives 960 - 200 = 760.
    const int x = static_cast<int>(screenWidth * 0.5f - static_cast<float>((rect.right - rect.left) / 2));
    const int y = static_cast<int>(screenHeight * 0.5f - static_cast<float>((rect.bottom - rect.top) / 2));
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The sender's address is its display name with "_" for blanks, at the maker's mail domain.
std::string SenderAddress(const std::string& name)
{
    std::string address = name;
    std::replace(address.begin(), address.end(), ' ', '_');
    return address + "@" + GetCrashReportMailDomain();
}

void MailReport(const std::vector<std::string>& files)
{
    CrashReportMail mail;
    const std::string senderName = GetCrashReportSenderName();
    // The mail's lines go out in the order of these calls, so the recipient, sender and subject
    // headers come first. Attachments are kept apart and follow them.
    mail.SetRecipient(GetCrashReportRecipient());
    mail.SetSender(SenderAddress(senderName), senderName);
    mail.SetSubject("Crash report data");
    // The name the receiver sees can differ from the file's own: "run.log" is attached as
    // "run.txt".
    for (const std::string& path : files)
        mail.AddAttachment(path, CrashReportAttachmentName(path));
    SendMailSmtp(mail);
}
} // namespace

INT_PTR CALLBACK CrashReportDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
        CentreOnPrimaryScreen(window);
        return TRUE;
    case WM_CLOSE:
        EndDialog(window, IDC_CRASH_DONT_SEND);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        // Escape arrives as IDCANCEL without any such button in the dialog, and counts as a
        // refusal just like closing the window.
        case IDCANCEL:
        case IDC_CRASH_DONT_SEND:
            EndDialog(window, IDC_CRASH_DONT_SEND);
            return TRUE;
        case IDC_CRASH_SEND:
            EndDialog(window, IDC_CRASH_SEND);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

void ShowCrashReportDialog(const std::vector<std::string>& files)
{
    // A dialog that cannot be shown (-1) counts as "Don't send".
    if (DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CRASH_REPORT), nullptr,
                        CrashReportDialogProc, 0) == IDC_CRASH_SEND)
    {
        // Called before the transfer, so its work is done even if the mail server is slow or
        // cannot be reached.
        if (g_ReportSentCallback)
            g_ReportSentCallback();
        MailReport(files);
    }
    // Nothing after the call to this function runs, whichever way the dialog ended.
    ExitProcess(1);
}
