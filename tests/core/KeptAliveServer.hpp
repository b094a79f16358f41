// A plain-HTTP listener on 127.0.0.1 that keeps each connection alive after
// answering its first request, then reads the second request on it whole and
// closes the connection without a reply byte: a server whose idle time-out
// ends just as the next request arrives. It records every request it read,
// answered or not, with the connection it came on.
//
// Given an idle time, it tells it in each reply's Keep-Alive header (or in
// the header value given) and goes on answering requests that come within
// that time of the connection's last reply; one that comes later meets the
// connection closed as above.
#pragma once

#include "tests/core/LoopbackListen.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ridaz::test {

struct ArrivedRequest {
    int connection = 0;  // 1 for the first connection accepted, and so on
    std::string requestLine;
    bool answered = false;
};

struct KeptAliveServer {
    int listenFd = -1;
    int port = 0;
    std::mutex lock;
    std::vector<ArrivedRequest> requests;
    std::vector<int> openFds;  // connections still open, shut when the server goes
    std::vector<std::thread> threads;
    std::thread acceptor;

    std::optional<int> idleSeconds;
    std::string keepAliveHeader;

    KeptAliveServer() : KeptAliveServer(std::nullopt, {}) {}
    explicit KeptAliveServer(int idle) : KeptAliveServer(idle, "timeout=" + std::to_string(idle) + ", max=100") {}
    KeptAliveServer(std::optional<int> idle, std::string header)
        : idleSeconds(idle), keepAliveHeader(std::move(header)) {
        listenFd = listenOnLoopback(16, port);
        acceptor = std::thread([this] { accepting(); });
    }
    KeptAliveServer(const KeptAliveServer&) = delete;
    KeptAliveServer& operator=(const KeptAliveServer&) = delete;
    ~KeptAliveServer() {
        shutdown(listenFd, SHUT_RDWR);
        close(listenFd);
        acceptor.join();
        {
            std::lock_guard guard(lock);
            for (int fd : openFds) shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& thread : threads) thread.join();
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::vector<ArrivedRequest> taken() {
        std::lock_guard guard(lock);
        return requests;
    }

    // How many times a request line arrived, answered or not.
    int arrivals(const std::string& requestLine) {
        std::lock_guard guard(lock);
        int count = 0;
        for (const ArrivedRequest& request : requests) count += request.requestLine == requestLine;
        return count;
    }

private:
    void accepting() {
        for (int connection = 1;; ++connection) {
            int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard guard(lock);
            openFds.push_back(fd);
            threads.emplace_back([this, fd, connection] { serve(fd, connection); });
        }
    }

    // One request, head and body; false when the connection ended first.
    static bool readRequest(int fd, std::string& requestLine) {
        std::string data;
        char buffer[65536];
        std::size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        requestLine = data.substr(0, data.find("\r\n"));
        std::size_t contentLength = 0;
        std::size_t at = data.find("\r\nContent-Length: ");
        if (at != std::string::npos && at < headEnd) contentLength = std::stoul(data.substr(at + 18));
        while (data.size() < headEnd + 4 + contentLength) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    void serve(int fd, int connection) {
        using Clock = std::chrono::steady_clock;
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        if (!keepAliveHeader.empty()) reply += "Keep-Alive: " + keepAliveHeader + "\r\n";
        reply += "\r\nok";
        std::string requestLine;
        bool first = true;
        Clock::time_point answeredAt;
        while (readRequest(fd, requestLine)) {
            bool inTime = first || (idleSeconds && Clock::now() - answeredAt < std::chrono::seconds(*idleSeconds));
            record(connection, requestLine, inTime);
            if (!inTime || send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                break;
            answeredAt = Clock::now();
            first = false;
        }
        std::lock_guard guard(lock);
        std::erase(openFds, fd);
        close(fd);
    }

    void record(int connection, const std::string& requestLine, bool answered) {
        std::lock_guard guard(lock);
        requests.push_back(ArrivedRequest{connection, requestLine, answered});
    }
};

}  // namespace ridaz::test
