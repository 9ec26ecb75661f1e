// The process-wide text log. Every line starts with the local time of day to the millisecond;
// a log file keeps an in-memory copy of all it wrote and flushes each message to disk at once.
// A line budget can suspend writing while the last ten messages are held back.
// Threading: one process-wide lock serialises each whole CLog::Print and each direct call of a
// log's operations, so messages from the main and sound threads never interleave.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <string>

#ifdef __MINGW_PRINTF_FORMAT
#define DUSKMERE_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define DUSKMERE_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

class CLog
{
public:
    // Formats one message (cut after kMaxMessageLength characters), stamps it and writes it.
    // Outside text goes in as an argument, never as the format.
    static bool Print(CLog* log, const char* format, ...) DUSKMERE_PRINTF_FORMAT(2, 3);

    virtual bool Write(const char* text) = 0;
    virtual bool Close();
    virtual std::string GetText();
    virtual std::string GetFileName();

    static constexpr size_t kMaxMessageLength = 14997;

protected:
    CLog() = default;
    ~CLog() = default; // logs are never deleted through a base pointer

    bool m_AtLineStart = true; // the last printed text ended with a newline
    bool m_IsOpen = false;     // a file is open and receives the text
    std::string m_FileName;    // full path of the open file
};

class CLogFile : public CLog
{
public:
    CLogFile() = default;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;
    ~CLogFile();

    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;

    // -1 unlimited (writes out the held-back messages), 0 suspended, N messages still to write.
    virtual void SetMaxLines(int32_t budget);

    // Opens (emptying) the file that receives the text from now on; false when it cannot.
    bool Open(const char* path);

    static constexpr const char* kSuspendedWarning =
        "WARNING! Maximum lines count was reached. Logging was suspended.\n";

private:
    void Append(const std::string& text);

    FILE* m_File = nullptr;
    std::string m_Text;        // everything written so far
    int32_t m_LineBudget = -1; // see SetMaxLines
    const int32_t m_HoldBackLimit = 10;
    std::deque<std::string> m_HeldBack; // oldest first, while suspended
};

// A log bound to another one; the run keeps one, bound to the main log.
class CExternLog : public CLogFile
{
public:
    explicit CExternLog(CLog* target) : m_Target(target) {}

private:
    CLog* m_Target;
};

// The messages an owner printed, so that a failure met again on every frame or every draw is
// logged once for each cause: a message whose formatted text was printed before is dropped. The
// memory lives as long as its owner.
class CLogOnce
{
public:
    // Formats as CLog::Print does and prints when the text is new; true when it was printed.
    bool Print(CLog* log, const char* format, ...) DUSKMERE_PRINTF_FORMAT(3, 4);

private:
    std::set<std::string> m_Printed;
};

extern CLogFile g_MainLog;
extern CExternLog g_ExternLog;

// Opens the main log's file ("w+", text mode); false when the file cannot be opened.
bool OpenLogFile(const char* path);

// Stamps the message in the shared buffer; returns the new at-line-start flag.
bool InsertLogTimestamps(bool atLineStart);
