#pragma once

#include <curl/curl.h>

#include <array>
#include <initializer_list>
#include <mutex>
#include <new>

// Owning wrappers of the libcurl handles the transport uses.
namespace harvolen {

// libcurl's process-wide set-up, done once before the first handle.
class CurlGlobal {
public:
    static void Ensure();
};

// One easy handle (one request's client).
class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(CurlEasy&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    CurlEasy& operator=(CurlEasy&&) = delete;
    CurlEasy(const CurlEasy&) = delete;
    CURL* get() const { return handle_; }

private:
    CURL* handle_;
};

// A multi handle that drives one easy handle at a time; destroying it closes
// the connections it opened.
class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;
    CURLM* get() const { return handle_; }

    void Add(CURL* easy);
    void Remove(CURL* easy);
    // The result of the finished transfer of easy.
    CURLcode ResultOf(CURL* easy);

private:
    CURLM* handle_;
    CURL* added_ = nullptr;
};

// A share handle holding a cookie store that outlives the easy handles using it.
class CurlShare {
public:
    CurlShare();
    ~CurlShare();
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;
    CURLSH* get() const { return handle_; }
    void ShareCookies();

private:
    static void Lock(CURL*, curl_lock_data, curl_lock_access, void* user);
    static void Unlock(CURL*, curl_lock_data, void* user);

    CURLSH* handle_;
    // One lock per kind of shared data, as libcurl may hold two kinds at once.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// A request header list.
class CurlHeaders {
public:
    CurlHeaders(std::initializer_list<const char*> lines);
    ~CurlHeaders();
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace harvolen
