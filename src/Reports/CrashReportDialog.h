// The crash-report dialog (resource 199 of the program, CrashReportDialog.rc): it tells the user
// that the screensaver failed and offers to mail the log and the dump. Whatever the answer, the
// process then ends with exit code 1. Threading: the calling thread, modal, without an owner.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Shows the dialog; on "Send Error Report" calls the pre-send callback and mails the files.
[[noreturn]] void ShowCrashReportDialog(const std::vector<std::string>& files);

INT_PTR CALLBACK CrashReportDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
