// A plain-HTTP listener on 127.0.0.1 that records each request exactly as it
// arrived (request line, header lines in order, body) and answers from a
// queue of canned replies, one connection per request. It lets the client's
// own bytes be checked without any server library in between.
#pragma once

#include "tests/core/LoopbackListen.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ridaz::test {

// One request as it came over the wire.
struct CapturedRequest {
    std::string requestLine;
    std::vector<std::string> headerLines;
    std::string body;
};

// One canned reply.
struct CannedReply {
    int status = 200;
    std::string body;
};

struct HttpCapture {
    int listenFd = -1;
    int port = 0;
    std::mutex lock;
    std::vector<CapturedRequest> requests;
    std::deque<CannedReply> replies;  // answered in order; 204 with no body when empty
    bool held = false;                // answers wait for release(); the request is recorded first
    bool closing = false;
    std::condition_variable heldChanged;
    std::condition_variable arrived;  // a request was recorded
    std::thread thread;

    HttpCapture() {
        listenFd = listenOnLoopback(16, port);
        thread = std::thread([this] { serve(); });
    }
    HttpCapture(const HttpCapture&) = delete;
    HttpCapture& operator=(const HttpCapture&) = delete;
    ~HttpCapture() {
        {
            std::lock_guard guard(lock);
            closing = true;
        }
        heldChanged.notify_all();
        shutdown(listenFd, SHUT_RDWR);
        close(listenFd);
        thread.join();
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

    void reply(int status, std::string body = {}) {
        std::lock_guard guard(lock);
        replies.push_back(CannedReply{status, std::move(body)});
    }

    // Holds every answer from now until release(): a worker waiting for this
    // server stays running for as long as the test looks at it, however the
    // threads are scheduled.
    void hold() {
        std::lock_guard guard(lock);
        held = true;
    }
    void release() {
        {
            std::lock_guard guard(lock);
            held = false;
        }
        heldChanged.notify_all();
    }

    // Waits until a request whose line starts with `prefix` has come, for at
    // most `limit`; whether one did.
    template <class Rep, class Period>
    bool awaitRequest(std::string_view prefix, std::chrono::duration<Rep, Period> limit) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [&] {
            for (const CapturedRequest& r : requests)
                if (r.requestLine.starts_with(prefix)) return true;
            return false;
        });
    }

    std::vector<CapturedRequest> taken() {
        std::lock_guard guard(lock);
        return requests;
    }

private:
    void serve() {
        for (;;) {
            int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0) return;
            handle(fd);
            close(fd);
        }
    }

    void handle(int fd) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) return;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        CapturedRequest request;
        std::size_t at = 0;
        std::size_t contentLength = 0;
        while (at < headEnd) {
            std::size_t eol = data.find("\r\n", at);
            std::string line = data.substr(at, eol - at);
            if (request.requestLine.empty()) {
                request.requestLine = line;
            } else {
                request.headerLines.push_back(line);
                if (line.rfind("Content-Length: ", 0) == 0) contentLength = std::stoul(line.substr(16));
            }
            at = eol + 2;
        }
        while (data.size() < headEnd + 4 + contentLength) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        request.body = data.substr(headEnd + 4);
        CannedReply canned{204, {}};
        {
            std::unique_lock guard(lock);
            requests.push_back(std::move(request));
            arrived.notify_all();
            heldChanged.wait(guard, [this] { return !held || closing; });
            if (!replies.empty()) {
                canned = replies.front();
                replies.pop_front();
            }
        }
        std::string out = "HTTP/1.1 " + std::to_string(canned.status) + " X\r\nConnection: close\r\n";
        if (canned.status != 204) out += "Content-Length: " + std::to_string(canned.body.size()) + "\r\n";
        out += "\r\n" + canned.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            ssize_t put = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return;
            sent += static_cast<std::size_t>(put);
        }
    }
};

// The server's answers held for the length of a scope (see hold()), and let
// go on every way out of it, a failed assertion's too.
struct HeldAnswers {
    HttpCapture& server;
    explicit HeldAnswers(HttpCapture& s) : server(s) { server.hold(); }
    ~HeldAnswers() { server.release(); }
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;
};

}  // namespace ridaz::test
