#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harvolen::test {

// What the server saw of one request.
struct SeenRequest {
    std::string method;
    std::string target;  // as sent: origin form, or absolute form through a proxy
    std::string path;
    std::string body;
    httplib::Headers headers;

    std::string Header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// An HTTP server on an ephemeral loopback port, answering every request (any
// method, any target) with one handler and recording what it received. It
// also serves as an HTTP proxy: a request routed through it arrives with the
// absolute URL as its target.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        // HEAD is served by the GET handler; a body is read before its
        // method's handler runs.
        const auto record = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back({req.method, req.target, req.path, req.body, req.headers});
            }
            handler_(req, res);
        };
        server_.Get(".*", record);
        server_.Post(".*", record);
        server_.Put(".*", record);
        server_.Delete(".*", record);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }

    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }

    int Port() const { return port_; }
    // "127.0.0.1:PORT", the form of a host setting.
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<SeenRequest> Seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<std::string> Methods() const {
        std::vector<std::string> methods;
        for (const SeenRequest& r : Seen()) {
            methods.push_back(r.method);
        }
        return methods;
    }

private:
    Handler handler_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

}  // namespace harvolen::test
