// The usage statistics' HTTP transport over WinINet. One HttpConnection holds the session and the
// connection to the collection endpoint for the whole run; every HttpPost opens one asynchronous
// POST request on it and leaves the completion to HttpStatusCallback. Nothing is reported to the
// caller: a failure only leaves its system error code in m_LastError. The session and connection
// handles are never closed. Threading: posts from one thread; the status callback runs on a
// WinINet worker thread and touches only its own HttpRequestContext.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

struct HttpConnection
{
    HINTERNET m_hSession = nullptr; // opened by the first post
    HINTERNET m_hConnect = nullptr; // to m_Host, opened by the first post that has a session
    HINTERNET m_hRequest = nullptr; // of the latest post; null when that post failed
    DWORD m_LastError = 0;          // GetLastError of the latest failure
    std::string m_Host;             // the collection endpoint
    uint16_t m_Port = INTERNET_DEFAULT_HTTPS_PORT;
    bool m_Secure = true;           // https; plain http only for loopback tests
    std::string m_Headers;          // request header lines, each ending with a line feed
    std::string m_UserAgent;        // of the session, fixed when the record is made
};

// One per request; owned by the pending request and freed by the status callback.
struct HttpRequestContext
{
    HINTERNET m_hRequest = nullptr;
    std::string* m_Body = nullptr; // always empty
};

// Posts to path (object name with its query). True only when the request completed at once; a
// request still in flight, like every failure, gives false.
bool HttpPost(HttpConnection& connection, const std::string& path);

// Waits at most the time until every request of this process has completed; true when none is
// left. For a process about to end, whose requests would otherwise die with it.
bool WaitForPendingPosts(DWORD milliseconds);

void CALLBACK HttpStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                 DWORD informationLength);
