// Fixtures of the framework tests: the test application created in this process over a
// recording Direct3D object (so a test can fail chosen calls and read what reached Direct3D),
// and a run of the framework test program as a child, for the paths that end the process.
#pragma once

#include "ClearApplication.h"
#include "RecordingDirect3D.h"
#include "TempFolder.h"
#include "Utils/Log.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

class CApplicationTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new application (the previous one closed) over the recording Direct3D object.
    CClearApplication& NewApplication(const std::string& commandLine = "");
    // Create of the current application; its result.
    int Create();
    // Closes the application's window as a user would and drops the messages that follow.
    void Close();
    CRecordingDevice* Device() const { return static_cast<CRecordingDevice*>(m_Application->m_pd3dDevice); }
    std::string NewLogText() const { return g_MainLog.GetText().substr(m_LogMark); }

    CRecordingDirect3D* m_Direct3D = nullptr; // owned
    std::unique_ptr<CClearApplication> m_Application;
    size_t m_LogMark = 0;
};

// True when the log holds the lines' texts in this order (each line has its own time stamp).
bool ContainsInOrder(const std::string& log, std::initializer_list<const char*> texts);

// Removes every waiting message of this thread, WM_QUIT included.
void DrainMessages();

struct CFrameworkRun
{
    DWORD exitCode = 0;
    std::string output; // what the program printed
    std::string log;    // its main log
};

// Runs the framework test program with the options (see FrameworkApp.cpp), up to 120 s.
CFrameworkRun RunFramework(const std::string& options, const CTempFolder& folder);
