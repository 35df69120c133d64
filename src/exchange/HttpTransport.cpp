#include "exchange/HttpTransport.h"

#include "base/UserInterface.h"
#include "base/Encoding.h"
#include "base/TimeShares.h"
#include "exchange/CurlHandles.h"
#include "exchange/ExchangeSession.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace harvolen {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPumpSlice{60};
// A hostile server could otherwise stream until memory runs out. An exchange
// answer lists every placement of a URL, so it may be large; a web page of
// more than 8 MB is no page a link is bought on, and up to ten of them are
// fetched at once (each then copied for the analysis).
constexpr size_t kMaxExchangeBodyBytes = size_t{256} << 20;
constexpr size_t kMaxPageBodyBytes = size_t{8} << 20;

constexpr const char* kExchangeUserAgent = "Mozilla/3.0 (compatible; Harvolen)";
constexpr const char* kSearchUserAgent = "Yandex/1.01.001 (compatible; Win16; I)";
constexpr const char* kBadProxyMessage = "Неверные настройки прокси-сервера!";

bool IsSuccess(long status) {
    return status >= 200 && status <= 299;
}

// The proxy as it is put on a client: the server is taken before the port is
// converted, so a bad port leaves the server in place (FetchPage goes on with
// what was set before the failure).
struct ProxyConfig {
    bool use = false;
    std::string server;
    std::optional<long> port;
    bool auth = false;
    std::string name;
    std::string pass;
};

long ConvertProxyPort(const std::string& text) {
    const std::optional<int32_t> port = ParseSettingsInteger(text);
    if (!port || *port < 0 || *port > 65535) {
        throw ProxyPortError("'" + text + "' is not a valid integer value");
    }
    return *port;
}

// Fills config step by step; raises ProxyPortError with config holding what
// was taken before the port.
void ReadProxy(const Settings& settings, ProxyConfig& config) {
    config = ProxyConfig{};
    if (!settings.ProxyUse) {
        return;
    }
    config.use = true;
    config.server = settings.ProxyServer;
    config.port = ConvertProxyPort(settings.ProxyPort);
    config.auth = settings.ProxyAuth;
    config.name = settings.ProxyName;
    config.pass = settings.ProxyPass;
}

void ApplyProxy(CURL* easy, const ProxyConfig& config) {
    if (!config.use) {
        // An empty proxy also overrides the http_proxy environment variables.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(easy, CURLOPT_PROXY, config.server.c_str());
    if (config.port) {
        curl_easy_setopt(easy, CURLOPT_PROXYPORT, *config.port);
    }
    if (config.auth) {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, config.name.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, config.pass.c_str());
    }
}

// What one request collects, and when it last saw a byte move.
struct Transfer {
    explicit Transfer(size_t maxBody = kMaxExchangeBodyBytes) : maxBody(maxBody) {}
    size_t maxBody;
    std::string body;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer->lastActivity = Clock::now();
    if (transfer->body.size() + length > transfer->maxBody) {
        return 0;  // aborts the transfer
    }
    transfer->body.append(data, length);
    return length;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer->lastActivity = Clock::now();
    // A status line starts a new response (after a redirect): only the final
    // response's body is the answer.
    if (length >= 5 && std::string_view(data, 5) == "HTTP/") {
        transfer->body.clear();
    }
    return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* transfer = static_cast<Transfer*>(user);
    if (down != transfer->lastDown || up != transfer->lastUp) {
        transfer->lastDown = down;
        transfer->lastUp = up;
        transfer->lastActivity = Clock::now();
    }
    return 0;
}

// Options every request of this transport shares.
void SetCommonOptions(CURL* easy, const std::string& url, Transfer& transfer, long timeoutMs) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs > 0 ? timeoutMs : 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

// A fresh client for one page fetch: its own cookies, at most one redirect.
void SetPageClientOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 1L);
}

long ResponseStatus(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace

struct HttpTransport::Impl {
    explicit Impl(const Settings& settings) : settings(settings) {
        CurlGlobal::Ensure();
        exchangeShare.ShareCookies();
    }

    // Runs one request to its end. On the main thread the wait is cut into
    // 60 ms slices with the message pump called between them; elsewhere it
    // simply blocks. The read time-out is the longest pause without a byte
    // moving once the connection stands, not a cap on the whole transfer.
    bool Perform(CURL* easy, Transfer& transfer) {
        TimeShareScope timing(TimeShare::Http);
        const bool onMain = std::this_thread::get_id() == mainThread;
        const long idleMs = settings.ConnectTimeout;
        CurlMulti multi;
        multi.Add(easy);
        bool connected = false;
        CURLcode result = CURLE_OK;
        transfer.lastActivity = Clock::now();
        for (;;) {
            if (Aborted()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                result = multi.ResultOf(easy);
                break;
            }
            const Clock::time_point now = Clock::now();
            if (!connected) {
                curl_off_t connectUs = 0;
                curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectUs);
                if (connectUs > 0) {
                    connected = true;
                    transfer.lastActivity = std::max(transfer.lastActivity, now);
                }
            }
            milliseconds wait = onMain ? kPumpSlice : milliseconds(1000);
            if (connected && idleMs > 0) {
                const auto idle =
                    std::chrono::duration_cast<milliseconds>(now - transfer.lastActivity);
                if (idle.count() >= idleMs) {
                    result = CURLE_OPERATION_TIMEDOUT;
                    break;
                }
                wait = std::min(wait, milliseconds(idleMs) - idle);
            }
            curl_multi_poll(multi.get(), nullptr, 0,
                            static_cast<int>(std::max<long long>(wait.count(), 1)), nullptr);
            if (onMain) {
                Pump();
            }
        }
        multi.Remove(easy);
        return result == CURLE_OK;
    }

    void Pump() {
        if (pump) {
            pump();
        }
    }

    bool Aborted() const { return aborted && aborted(); }

    // Takes the exchange channel for one whole call; the main thread keeps
    // pumping while a worker holds it. False when the main thread is already
    // inside a call (re-entered through the pump): waiting would never end.
    // A flag under a condition variable rather than a timed mutex, whose
    // timed lock ThreadSanitizer cannot follow.
    bool TakeChannel() {
        const bool onMain = std::this_thread::get_id() == mainThread;
        if (onMain && mainInsideExchange) {
            return false;
        }
        std::unique_lock<std::mutex> lock(channelMutex);
        while (channelTaken) {
            if (!onMain) {
                channelFreed.wait(lock);
                continue;
            }
            channelFreed.wait_for(lock, kPumpSlice);
            if (Aborted()) {
                return false;
            }
            if (channelTaken) {
                lock.unlock();
                Pump();
                lock.lock();
            }
        }
        channelTaken = true;
        if (onMain) {
            mainInsideExchange = true;
        }
        return true;
    }

    void GiveChannel() {
        if (std::this_thread::get_id() == mainThread) {
            mainInsideExchange = false;
        }
        {
            std::lock_guard<std::mutex> lock(channelMutex);
            channelTaken = false;
        }
        channelFreed.notify_all();
    }

    CurlEasy NewExchangeRequest(const std::string& url, const ProxyConfig& proxy,
                                Transfer& transfer, CurlHeaders& headers) {
        CurlEasy easy;
        SetCommonOptions(easy.get(), url, transfer, settings.ConnectTimeout);
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, exchangeShare.get());
        curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, kExchangeUserAgent);
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
        ApplyProxy(easy.get(), proxy);
        return easy;
    }

    const Settings& settings;
    std::function<void()> pump;
    std::function<bool()> aborted;
    std::thread::id mainThread = std::this_thread::get_id();
    // The HTTPRequestSAPE client: its cookie store lives as long as the
    // transport, each call gets fresh connections.
    CurlShare exchangeShare;
    std::mutex channelMutex;
    std::condition_variable channelFreed;
    bool channelTaken = false;
    bool mainInsideExchange = false;  // touched by the main thread only
};

HttpTransport::HttpTransport(const Settings& settings, UserInterface& ui)
    : settings_(settings), ui_(ui), impl_(std::make_unique<Impl>(settings)) {}

HttpTransport::~HttpTransport() = default;

void HttpTransport::SetMessagePump(std::function<void()> pump) {
    impl_->pump = std::move(pump);
}

void HttpTransport::SetAbortCheck(std::function<bool()> aborted) {
    impl_->aborted = std::move(aborted);
}

bool HttpTransport::Aborted() const {
    return impl_->Aborted();
}

std::string HttpTransport::ExchangeCall(const std::string& request, const std::string& address) {
    if (!impl_->TakeChannel()) {
        return {};
    }
    struct Release {
        Impl& impl;
        ~Release() { impl.GiveChannel(); }
    } release{*impl_};

    ProxyConfig proxy;
    ReadProxy(settings_, proxy);
    if (TrimControl(request).empty()) {
        return {};
    }
    const std::string url =
        "http://" + (address.empty() ? ExchangeCallAddress(settings_.hosts) : address);
    CurlHeaders headers({"Accept: text/html, */*", "Content-Type: text/xml", "Expect:"});

    Transfer head;
    {
        CurlEasy easy = impl_->NewExchangeRequest(url, proxy, head, headers);
        curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
        if (!impl_->Perform(easy.get(), head) || !IsSuccess(ResponseStatus(easy.get()))) {
            return {};
        }
    }
    Transfer post;
    CurlEasy easy = impl_->NewExchangeRequest(url, proxy, post, headers);
    curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, request.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.size()));
    if (!impl_->Perform(easy.get(), post) || !IsSuccess(ResponseStatus(easy.get()))) {
        return {};
    }
    return std::move(post.body);
}

std::string HttpTransport::SearchGet(std::string_view query, const std::string& base) {
    ProxyConfig proxy;
    ReadProxy(settings_, proxy);
    CurlHeaders headers({"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                         "Accept-Language: ru,en-us;q=0.7,en;q=0.3",
                         "Accept-Charset: windows-1251,utf-8;q=0.7,*;q=0.7"});
    const std::string referer = "http://" + base;
    const std::string url = referer + UrlEncode(query);
    Transfer transfer(kMaxPageBodyBytes);
    CurlEasy easy;
    SetCommonOptions(easy.get(), url, transfer, settings_.ConnectTimeout);
    SetPageClientOptions(easy.get());
    curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, kSearchUserAgent);
    curl_easy_setopt(easy.get(), CURLOPT_REFERER, referer.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    ApplyProxy(easy.get(), proxy);
    if (!impl_->Perform(easy.get(), transfer) || !IsSuccess(ResponseStatus(easy.get()))) {
        return {};
    }
    return std::string(TrimControl(transfer.body));
}

std::optional<std::string> HttpTransport::FetchPage(const std::string& address) {
    CurlEasy easy;
    SetPageClientOptions(easy.get());
    ProxyConfig proxy;
    try {
        ReadProxy(settings_, proxy);
    } catch (const ProxyPortError&) {
        ui_.ShowMessage(kBadProxyMessage);
        ui_.RequestTerminate();
    }
    ApplyProxy(easy.get(), proxy);
    if (TrimControl(address).empty()) {
        return std::nullopt;
    }
    Transfer transfer(kMaxPageBodyBytes);
    SetCommonOptions(easy.get(), "http://" + address, transfer, settings_.ConnectTimeout);
    if (!impl_->Perform(easy.get(), transfer) || !IsSuccess(ResponseStatus(easy.get()))) {
        return std::nullopt;
    }
    return std::move(transfer.body);
}

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string bytes = Utf8ToCp1251(text);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
            b == '_') {
            out.push_back(c);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string ResolveIp(const std::string& host) {
    constexpr const char* kNone = "0.0.0.0";
    if (host.empty()) {
        return kNone;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return kNone;
    }
    std::string result = kNone;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (found->ai_family == AF_INET &&
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) {
        result = text;
    }
    freeaddrinfo(found);
    return result;
}

}  // namespace harvolen
