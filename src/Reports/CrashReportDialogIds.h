// Ids of the crash-report dialog, shared by its resource script and its procedure.
#pragma once

#define IDD_CRASH_REPORT 199
#define IDC_CRASH_DONT_SEND 200
#define IDC_CRASH_PROBLEM_TEXT 201
#define IDC_CRASH_SEND 202
#define IDC_CRASH_REPORT_TEXT 203
