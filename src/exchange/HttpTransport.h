#pragma once

#include "settings/Settings.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace harvolen {

class UserInterface;

// The proxy port of the settings is not an integer. ExchangeCall and
// SearchGet let it reach their caller.
class ProxyPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// All network traffic of the program: the shared exchange channel (the
// HTTPRequestSAPE client whose cookies carry the exchange session) and the
// per-call page fetches. None of the operations retries or logs; each reports
// failure by an empty result. Addresses are host, path and query without the
// scheme; "http://" is put in front.
class HttpTransport {
public:
    HttpTransport(const Settings& settings, UserInterface& ui);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Posts request (HEAD first, POST only after a 2xx HEAD) to address, or to
    // the exchange call address when address is empty. Whole calls are
    // serialised. Returns the body of the POST answer, or "".
    // Raises ProxyPortError when the proxy is on and its port is no integer.
    std::string ExchangeCall(const std::string& request, const std::string& address = {});

    // GET "http://" + base + UrlEncode(query) with browser headers, at most one
    // redirect; the body of a 2xx answer trimmed of bytes 0 to 32, else "".
    // A body over 8 MB is given up as no answer. Raises ProxyPortError like
    // ExchangeCall.
    std::string SearchGet(std::string_view query, const std::string& base);

    // GET "http://" + address into memory, at most one redirect; the whole
    // body of a 2xx answer (possibly empty), or nullopt (also for a body over
    // 8 MB). A bad proxy port shows
    // "Неверные настройки прокси-сервера!" and asks the program to end.
    std::optional<std::string> FetchPage(const std::string& address);

    // Called between 60 ms slices while the main thread waits in a call.
    void SetMessagePump(std::function<void()> pump);

    // Asked between the slices of every wait, on every thread: once it
    // answers true, a call in progress gives up, later calls fail at once,
    // and each reports failure as for a dead server. harvolen-cli ends its
    // command this way on Ctrl-C. Set it before any worker starts.
    void SetAbortCheck(std::function<bool()> aborted);
    // Whether the abort check answers true: a command's loop ends there
    // instead of failing item after item.
    bool Aborted() const;

    const Settings& GetSettings() const { return settings_; }

private:
    struct Impl;
    const Settings& settings_;
    UserInterface& ui_;
    std::unique_ptr<Impl> impl_;
};

// Encodes Windows-1251 bytes of the text (the text is UTF-8 and converted
// first): letters, digits and "_" stay, blank becomes "+", every other byte
// becomes "%XX" with upper-case hexadecimal digits.
std::string UrlEncode(std::string_view text);

// The first IPv4 address of host in dotted form, or "0.0.0.0".
std::string ResolveIp(const std::string& host);

}  // namespace harvolen
