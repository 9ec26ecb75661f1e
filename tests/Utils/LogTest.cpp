// The log: stamping across partial lines, the line budget with its held-back messages, the cut
// of long messages, the file on disk, and messages from several threads.
#include "Utils/Log.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
// Three two-digit fields and a four-digit one, then " - ". Message text of the same shape would be
// replaced too, so the test messages avoid it.
const std::regex kStamp("\\d{2}:\\d{2}:\\d{2}:\\d{4} - ");

// The text with each time stamp replaced by "<T>".
std::string Unstamped(const std::string& text)
{
    return std::regex_replace(text, kStamp, "<T>");
}

// Each message goes in as the argument of "%s", not as the format, so "100% of %s %n\n" reaches
// the log unchanged.
void PrintAll(CLog& log, const std::vector<std::string>& messages)
{
    for (const std::string& message : messages)
        CLog::Print(&log, "%s", message.c_str());
}

std::string ReadBinary(const std::string& path)
{
    // Binary mode keeps "\r\n" as it is on disk. Text mode would turn it into "\n", and the
    // line-end checks could not pass.
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Milliseconds since midnight of a stamp "hh:mm:ss:mmmm - ".
int StampMilliseconds(const std::string& stamp)
{
    unsigned hour, minute, second, millisecond;
    // The result of sscanf is not checked: the caller passes only matches of kStamp, which have
    // all four fields. "01:02:03:0456 - " gives ((60 + 2) * 60 + 3) * 1000 + 456 = 3723456.
    sscanf(stamp.c_str(), "%u:%u:%u:%u", &hour, &minute, &second, &millisecond);
    return ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
}
} // namespace

struct StampCase
{
    std::vector<std::string> messages;
    const char* expected;
};

TEST(Log, StampsEveryLineStartOnce)
{
    // A message gets a stamp only where it begins a line, so "b" then "c" give "<T>bc". An empty
    // message at a line start already writes the stamp, and the "y\n" after it adds no second one.
    const StampCase cases[] = {
        {{"Restarting x ... ", "succeeded\n"}, "<T>Restarting x ... succeeded\n"},
        {{"a\n\nb", "c"}, "<T>a\n<T>\n<T>bc"},
        {{"\n", "x"}, "<T>\n<T>x"},
        {{""}, "<T>"},
        {{"", "y\n"}, "<T>y\n"},
        {{"100% of %s %n\n"}, "<T>100% of %s %n\n"}, // outside text is never a format
    };
    for (const StampCase& test : cases)
    {
        CLogFile log;
        PrintAll(log, test.messages);
        EXPECT_EQ(test.expected, Unstamped(log.GetText())) << "first message: " << test.messages[0];
    }
}

TEST(Log, BudgetHoldsBackTheLastTenWithTheirOwnStamps)
{
    CLogFile log;
    log.SetMaxLines(2);
    PrintAll(log, {"m1\n", "m2\n"});
    // The warning follows the second line at once, without waiting for a third message, and has no
    // stamp of its own.
    EXPECT_EQ(std::string("<T>m1\n<T>m2\n") + CLogFile::kSuspendedWarning, Unstamped(log.GetText()));

    // Twelve messages arrive while the log is suspended. It keeps the last ten, so m3 and m4 are
    // lost and the expected text goes on at m5.
    for (int i = 3; i <= 14; ++i)
        CLog::Print(&log, "m%d\n", i);
    const std::string beforeFlush = log.GetText();
    Sleep(60);
    log.SetMaxLines(-1);
    CLog::Print(&log, "after\n");

    std::string expected = std::string("<T>m1\n<T>m2\n") + CLogFile::kSuspendedWarning;
    for (int i = 5; i <= 14; ++i)
        expected += "<T>m" + std::to_string(i) + "\n";
    EXPECT_EQ(expected + "<T>after\n", Unstamped(log.GetText()));

    // The held-back messages keep the stamps they got when printed, before the pause.
    const std::string text = log.GetText();
    std::vector<int> stamps;
    for (std::sregex_iterator it(text.begin(), text.end(), kStamp), end; it != end; ++it)
        stamps.push_back(StampMilliseconds(it->str()));
    // Two lines before the suspension, ten held back and "after" make 13. This must be an ASSERT,
    // as the next check indexes the second to last stamp.
    ASSERT_EQ(13u, stamps.size());
    // Compares "after" with m14, printed before the 60 ms sleep. Stamps made at the flush would
    // lie almost together; 50 leaves room for timer steps.
    EXPECT_GE(stamps.back() - stamps[stamps.size() - 2], 50);
    EXPECT_EQ(std::string("<T>m1\n<T>m2\n") + CLogFile::kSuspendedWarning, Unstamped(beforeFlush));
}

TEST(Log, BudgetStatesWithoutHeldBackMessages)
{
    CLogFile log;
    CLog::Print(&log, "a\n");
    log.SetMaxLines(-1);
    EXPECT_EQ("<T>a\n", Unstamped(log.GetText()));

    log.SetMaxLines(0); // suspends at once, without the warning
    CLog::Print(&log, "b\n");
    EXPECT_EQ("<T>a\n", Unstamped(log.GetText()));
    // Lifting the budget writes the held-back "b" by itself; no further Print is needed.
    log.SetMaxLines(-1);
    EXPECT_EQ("<T>a\n<T>b\n", Unstamped(log.GetText()));
}

TEST(Log, OverLongMessageIsCut)
{
    CLogFile log;
    const std::string message(20000, 'x');
    CLog::Print(&log, "%s", message.c_str());
    // The limit counts the message without its stamp, and nothing marks the cut.
    EXPECT_EQ("<T>" + std::string(CLog::kMaxMessageLength, 'x'), Unstamped(log.GetText()));
}

TEST(Log, FileGetsWhatFollowsItsOpeningWithCrLf)
{
    CTempFolder folder;
    const std::string path = folder.File("run.log");
    CLogFile log;
    CLog::Print(&log, "before\n");
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_EQ(path, log.GetFileName());
    CLog::Print(&log, "one\ntwo\n");
    log.Close();
    CLog::Print(&log, "closed\n");

    // The file has "\r\n" where the text in memory has "\n". "before" and "closed" are only in
    // memory, as they were printed while no file was open.
    EXPECT_EQ("<T>one\r\n<T>two\r\n", Unstamped(ReadBinary(path)));
    EXPECT_EQ("<T>before\n<T>one\n<T>two\n<T>closed\n", Unstamped(log.GetText()));
}

TEST(Log, MainLogOpensItsFileAndSurvivesAFailedOpen)
{
    CTempFolder folder;
    EXPECT_FALSE(OpenLogFile((folder.Path() + "\\missing folder\\x.log").c_str()));
    CLog::Print(&g_MainLog, "still logging\n");
    // Searches instead of comparing the whole text, because g_MainLog is shared by all tests of
    // the process and may hold their lines.
    EXPECT_NE(std::string::npos, g_MainLog.GetText().find("still logging\n"));

    const std::string path = folder.File("main.log");
    ASSERT_TRUE(OpenLogFile(path.c_str()));
    CLog::Print(&g_MainLog, "to the file\n");
    g_MainLog.Close();
    EXPECT_EQ("<T>to the file\r\n", Unstamped(ReadBinary(path)));
}

// Opening another file while one is open closes the first (it can be deleted at once) and sends
// the text to the second; an open that fails keeps the file that is open.
TEST(Log, ReopeningTheMainLogMovesToTheNewFileAndClosesTheOld)
{
    CTempFolder folder;
    const std::string first = folder.File("first.log"), second = folder.File("second.log");
    ASSERT_TRUE(OpenLogFile(first.c_str()));
    CLog::Print(&g_MainLog, "one\n");
    // This open fails while first.log is open, so "two" must still land in first.log.
    EXPECT_FALSE(OpenLogFile((folder.Path() + "\\missing folder\\x.log").c_str()));
    CLog::Print(&g_MainLog, "two\n");
    ASSERT_TRUE(OpenLogFile(second.c_str()));
    CLog::Print(&g_MainLog, "three\n");

    EXPECT_EQ("<T>one\r\n<T>two\r\n", Unstamped(ReadBinary(first)));
    EXPECT_TRUE(DeleteFileA(first.c_str())) << "the first file is still open";
    EXPECT_EQ(second, g_MainLog.GetFileName());
    g_MainLog.Close();
    EXPECT_EQ("<T>three\r\n", Unstamped(ReadBinary(second)));
}

TEST(Log, ThreadsNeverInterleaveMessages)
{
    CLogFile log;
    const int kThreads = 8, kMessages = 300;
    std::vector<std::thread> threads;
    // The lambda copies t, which changes with the next turn of the loop, but refers to log, which
    // outlives the threads because they are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&log, t]
            {
                for (int m = 0; m < kMessages; ++m)
                    CLog::Print(&log, "thread %d message %d\n", t, m);
            });
    for (std::thread& thread : threads)
        thread.join();

    std::istringstream lines(Unstamped(log.GetText()));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        int t = -1, m = -1;
        ASSERT_EQ(2, sscanf(line.c_str(), "<T>thread %d message %d", &t, &m)) << line;
        // sscanf ignores what follows the last number, so the line is rebuilt and compared whole
        // to catch text mixed in from another thread.
        ASSERT_EQ(line, "<T>thread " + std::to_string(t) + " message " + std::to_string(m));
        // Messages of different threads may alternate, but those of one thread must appear in the
        // order it printed them.
        EXPECT_EQ(next[t]++, m);
        ++count;
    }
    EXPECT_EQ(kThreads * kMessages, count);
}
