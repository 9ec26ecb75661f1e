// The crash-report mail: base64, attachments and their names, the MIME text for none, one and two
// files, libcurl's read function on short buffers, and the transfer to the SMTP recorder on
// loopback with and without STARTTLS.
#include "Reports/CrashReportMail.h"
#include "ReportsTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// The message as libcurl reads it, in buffers of the given size; checks that no call writes
// past its buffer.
std::string ReadAll(CrashReportMail& mail, size_t bufferSize)
{
    std::string message;
    // The eight '#' after the offered space are a guard: the callback is told only bufferSize, so
    // a longer write changes the tail that is compared after each call.
    std::string buffer(bufferSize + 8, '#');
    // The bound ends the loop even if the callback never returns 0, which is its sign for the end
    // of the message.
    for (int calls = 0; calls < 100000; ++calls)
    {
        const size_t length = CrashReportMail::ReadCallback(buffer.data(), 1, bufferSize, &mail);
        EXPECT_LE(length, bufferSize);
        EXPECT_EQ(std::string(8, '#'), buffer.substr(bufferSize)) << "written past the buffer";
        if (length == 0)
            break;
        message.append(buffer.data(), length);
    }
    return message;
}

// A mail with the fixed headers; the date line is checked apart and taken out.
void SetHeaders(CrashReportMail& mail)
{
    mail.SetRecipient("support@korvane.example");
    mail.SetSender("Duskmere_3D_Screensaver@korvane.example", "Duskmere 3D Screensaver");
    mail.SetSubject("Crash report data");
}

// Cuts out the whole line with its CRLF, so the text before and after joins up again and compares
// with kHeaders. Without a match the expectation fails and the message comes back unchanged.
std::string WithoutDate(const std::string& message)
{
    // The zone must read +0000, so a header with a local offset does not match.
    const std::regex date("Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|"
                          "Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000\r\n");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(message, match, date)) << message.substr(0, 300);
    return match.empty() ? message : match.prefix().str() + match.suffix().str();
}

const std::string kHeaders = "To: <support@korvane.example>\r\n"
                             "From: Duskmere 3D Screensaver <Duskmere_3D_Screensaver@korvane.example>\r\n"
                             "Subject: Crash report data\r\n"
                             "MIME-Version: 1.0\r\n";

// The base64 lines bring their own CRLF, so the two added here leave an empty line after the data.
// The end-to-end test finds the end of an attachment by it.
std::string Part(const std::string& name, const std::string& base64Lines)
{
    return "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n" +
           "Content-Transfer-Encoding: base64\r\n" + "Content-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n" + base64Lines + "\r\n\r\n";
}

// Two hyphens go before it at each part and two more after it at the end of the message. Base64
// has no hyphen, so encoded data cannot look like a delimiter.
const std::string kBoundary = "==cd42448edf10bca4640bc7d6365e1961==";
} // namespace

TEST(CrashReportMail, Base64OfTheStandardVectors)
{
    // The lengths cover all three remainders of a division by 3, and so no, one and two '=' of
    // padding. FB FF BF splits into the six-bit values 62, 63, 62, 63, which reach '+' and '/'.
    // Strings with zero bytes need the explicit length, as a literal would end at the first zero.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"}, {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, text] : vectors)
        EXPECT_EQ(text, Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) << text;
}

TEST(CrashReportMail, AttachmentsAreCutIntoLinesOf72)
{
    CTempFolder folder;
    // 100 bytes make 33 full groups of three and one byte over, so 34 * 4 = 136 characters: a line
    // of 72 and one of 64. A line of 72 holds 54 bytes, whole groups, so the cut never falls
    // inside a group.
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    folder.Write("dump.dmp", bytes);
    folder.Write("empty.log", "");
    folder.Write("one.bin", "x");
    CrashReportMail mail;
    mail.AddAttachment(folder.File("dump.dmp"), "minidump.dmp");
    mail.AddAttachment(folder.File("empty.log"), "empty.txt");
    mail.AddAttachment(folder.File("one.bin"), "");
    mail.AddAttachment(folder.File("missing.log"), "missing.txt");
    // The missing file adds no entry, while the empty one does, with no lines. The assertion
    // guards the indexing below.
    ASSERT_EQ(3u, mail.Attachments().size());

    const auto& dump = mail.Attachments()[0];
    const std::string text = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_EQ(2u, dump.m_Base64Lines.size());
    EXPECT_EQ(text.substr(0, 72) + "\r\n", dump.m_Base64Lines[0]);
    EXPECT_EQ(text.substr(72) + "\r\n", dump.m_Base64Lines[1]);
    EXPECT_EQ(136u, text.size());

    EXPECT_EQ("empty.txt", mail.Attachments()[1].m_Name);
    EXPECT_TRUE(mail.Attachments()[1].m_Base64Lines.empty());
    EXPECT_EQ("one.bin", mail.Attachments()[2].m_Name); // no name given: the file's own
    EXPECT_EQ(std::vector<std::string>({"eA==\r\n"}), mail.Attachments()[2].m_Base64Lines);
}

TEST(CrashReportMail, ReportFilesAreNamedAfterThePathWithTxtForLog)
{
    // Only a lower-case ".log" at the very end is replaced: ".LOG", ".log.bak" and a ".log" in a
    // folder name stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\windows\\syswow64\\Duskmere.log", "Duskmere.txt"},
        {"C:\\logs\\Duskmere.LOG", "Duskmere.LOG"},
        {"C:\\logs\\Duskmere.log.bak", "Duskmere.log.bak"},
        {"C:\\temp\\minidump.dmp", "minidump.dmp"},
        {"Duskmere.log", "Duskmere.txt"},
        {"C:\\a.log\\noextension", "noextension"},
        {"C:\\logs\\.log", ".txt"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(name, CrashReportAttachmentName(path)) << path;
}

TEST(CrashReportMail, MessageTextForNoneOneAndTwoAttachments)
{
    CTempFolder folder;
    folder.Write("Duskmere.log", "log line\r\n");
    folder.Write("minidump.dmp", "MDMP");

    CrashReportMail none;
    SetHeaders(none);
    EXPECT_EQ(kHeaders, WithoutDate(ReadAll(none, 4096)));

    CrashReportMail one;
    SetHeaders(one);
    one.AddAttachment(folder.File("Duskmere.log"), "Duskmere.txt");
    // A single file is not wrapped in multipart: its content headers follow the mail's own headers
    // directly.
    EXPECT_EQ(kHeaders + Part("Duskmere.txt", "bG9nIGxpbmUNCg==\r\n"), WithoutDate(ReadAll(one, 4096)));

    CrashReportMail two;
    SetHeaders(two);
    two.AddAttachment(folder.File("Duskmere.log"), "Duskmere.txt");
    two.AddAttachment(folder.File("minidump.dmp"), "minidump.dmp");
    EXPECT_EQ(kHeaders + "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"\r\n\r\n" + "--" + kBoundary +
                  "\r\n" + Part("Duskmere.txt", "bG9nIGxpbmUNCg==\r\n") + "--" + kBoundary + "\r\n" +
                  Part("minidump.dmp", "TURNUA==\r\n") + "--" + kBoundary + "--\r\n",
              WithoutDate(ReadAll(two, 4096)));
}

TEST(CrashReportMail, ShortBuffersGetTheSameMessageInPieces)
{
    CTempFolder folder;
    // 300 bytes become 400 characters, five full lines of 72 and one of 40. A full line with its
    // CRLF takes 74 bytes, so the sizes 73, 74 and 75 are one short, exact and one over, and the
    // small sizes split each line many times.
    folder.Write("dump.dmp", std::string(300, '\x5A'));
    const auto build = [&](CrashReportMail& mail) {
        SetHeaders(mail);
        mail.AddAttachment(folder.File("dump.dmp"), "minidump.dmp");
        mail.AddAttachment(folder.File("dump.dmp"), "second.dmp");
    };
    CrashReportMail whole;
    build(whole);
    const std::string expected = ReadAll(whole, 1 << 16);
    for (size_t size : {1, 3, 7, 73, 74, 75})
    {
        // A new mail for each size, because ReadAll reads a mail to its end. The date is cut from
        // both sides, as the mails may be built in different seconds.
        CrashReportMail pieces;
        build(pieces);
        EXPECT_EQ(WithoutDate(expected), WithoutDate(ReadAll(pieces, size))) << size;
    }
    CrashReportMail empty;
    build(empty);
    char byte = '#';
    // If either factor is zero there is no room at all: the result is 0 and the byte must stay
    // untouched.
    EXPECT_EQ(0u, CrashReportMail::ReadCallback(&byte, 0, 10, &empty));
    EXPECT_EQ(0u, CrashReportMail::ReadCallback(&byte, 10, 0, &empty));
    EXPECT_EQ('#', byte);
}

class CrashReportSmtp : public testing::TestWithParam<bool>
{
};

TEST_P(CrashReportSmtp, DeliversToTheRecipientWithTlsWhenOffered)
{
    const bool offerTls = GetParam();
    CTempFolder folder;
    CRecorder recorder("smtp", folder, offerTls ? "--starttls" : "");
    ASSERT_NE(0, recorder.Port());
    CMakerKeySnapshot key;
    // SendMailSmtp is given only the mail, so this value is what directs it to the recorder.
    key.SetText("CrashReportMailServer", "127.0.0.1:" + std::to_string(recorder.Port()));
    folder.Write("Duskmere.log", "log\r\n");

    CrashReportMail mail;
    SetHeaders(mail);
    mail.AddAttachment(folder.File("Duskmere.log"), "Duskmere.txt");
    SendMailSmtp(mail);

    const auto records = recorder.WaitForRecords(1);
    ASSERT_EQ(1u, records.size());
    // The envelope sender is the recipient's address, not the one given to SetSender, which
    // appears only in the From header.
    EXPECT_EQ("support@korvane.example", records[0]["mail_from"]);
    EXPECT_EQ(std::vector<std::string>({"support@korvane.example"}),
              records[0]["rcpt_tos"].get<std::vector<std::string>>());
    EXPECT_EQ(offerTls, records[0]["tls"].get<bool>());
    std::string sent;
    for (const std::string& line : mail.Lines())
        sent += line;
    // The date line can stay in here, since both texts come from the same mail.
    EXPECT_EQ(sent, records[0]["content"].get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(PlainAndStartTls, CrashReportSmtp, testing::Bool());

TEST(CrashReportMail, NoServerSendsNothingAndReturns)
{
    CMakerKeySnapshot key;
    // Nothing is expected to listen on port 1, so the connection fails.
    key.SetText("CrashReportMailServer", "127.0.0.1:1");
    CrashReportMail mail;
    SetHeaders(mail);
    const DWORD start = GetTickCount();
    SendMailSmtp(mail);
    // The unsigned difference stays right even if the tick count wraps to zero between the two
    // calls.
    EXPECT_LT(GetTickCount() - start, 10000u);
}
