// The development server under the conditions of a loaded machine: many
// connections held at once, clients that stall mid-exchange, and a burst of
// connections while the server gets no processor time.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/index/IndexTransfer.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {
namespace {

using Clock = std::chrono::steady_clock;

// Only ends a wait that would otherwise never end.
constexpr auto kHangLimit = std::chrono::seconds(60);

int loggedCount(const DevServer& server, std::string_view method, std::string_view path) {
    auto log = devServerRequests(server);
    if (!log) return -1;
    int count = 0;
    for (const ServerLogEntry& entry : *log) count += entry.method == method && entry.path == path;
    return count;
}

TEST_F(DevServerTest, ANewConnectionIsAnsweredWhileManyRequestsAreHeld) {
    // More held requests than a machine has cores, each on a connection of
    // its own, as kept-alive connections and slow transfers of several
    // devices are.
    constexpr int kHeld = 24;
    for (int i = 0; i < kHeld; ++i) ASSERT_TRUE(devServerHook(server, "GET /v1/index", "hold", 90000));
    std::atomic<int> replied{0};
    std::vector<std::thread> holders;
    for (int i = 0; i < kHeld; ++i)
        holders.emplace_back([this, &replied] {
            ApiClient own = devServerClient(server, device.token);
            if (httpGet(own, indexUrl(own), 1024)) ++replied;
            apiClientDeinit(own);
        });
    auto deadline = Clock::now() + kHangLimit;
    int held = 0;
    while ((held = loggedCount(server, "GET", "/v1/index")) < kHeld && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(held, kHeld) << "every held request reached its handler";

    ApiClient fresh = devServerClient(server, std::nullopt);
    fresh.timeoutMs = 60000;
    auto opened = apiJsonRequest(fresh, HttpMethod::POST, "/v1/link/open", "{}", false);
    ASSERT_TRUE(opened) << "a link channel opened beside the held requests";
    EXPECT_EQ(opened->status, 201);
    apiClientDeinit(fresh);

    for (int i = 0; i < kHeld; ++i) EXPECT_TRUE(devServerRelease(server, "GET /v1/index"));
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(replied.load(), kHeld);
}

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Waits until the connection's socket is ready for `events`.
bool awaitSocket(CURL* curl, short events) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
        return false;
    pollfd entry{socket, events, 0};
    return poll(&entry, 1, 60000) == 1;
}

bool sendAll(CURL* curl, std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t sent = 0;
        CURLcode code = curl_easy_send(curl, bytes.data(), bytes.size(), &sent);
        if (code == CURLE_AGAIN) {
            if (!awaitSocket(curl, POLLOUT)) return false;
            continue;
        }
        if (code != CURLE_OK) return false;
        bytes.remove_prefix(sent);
    }
    return true;
}

// The reply's head, or what came of it before the connection ended.
std::string readHead(CURL* curl) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        std::size_t got = 0;
        CURLcode code = curl_easy_recv(curl, buffer, sizeof buffer, &got);
        if (code == CURLE_AGAIN) {
            if (!awaitSocket(curl, POLLIN)) break;
            continue;
        }
        if (code != CURLE_OK || got == 0) break;
        head.append(buffer, got);
    }
    return head;
}

TEST_F(DevServerTest, AClientThatStallsAfterItsHandshakeAndAgainInItsRequestIsAnswered) {
    // A sanitised client on a loaded machine may get no processor time for
    // seconds, between its handshake and its request as well as within it.
    constexpr auto kStall = std::chrono::seconds(6);
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    ASSERT_TRUE(curl);
    const std::string url = server.baseUrl() + "/";
    const std::string ca = server.certPath();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK) << "the handshake";

    std::this_thread::sleep_for(kStall);
    ASSERT_TRUE(sendAll(curl.get(), "POST /v1/link/open HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    std::this_thread::sleep_for(kStall);
    ASSERT_TRUE(sendAll(curl.get(), "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
    std::string head = readHead(curl.get());
    EXPECT_TRUE(head.starts_with("HTTP/1.1 201")) << head;
}

// Sends the server on when the test ends, however it ends.
struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
};

TEST_F(DevServerTest, ConnectionsMadeWhileTheServerCannotAcceptWaitForIt) {
    // As many as a few devices and their workers open at once.
    constexpr int kBurst = 64;
    ASSERT_TRUE(apiJsonRequest(client, HttpMethod::POST, "/v1/link/open", "{}", false));
    std::vector<int> sockets;
    {
        ASSERT_EQ(kill(server.pid, SIGSTOP), 0);
        Resume resume{server.pid};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(server.port));
        for (int i = 0; i < kBurst; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ASSERT_GE(fd, 0);
            sockets.push_back(fd);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // The system completes a connection on the server's behalf while
        // there is room in its listen queue; one without room is dropped
        // and tried again only a second or more later.
        auto deadline = Clock::now() + std::chrono::seconds(30);
        int connected = 0;
        while (connected < kBurst && Clock::now() < deadline) {
            connected = 0;
            for (int fd : sockets) {
                pollfd entry{fd, POLLOUT, 0};
                int error = 0;
                socklen_t size = sizeof error;
                connected += poll(&entry, 1, 0) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                             error == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(connected, kBurst) << "connections completed while the server was stopped";
    }
    for (int fd : sockets) close(fd);
    auto opened = apiJsonRequest(client, HttpMethod::POST, "/v1/link/open", "{}", false);
    ASSERT_TRUE(opened) << "answered once it runs again";
    EXPECT_EQ(opened->status, 201);
}

}  // namespace
}  // namespace ridaz::test
