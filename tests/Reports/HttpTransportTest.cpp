// The WinINet transport against the HTTP recorder: one session and connection for every post, a
// post while another is pending, a missing listener and a refused certificate.
#include <winsock2.h> // before windows.h

#include "Reports/HttpTransport.h"
#include "ReportsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
HttpConnection LoopbackConnection(uint16_t port, bool secure = false)
{
    HttpConnection connection;
    connection.m_Host = "127.0.0.1";
    connection.m_Port = port;
    connection.m_Secure = secure;
    connection.m_UserAgent = "Duskmere tests";
    return connection;
}

// A loopback port that nothing listens on (just released by a probe).
uint16_t UnusedPort()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(probe);
    return ntohs(address.sin_port);
}

std::string Path(const nlohmann::json& record)
{
    return record["path"].get<std::string>();
}
} // namespace

TEST(HttpTransport, PostsShareOneSessionAndConnection)
{
    CTempFolder folder;
    CRecorder recorder("http", folder);
    ASSERT_NE(0, recorder.Port());
    HttpConnection connection = LoopbackConnection(recorder.Port());

    EXPECT_FALSE(HttpPost(connection, "/first?a=1")); // in flight, not completed at once
    ASSERT_NE(nullptr, connection.m_hSession);
    ASSERT_NE(nullptr, connection.m_hConnect);
    const HINTERNET session = connection.m_hSession;
    const HINTERNET connect = connection.m_hConnect;
    ASSERT_EQ(1u, recorder.WaitForRecords(1).size());
    Sleep(300); // the first request completes and its connection goes back to the pool

    HttpPost(connection, "/second?b=2");
    EXPECT_EQ(session, connection.m_hSession);
    EXPECT_EQ(connect, connection.m_hConnect);
    const auto records = recorder.WaitForRecords(2);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("/first?a=1", Path(records[0]));
    EXPECT_EQ("/second?b=2", Path(records[1]));
    EXPECT_EQ(records[0]["client_port"], records[1]["client_port"]); // one kept connection
    EXPECT_EQ("POST", records[1]["method"]);
    EXPECT_EQ("", records[1]["body"]);
}

TEST(HttpTransport, PostWhileAnotherIsPendingOpensASecondRequest)
{
    CTempFolder folder;
    CRecorder recorder("http", folder, "--delay-first 3");
    ASSERT_NE(0, recorder.Port());
    HttpConnection connection = LoopbackConnection(recorder.Port());

    HttpPost(connection, "/slow");
    ASSERT_EQ(1u, recorder.WaitForRecords(1).size());
    const HINTERNET connect = connection.m_hConnect;
    const HINTERNET slowRequest = connection.m_hRequest;
    HttpPost(connection, "/quick");
    EXPECT_EQ(connect, connection.m_hConnect);
    EXPECT_NE(slowRequest, connection.m_hRequest);
    // Arrives while the first still waits for its answer.
    const auto records = recorder.WaitForRecords(2, 2000);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("/quick", Path(records[1]));
    EXPECT_NE(records[0]["client_port"], records[1]["client_port"]);
}

TEST(HttpTransport, LaterPostsArriveOnceAListenerIsThere)
{
    CTempFolder folder;
    const uint16_t port = UnusedPort();
    HttpConnection connection = LoopbackConnection(port);
    EXPECT_FALSE(HttpPost(connection, "/lost"));
    EXPECT_NE(0u, connection.m_LastError);
    Sleep(500); // the refused connection completes on the worker thread

    CRecorder recorder("http", folder, "--port " + std::to_string(port));
    ASSERT_EQ(port, recorder.Port());
    HttpPost(connection, "/later");
    const auto records = recorder.WaitForRecords(1);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("/later", Path(records[0]));
}

TEST(HttpTransport, AnUntrustedCertificateGetsNoRequest)
{
    CTempFolder folder;
    CRecorder recorder("http", folder, "--tls");
    ASSERT_NE(0, recorder.Port());
    HttpConnection connection = LoopbackConnection(recorder.Port(), true);
    HttpPost(connection, "/secret?cid=1");
    // The client connects, refuses the certificate and sends nothing.
    const auto records = recorder.WaitForRecords(1);
    ASSERT_LE(1u, records.size());
    EXPECT_TRUE(records[0].contains("tls_connection")) << records[0].dump();
    Sleep(1000);
    for (const nlohmann::json& record : recorder.Records())
        EXPECT_FALSE(record.contains("path")) << record.dump();
}
