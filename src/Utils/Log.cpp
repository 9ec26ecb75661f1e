/*
 * Formats log messages, stamps their lines with the local time and passes them to a log.
 * CLog::Print formats into one shared buffer, InsertLogTimestamps builds the stamped text from it,
 * and the log's Write receives that. CLogFile keeps the text in memory and in the file if one is
 * open, or holds messages back once its budget is spent. One lock guards the shared buffers and
 * the state of the log files.
 */
#include "Utils/Log.h"

#include <windows.h>

#include <cstdarg>
#include <mutex>

namespace
{
// Being local to the function, the lock exists as soon as a static constructor logs. It must be
// recursive: Print still holds it when Write takes it again.
std::recursive_mutex& LogLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The shared message buffer of every Print, and its stamped form.
char g_MessageBuffer[15000];
std::string g_StampedMessage;

void AppendTimestamp(std::string& out, const SYSTEMTIME& now)
{
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", now.wHour, now.wMinute, now.wSecond,
             now.wMilliseconds);
    out += stamp;
}
} // namespace

// Constructed before any other static object, so that their constructors may log.
CLogFile g_MainLog __attribute__((init_priority(101)));
CExternLog g_ExternLog __attribute__((init_priority(102))) (&g_MainLog);

bool CLog::Print(CLog* log, const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    va_list args;
    va_start(args, format);
    // Longer messages are cut to kMaxMessageLength characters; the extra one is the terminating
    // zero.
    vsnprintf(g_MessageBuffer, kMaxMessageLength + 1, format, args);
    va_end(args);
    // The flag carries over to the next message: after "Loading ", a Print of "done\n" continues
    // the line without a stamp.
    log->m_AtLineStart = InsertLogTimestamps(log->m_AtLineStart);
    return log->Write(g_StampedMessage.c_str());
}

bool CLogOnce::Print(CLog* log, const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    va_list args;
    va_start(args, format);
    vsnprintf(g_MessageBuffer, CLog::kMaxMessageLength + 1, format, args);
    va_end(args);
    // Printed from the remembered copy: Print formats into the same shared buffer.
    const auto remembered = m_Printed.insert(g_MessageBuffer);
    return remembered.second && CLog::Print(log, "%s", remembered.first->c_str());
}

bool CLog::Close()
{
    return true;
}

std::string CLog::GetText()
{
    return std::string();
}

std::string CLog::GetFileName()
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    return m_FileName;
}

bool InsertLogTimestamps(bool atLineStart)
{
    SYSTEMTIME now;
    GetLocalTime(&now); // one reading for every stamp of the message

    const std::string text = g_MessageBuffer;
    std::string& out = g_StampedMessage;
    out.clear();
    if (atLineStart)
        AppendTimestamp(out, now);

    size_t from = 0;
    // A newline at the very end gets no stamp after it; the result tells the next message to begin
    // with one. At a line start, "a\nb\n" gets two stamps, before a and before b.
    for (size_t newline = text.find('\n'); newline != std::string::npos && newline + 1 < text.size();
         newline = text.find('\n', from))
    {
        out.append(text, from, newline + 1 - from);
        AppendTimestamp(out, now);
        from = newline + 1;
    }
    out.append(text, from, std::string::npos);
    return !text.empty() && text.back() == '\n';
}

CLogFile::~CLogFile()
{
    if (m_File)
        fclose(m_File);
}

void CLogFile::Append(const std::string& text)
{
    m_Text += text;
    if (m_IsOpen)
    {
        // Write errors are ignored: the in-memory copy stays complete regardless.
        fputs(text.c_str(), m_File);
        fflush(m_File);
    }
}

bool CLogFile::Write(const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    if (m_LineBudget == 0)
    {
        if (static_cast<int32_t>(m_HeldBack.size()) >= m_HoldBackLimit)
            m_HeldBack.pop_front();
        m_HeldBack.emplace_back(text);
        return true;
    }
    Append(text);
    // The budget counts calls of Write, not lines: with 2, the second message is followed by the
    // warning and the third is held back. A negative budget is never counted down.
    if (m_LineBudget > 0 && --m_LineBudget == 0)
        Append(kSuspendedWarning);
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    if (m_File)
        fclose(m_File);
    m_File = nullptr;
    m_IsOpen = false;
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    return m_Text;
}

void CLogFile::SetMaxLines(int32_t budget)
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    m_LineBudget = budget;
    // Only -1 releases the messages held back, oldest first; after any other budget they stay
    // queued.
    if (budget != -1)
        return;
    while (!m_HeldBack.empty())
    {
        Append(m_HeldBack.front());
        m_HeldBack.pop_front();
    }
}

bool CLogFile::Open(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    FILE* file = fopen(path, "w+");
    if (!file)
        return false;
    // The old file is closed only once the new one is open, so a failed Open leaves the log as it
    // was.
    Close();
    m_File = file;
    m_IsOpen = true;

    static char fullPath[65535];
    const DWORD length = GetFullPathNameA(path, sizeof(fullPath), fullPath, nullptr);
    m_FileName = length > 0 && length < sizeof(fullPath) ? fullPath : path;
    return true;
}

bool OpenLogFile(const char* path)
{
    return g_MainLog.Open(path);
}
