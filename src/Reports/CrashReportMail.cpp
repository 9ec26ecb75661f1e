/*
 * Builds a mail as a list of text lines and feeds it to libcurl as an SMTP upload. The setters
 * append header lines at once, while attachments are encoded and held separately. SendMailSmtp
 * starts the transfer, and libcurl pulls the message through ReadCallback, which appends the MIME
 * part on its first call and then copies lines out piece by piece. The read position lives in the
 * mail object and is not rewound, so one object serves one transfer.
 */
#include "Reports/CrashReportMail.h"

#include "Reports/ReportSettings.h"

#include <curl/curl.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// A delimiter line starts with "--", and base64 has no hyphen, so attachment data cannot be
// mistaken for one.
const char* const kBoundary = "==cd42448edf10bca4640bc7d6365e1961==";
// A multiple of 4, so a full line holds 18 whole base64 groups, or 54 bytes of the file. It stays
// below MIME's limit of 76 characters.
const size_t kBase64LineLength = 72;
const char* const kCrLf = "\r\n";

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// RFC 5322's date, in UTC.
std::string MailDate()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME now;
    GetSystemTime(&now);
    char text[64];
    // SYSTEMTIME counts months from 1: January gives (1 + 11) % 12 = 0 and December 23 % 12 = 11.
    // The remainders also keep both indexes inside their tables.
    snprintf(text, sizeof(text), "%s, %02u %s %04u %02u:%02u:%02u +0000", kDays[now.wDayOfWeek % 7], now.wDay,
             kMonths[(now.wMonth + 11) % 12], now.wYear, now.wHour, now.wMinute, now.wSecond);
    return text;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    // ftell returns -1 on failure, which is treated like an empty file. An empty file still counts
    // as read.
    bytes.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    const size_t read = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    // A short read leaves only the bytes that really arrived, without the zeros filled in above.
    bytes.resize(read);
    return true;
}

std::string MailServerUrl()
{
    std::string host;
    uint16_t port = 25;
    // A configured server that does not parse is replaced by the built-in host, so there is still
    // a URL to try.
    if (!ParseMailServer(GetCrashReportMailServer(), host, port))
        ParseMailServer("mail.korvane.example", host, port);
    return "smtp://" + host + ":" + std::to_string(port);
}
} // namespace

std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Every started group of 3 bytes takes 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3)
    {
        const size_t left = length - i;
        // Missing bytes at the end count as zero bits, and "=" takes the place of their
        // characters: "Ma" makes the group 0x4D6100, with indexes 19, 22 and 4, and comes out as
        // "TWE=".
        const uint32_t group = bytes[i] << 16 | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

std::string CrashReportAttachmentName(const std::string& path)
{
    std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    // Only the last extension counts, and case matters: "run.log.bak" and "run.LOG" keep their
    // names.
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
        name.replace(dot, std::string::npos, ".txt");
    return name;
}

CrashReportMail::~CrashReportMail()
{
    // SendMailSmtp sets the handle to null after its own cleanup, so it is not released twice.
    if (m_Curl)
        curl_easy_cleanup(m_Curl);
}

void CrashReportMail::SetRecipient(const std::string& address)
{
    // Kept besides the header line because SMTP takes its recipient from the envelope, not from
    // the "To" header.
    m_Recipient = address;
    m_Lines.push_back("To: <" + address + ">" + kCrLf);
}

void CrashReportMail::SetSender(const std::string& address, const std::string& name)
{
    m_Lines.push_back("From: " + name + " <" + address + ">" + kCrLf);
}

void CrashReportMail::SetSubject(const std::string& subject)
{
    m_Lines.push_back("Subject: " + subject + kCrLf);
    // Without these the message is not MIME, and readers may show the raw base64.
    m_Lines.push_back(std::string("MIME-Version: 1.0") + kCrLf);
    m_Lines.push_back("Date: " + MailDate() + kCrLf);
}

void CrashReportMail::AddAttachment(const std::string& path, const std::string& name)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return;
    const std::string text = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    CrashReportAttachment attachment;
    attachment.m_Name = name.empty() ? FileNameOf(path) : name;
    // An empty file runs through no iteration and is still attached, with headers but no data.
    for (size_t start = 0; start < text.size(); start += kBase64LineLength)
        attachment.m_Base64Lines.push_back(text.substr(start, kBase64LineLength) + kCrLf);
    m_Attachments.push_back(std::move(attachment));
}

void CrashReportMail::BuildMimeBody()
{
    // A single attachment needs no boundary: its content headers simply continue the message's
    // own. Two or more are wrapped in multipart/mixed. Each call appends the whole part again, so
    // it must run once per mail; m_BodyBuilt sees to that in ReadCallback.
    const bool multipart = m_Attachments.size() > 1;
    const std::string boundary = kBoundary;
    if (multipart)
    {
        m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf);
        // The empty line ends the message headers; the first delimiter has to come after it.
        m_Lines.push_back(kCrLf);
    }
    for (const CrashReportAttachment& attachment : m_Attachments)
    {
        if (multipart)
            m_Lines.push_back("--" + boundary + kCrLf);
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.m_Name + "\"" + kCrLf);
        m_Lines.push_back(std::string("Content-Transfer-Encoding: base64") + kCrLf);
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.m_Name + "\"" + kCrLf);
        // Separates the headers from the data. Without it, the base64 lines would be read as
        // headers.
        m_Lines.push_back(kCrLf);
        m_Lines.insert(m_Lines.end(), attachment.m_Base64Lines.begin(), attachment.m_Base64Lines.end());
        m_Lines.push_back(kCrLf);
        m_Lines.push_back(kCrLf);
    }
    if (multipart)
        m_Lines.push_back("--" + boundary + "--" + kCrLf);
}

size_t CrashReportMail::ReadCallback(char* buffer, size_t size, size_t count, void* data)
{
    auto& mail = *static_cast<CrashReportMail*>(data);
    // Returning 0 tells libcurl that the message is complete. This test comes before the body is
    // built, so at least one header line must have been set, or the attachments would never go
    // out.
    if (size == 0 || count == 0 || mail.m_NextLine >= mail.m_Lines.size())
        return 0;
    if (!mail.m_BodyBuilt)
    {
        mail.BuildMimeBody();
        mail.m_BodyBuilt = true;
    }
    // As many lines as fit: one line per call makes libcurl send 74-byte pieces, and a dump of a
    // few megabytes then takes minutes.
    const size_t capacity = size * count;
    size_t length = 0;
    while (length < capacity && mail.m_NextLine < mail.m_Lines.size())
    {
        const std::string& line = mail.m_Lines[mail.m_NextLine];
        // With 20 bytes of room left, a 74-byte line gives its first 20 and m_LineOffset becomes
        // 20; the next call copies the other 54 before moving on.
        const size_t piece = std::min(line.size() - mail.m_LineOffset, capacity - length);
        memcpy(buffer + length, line.data() + mail.m_LineOffset, piece);
        length += piece;
        mail.m_LineOffset += piece;
        if (mail.m_LineOffset == line.size())
        {
            ++mail.m_NextLine;
            mail.m_LineOffset = 0;
        }
    }
    return length;
}

void SendMailSmtp(CrashReportMail& mail)
{
    if (!mail.m_Curl)
        mail.m_Curl = curl_easy_init();
    if (!mail.m_Curl)
        return;
    const std::string url = MailServerUrl();
    // libcurl does not copy this list, so it must outlive the transfer and is freed only
    // afterwards.
    curl_slist* recipients = curl_slist_append(nullptr, mail.m_Recipient.c_str());
    curl_easy_setopt(mail.m_Curl, CURLOPT_URL, url.c_str());
    // The log and the dump travel under a promise of confidentiality: TLS whenever offered.
    curl_easy_setopt(mail.m_Curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    // Bounces go to the envelope sender, so they reach the recipient's mailbox and not the
    // composed "From" address.
    curl_easy_setopt(mail.m_Curl, CURLOPT_MAIL_FROM, mail.m_Recipient.c_str());
    curl_easy_setopt(mail.m_Curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(mail.m_Curl, CURLOPT_READFUNCTION, &CrashReportMail::ReadCallback);
    curl_easy_setopt(mail.m_Curl, CURLOPT_READDATA, &mail);
    // Makes libcurl send a mail, reading its text through the callback.
    curl_easy_setopt(mail.m_Curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(mail.m_Curl, CURLOPT_VERBOSE, 1L);
    curl_easy_perform(mail.m_Curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(mail.m_Curl);
    mail.m_Curl = nullptr;
}
