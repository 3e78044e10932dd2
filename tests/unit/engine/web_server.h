#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../loopback.h"

// A small web server on 127.0.0.1 for the engine's tests: each path answers with
// whole bytes of its own (a head and a body, a redirect, a playlist), or with an
// MP3 sent at its own pace for as long as the listener stays. Each connection is
// served on a thread of its own, so that a stream does not hold up the rest.
// A connection answers one request and closes, unless the path's answer is
// one to stay open after (Then::StayOpen): then it waits for the next request.
class WebServer {
  public:
    enum class Then { Close, StayOpen };

    WebServer() {
        fd_ = bindLoopback(SOCK_STREAM, &port_);
        server_ = std::thread([this] { serve(); });
    }
    ~WebServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        server_.join();
        dropIdle();
        // Joined without the lock: a client may still want it on its way out.
        std::vector<std::thread> clients;
        {
            std::lock_guard lock(lock_);
            clients.swap(clients_);
        }
        for (std::thread& t : clients) {
            t.join();
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // `path` answers with `bytes` and closes, or waits for the next request.
    void answer(const std::string& path, const QByteArray& bytes, Then then = Then::Close) {
        std::lock_guard lock(lock_);
        routes_[path] = bytes;
        then_[path] = then;
    }
    // `path` answers with what `reply` makes of the request's head (an answer
    // that depends on it, as a Range request's does), then as `then` says.
    void answerWith(const std::string& path, std::function<QByteArray(const std::string&)> reply,
                    Then then = Then::Close) {
        std::lock_guard lock(lock_);
        makers_[path] = std::move(reply);
        then_[path] = then;
    }
    // Closes the connections that wait for a next request, as a server does
    // with those idle too long.
    void dropIdle() {
        std::lock_guard lock(lock_);
        for (const int c : idle_) {
            ::shutdown(c, SHUT_RDWR);
        }
        idle_.clear();
    }
    // How many connections were taken, and how many wait for a next request.
    int connections() const { return connections_; }
    int idle() const {
        std::lock_guard lock(lock_);
        return static_cast<int>(idle_.size());
    }
    void redirect(const std::string& path, int status, const std::string& location) {
        answer(path, "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " +
                         QByteArray::fromStdString(location) + "\r\nContent-Length: 0\r\n\r\n");
    }
    void text(const std::string& path, const char* type, const QByteArray& body) {
        answer(path, QByteArray("HTTP/1.0 200 OK\r\nContent-Type: ") + type + "\r\n\r\n" + body);
    }
    // `path` streams `mp3` (128 kb/s) in a loop, half a second ahead of time.
    void stream(const std::string& path, const QByteArray& mp3) {
        std::lock_guard lock(lock_);
        streams_[path] = mp3;
    }
    int requests(const std::string& path) const {
        std::lock_guard lock(lock_);
        const auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }
    // The head of the last request for `path`, as it came; empty when none came.
    std::string lastRequest(const std::string& path) const {
        std::lock_guard lock(lock_);
        const auto it = lastRequests_.find(path);
        return it == lastRequests_.end() ? std::string() : it->second;
    }

  private:
    void serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            ++connections_;
            std::lock_guard lock(lock_);
            clients_.emplace_back([this, c] { client(c); });
        }
    }
    void client(int c) {
        for (bool first = true;; first = false) {
            char buffer[4096];
            const ssize_t n = ::recv(c, buffer, sizeof buffer - 1, 0);
            if (!first) {
                std::lock_guard lock(lock_);
                idle_.erase(c);
                if (n <= 0) {
                    break;
                }
            }
            if (!respond(c, std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0))) {
                break;
            }
            std::lock_guard lock(lock_);
            if (stop_) {
                break;
            }
            idle_.insert(c);
        }
        ::close(c);
    }
    // Answers one request; true when the connection stays open for another.
    bool respond(int c, const std::string& request) {
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        QByteArray reply;
        QByteArray mp3;
        bool stay = false;
        std::function<QByteArray(const std::string&)> maker;
        {
            std::lock_guard lock(lock_);
            ++counts_[path];
            lastRequests_[path] = request;
            if (const auto m = makers_.find(path); m != makers_.end()) {
                maker = m->second;
                stay = then_[path] == Then::StayOpen;
            } else if (const auto it = routes_.find(path); it != routes_.end()) {
                // A copy of its own, not a share: the test may replace the
                // route meanwhile, and a count shared with Qt's own code is
                // one ThreadSanitizer cannot follow.
                reply = QByteArray(it->second.constData(), it->second.size());
                stay = then_[path] == Then::StayOpen;
            } else if (const auto s = streams_.find(path); s != streams_.end()) {
                mp3 = s->second;
            } else {
                reply = "HTTP/1.0 404 Not Found\r\n\r\n";
            }
        }
        if (maker) {
            send(c, maker(request));
        } else if (mp3.isEmpty()) {
            send(c, reply);
        } else {
            send(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            QElapsedTimer t;
            t.start();
            for (qsizetype sent = 0; !stop_;) {
                if (!send(c, mp3.mid(sent % mp3.size(), 2048))) {
                    break;
                }
                sent += 2048;
                const qint64 ahead = sent * 1000 / 16000 - t.elapsed() - 500;
                if (ahead > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ahead));
                }
            }
        }
        return stay;
    }
    static bool send(int c, const QByteArray& bytes) {
        return ::send(c, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) >= 0;
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread server_;
    mutable std::mutex lock_;
    std::vector<std::thread> clients_;
    std::map<std::string, QByteArray> routes_;
    std::map<std::string, std::function<QByteArray(const std::string&)>> makers_;
    std::map<std::string, Then> then_;
    std::set<int> idle_;  // connections waiting for a next request
    std::atomic<int> connections_{0};
    std::map<std::string, QByteArray> streams_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::string> lastRequests_;
};
