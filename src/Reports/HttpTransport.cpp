/*
 * Sends asynchronous WinINet POST requests and counts those still under way. HttpPost opens the
 * session and the connection on first use, gives the request a heap context and starts it;
 * HttpStatusCallback later closes the request and frees that context. The context therefore
 * belongs to the callback once the send is pending, and to HttpPost when opening or sending fails
 * at once. WaitForPendingPosts polls the shared count.
 */
#include "Reports/HttpTransport.h"

#include <atomic>
#include <cstdio>

namespace
{
// Raised on the posting thread and lowered on whichever thread WinINet runs the callback, hence
// atomic.
std::atomic<int> g_RequestsInFlight{0}; // contexts made and not yet released

HttpRequestContext* NewContext()
{
    ++g_RequestsInFlight;
    return new HttpRequestContext{nullptr, new std::string()};
}

void ReleaseContext(HttpRequestContext* context)
{
    delete context->m_Body;
    delete context;
    // Lowered last, so a count of zero means the contexts are already freed.
    --g_RequestsInFlight;
}

DWORD RequestFlags(const HttpConnection& connection)
{
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    return connection.m_Secure ? flags | INTERNET_FLAG_SECURE : flags;
}

void OpenSessionAndConnection(HttpConnection& connection)
{
    if (!connection.m_hSession)
        connection.m_hSession = InternetOpenA(connection.m_UserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                              nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!connection.m_hSession)
    {
        connection.m_LastError = GetLastError();
        return;
    }
    // Set before InternetConnectA, because WinINet handles inherit the callback of the handle they
    // are made from.
    InternetSetStatusCallback(connection.m_hSession, HttpStatusCallback);
    if (!connection.m_hConnect)
        connection.m_hConnect = InternetConnectA(connection.m_hSession, connection.m_Host.c_str(),
                                                 connection.m_Port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                                 reinterpret_cast<DWORD_PTR>(&connection));
}
} // namespace

bool HttpPost(HttpConnection& connection, const std::string& path)
{
    OpenSessionAndConnection(connection);
    if (!connection.m_hConnect)
    {
        connection.m_LastError = GetLastError();
        return false;
    }
    auto* context = NewContext();
    const char* noTypes[] = {nullptr};
    connection.m_hRequest = HttpOpenRequestA(connection.m_hConnect, "POST", path.c_str(), nullptr, "Application",
                                             noTypes, RequestFlags(connection),
                                             reinterpret_cast<DWORD_PTR>(context));
    // Stored before the send: the completion may run on another thread before HttpSendRequestA
    // returns, and it closes this handle.
    context->m_hRequest = connection.m_hRequest;
    if (!connection.m_hRequest)
    {
        ReleaseContext(context);
        connection.m_LastError = GetLastError();
        return false;
    }
    if (HttpSendRequestA(connection.m_hRequest, connection.m_Headers.c_str(), static_cast<DWORD>(-1),
                         const_cast<char*>(context->m_Body->data()), 0))
        return true;
    // ERROR_IO_PENDING is the normal asynchronous start: the function then returns false,
    // m_LastError tells it from a real failure, and the context stays alive for the callback.
    connection.m_LastError = GetLastError();
    if (connection.m_LastError != ERROR_IO_PENDING)
    {
        // No completion will come for a request the library refused at once.
        InternetCloseHandle(connection.m_hRequest);
        connection.m_hRequest = nullptr;
        ReleaseContext(context);
    }
    return false;
}

void CALLBACK HttpStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD)
{
    switch (status)
    {
    case INTERNET_STATUS_REQUEST_COMPLETE:
    {
        auto* request = reinterpret_cast<HttpRequestContext*>(context);
        InternetCloseHandle(request->m_hRequest);
        printf("Status: Request complete: %s\n", request->m_Body->c_str());
        ReleaseContext(request);
        break;
    }
    case INTERNET_STATUS_COOKIE_HISTORY:
    {
        const auto* history = static_cast<const InternetCookieHistory*>(information);
        if (history->fAccepted)
            printf("Cookie Accepted\n");
        if (history->fLeashed)
            printf("Cookie Leashed\n");
        if (history->fDowngraded)
            printf("Cookie Downgraded\n");
        if (history->fRejected)
            printf("Cookie Rejected\n");
        break;
    }
    default:
        break;
    }
}

bool WaitForPendingPosts(DWORD milliseconds)
{
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. A
    // limit of 0 only reports the present state.
    const DWORD start = GetTickCount();
    while (g_RequestsInFlight > 0 && GetTickCount() - start < milliseconds)
        Sleep(10);
    return g_RequestsInFlight <= 0;
}
