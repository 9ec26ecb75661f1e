// The framework's usage statistics: Create starts them from what the application knows (scene
// name, back buffer, monitors) unless the maker key switches them off, and the sender's release
// with the application sends "end"; against the HTTP recorder on loopback.
#include "ApplicationTest.h"
#include "../Reports/QueryFields.h"
#include "../Reports/ReportsTestSupport.h"

namespace
{
class CAnalyticsHookTest : public CApplicationTest
{
protected:
    CTempFolder m_Folder;
    CRecorder m_Recorder{"http", m_Folder};
    CMakerKeySnapshot m_Key;
};
} // namespace

TEST_F(CAnalyticsHookTest, CreateSendsTheStartAndTheReleaseSendsEnd)
{
    ASSERT_NE(0, m_Recorder.Port());
    PointAnalyticsAt(m_Key, m_Recorder.Port());
    CClearApplication& application = NewApplication();
    application.m_SceneName = "Test Forest";
    ASSERT_EQ(0, Create());
    // The timing, then the screen view's two events.
    const std::vector<QueryFields> start = RecordedEvents(m_Recorder, 3);
    ASSERT_EQ(3u, start.size());
    EXPECT_EQ("timing", Field(start[0], "en"));
    const std::string size = std::to_string(application.m_DeviceSettings.BackBufferWidth) + "x" +
                             std::to_string(application.m_DeviceSettings.BackBufferHeight);
    EXPECT_EQ(size, Field(start[0], "sr"));
    EXPECT_EQ("page_view", Field(start[1], "en"));
    EXPECT_EQ("Test_Forest%2FScreensaver", Field(start[1], "dl"));
    EXPECT_EQ("ScreenView", Field(start[2], "en"));
    Close();
    m_Application.reset();
    const std::vector<QueryFields> all = RecordedEvents(m_Recorder, start.size() + 1);
    ASSERT_LT(start.size(), all.size());
    EXPECT_EQ("end", Field(all.back(), "en"));
}

TEST_F(CAnalyticsHookTest, TheMakerKeySwitchesThemOff)
{
    ASSERT_NE(0, m_Recorder.Port());
    PointAnalyticsAt(m_Key, m_Recorder.Port());
    m_Key.SetText("DisableAnalytics", "");
    NewApplication();
    ASSERT_EQ(0, Create());
    Close();
    m_Application.reset();
    Sleep(500);
    EXPECT_TRUE(m_Recorder.Records().empty());
}
