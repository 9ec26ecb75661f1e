// The failure kit: the source-line message, the logging checks of HRESULT calls with the names
// of their results, the gate of a failure that repeats, and the release of a reference.
#include "Utils/Failure.h"
#include "Utils/ErrorText.h"

#include <d3d9.h>
#include <dsound.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <regex>
#include <string>

namespace
{
// What the main log received since the mark, without the time stamps.
class CMainLogMark
{
public:
    std::string Text() const
    {
        // Matches a stamp such as "12:34:56:0789 - " wherever it occurs, so messages of several
        // lines can be compared as well. Static, so that the expression is compiled once.
        static const std::regex stamp("\\d{2}:\\d{2}:\\d{2}:\\d{4} - ");
        return std::regex_replace(g_MainLog.GetText().substr(m_Start), stamp, "");
    }

private:
    // The length of the log when the mark is made; Text cuts there. The mark must therefore be
    // made before the call under test, and the log may only grow while it is in use.
    size_t m_Start = g_MainLog.GetText().size();
};
} // namespace

TEST(Failure, LogErrorLineNamesTheSourceAndLine)
{
    CMainLogMark mark;
    LogErrorLine("src\\Graphics\\TexMap", 482);
    EXPECT_EQ(mark.Text(), "Error in src\\Graphics\\TexMap, line 482\n");
}

TEST(Failure, LogFailureWritesTheMessageAsItStands)
{
    CMainLogMark mark;
    // The message holds "% o" and "%s", which used as a format would ask for arguments that do not
    // exist. It has to reach the log as plain text.
    EXPECT_EQ(LogFailure("  ReadMMIO error: 100% of %s\n"), E_FAIL);
    EXPECT_EQ(mark.Text(), "  ReadMMIO error: 100% of %s\n");
}

TEST(Failure, LogFailedCallNamesTheResult)
{
    struct
    {
        HRESULT result;
        const char* name;
    } const cases[] = {
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(GetErrorText(c.result), c.name);
        CMainLogMark mark;
        // The result is handed back, so a caller can log and return in one statement.
        EXPECT_EQ(LogFailedCall("Can't CreateDevice: %s!\n", c.result), c.result);
        EXPECT_EQ(mark.Text(), std::string("Can't CreateDevice: ") + c.name + "!\n");
    }
}

TEST(Failure, FailedLoggedLogsOnlyAFailureInHexadecimal)
{
    CMainLogMark mark;
    EXPECT_FALSE(FailedLogged(S_OK, "m_pSoundBuffer->Play FAILED: %x\n"));
    // S_FALSE is a success code: only a negative HRESULT counts as a failure.
    EXPECT_FALSE(FailedLogged(S_FALSE, "m_pSoundBuffer->Play FAILED: %x\n"));
    EXPECT_EQ(mark.Text(), "");
    EXPECT_TRUE(FailedLogged(DSERR_BUFFERLOST, "m_pSoundBuffer->Play FAILED: %x\n"));
    EXPECT_EQ(mark.Text(), "m_pSoundBuffer->Play FAILED: 88780096\n");
}

TEST(Failure, RepeatingFailureIsNewOnlyAfterASuccess)
{
    // Call 4 is new because calls 2 and 3 succeeded. Call 5 has another code but no success before
    // it, so it belongs to the same run of failures and is not new.
    const HRESULT results[] = {E_FAIL, E_FAIL, S_OK, S_OK, DSERR_BUFFERLOST, E_FAIL, S_OK, E_FAIL};
    const bool expected[] = {true, false, false, false, true, false, false, true};
    CRepeatingFailure gate;
    for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i)
        EXPECT_EQ(gate.IsNew(results[i]), expected[i]) << "call " << i;
}

TEST(Failure, SafeReleaseGivesUpOneReferenceAndForgetsIt)
{
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    // A plain copy of the pointer that adds no reference. The AddRef below raises the count to 2,
    // so the stream outlives SafeRelease, and the final Release returning 0 shows that exactly one
    // reference was given up.
    IStream* kept = stream;
    EXPECT_EQ(kept->AddRef(), 2u);
    SafeRelease(stream);
    EXPECT_EQ(stream, nullptr);
    SafeRelease(stream); // a null reference is left alone
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(kept->Release(), 0u);
}
