// The crash-report mail: header lines set up front, the MIME part (each file as a base64
// attachment) appended when libcurl first reads, and the transfer over SMTP on libcurl's easy
// interface, with STARTTLS whenever the server offers it. Nothing is reported: the process ends
// after the transfer whatever came of it. Threading: one thread; libcurl works synchronously.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef void CURL;

struct CrashReportAttachment
{
    std::string m_Name;                    // the file name the receiver sees
    std::vector<std::string> m_Base64Lines; // 72 characters (the last may be shorter) and CR LF
};

class CrashReportMail
{
public:
    CrashReportMail() = default;
    ~CrashReportMail();
    CrashReportMail(const CrashReportMail&) = delete;
    CrashReportMail& operator=(const CrashReportMail&) = delete;

    void SetRecipient(const std::string& address);
    void SetSender(const std::string& address, const std::string& name);
    // The subject, then the headers that make the message MIME: its version and date.
    void SetSubject(const std::string& subject);
    // A file that cannot be read is left out.
    void AddAttachment(const std::string& path, const std::string& name);
    void BuildMimeBody();

    // libcurl's read function: the message's next bytes, never more than size x count; 0 at the
    // end. A line longer than the buffer goes on at the next call.
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* mail);

    const std::string& Recipient() const { return m_Recipient; }
    const std::vector<std::string>& Lines() const { return m_Lines; }
    const std::vector<CrashReportAttachment>& Attachments() const { return m_Attachments; }

private:
    friend void SendMailSmtp(CrashReportMail& mail);

    CURL* m_Curl = nullptr;           // only while sending
    std::string m_Recipient;
    std::vector<std::string> m_Lines; // each with its CR LF, in sending order
    std::vector<CrashReportAttachment> m_Attachments;
    uint32_t m_NextLine = 0;          // next line to hand to libcurl
    size_t m_LineOffset = 0;          // bytes of that line already handed over
    bool m_BodyBuilt = false;
};

// Sends to the configured mail server; envelope sender and recipient are both the recipient.
void SendMailSmtp(CrashReportMail& mail);

// RFC 4648 base64, standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const unsigned char* bytes, size_t length);

// The name a report file is attached under: the path's last part, ".log" at its end made ".txt".
std::string CrashReportAttachmentName(const std::string& path);
