/*
 * Owns libcurl easy, multi, share and header-list handles, freeing each in its destructor and
 * turning a failed creation into an exception. CurlGlobal::Ensure must run before the first handle
 * is made. A CurlMulti remembers the last easy handle it was given, so its destructor can detach
 * that handle before cleanup. CurlShare sends libcurl's lock callbacks to one mutex for each kind
 * of shared data.
 */
#include "exchange/CurlHandles.h"

#include <stdexcept>

namespace harvolen {

void CurlGlobal::Ensure() {
    // If the lambda throws, the flag stays unset, so a later Ensure tries the initialisation
    // again.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not be initialised");
        }
    });
}

CurlEasy::CurlEasy() : handle_(curl_easy_init()) {
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
}

CurlEasy::~CurlEasy() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
    }
}

CurlMulti::CurlMulti() : handle_(curl_multi_init()) {
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
}

CurlMulti::~CurlMulti() {
    if (added_ != nullptr) {
        curl_multi_remove_handle(handle_, added_);
    }
    curl_multi_cleanup(handle_);
}

void CurlMulti::Add(CURL* easy) {
    if (curl_multi_add_handle(handle_, easy) != CURLM_OK) {
        throw std::runtime_error("libcurl refused a transfer");
    }
    added_ = easy;
}

void CurlMulti::Remove(CURL* easy) {
    curl_multi_remove_handle(handle_, easy);
    if (added_ == easy) {
        added_ = nullptr;
    }
}

CURLcode CurlMulti::ResultOf(CURL* easy) {
    int left = 0;
    // Reads queued messages until the one for easy turns up; messages for other handles are
    // consumed on the way, and when no DONE message is found the result is CURLE_FAILED_INIT.
    while (CURLMsg* msg = curl_multi_info_read(handle_, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            return msg->data.result;
        }
    }
    return CURLE_FAILED_INIT;
}

CurlShare::CurlShare() : handle_(curl_share_init()) {
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
}

CurlShare::~CurlShare() {
    curl_share_cleanup(handle_);
}

void CurlShare::ShareCookies() {
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &CurlShare::Lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &CurlShare::Unlock);
    // The callbacks get this object back as user, so it must stay at one address while the share
    // is in use; copying is deleted and moving is not declared.
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

void CurlShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlShare*>(user)->mutexes_[static_cast<size_t>(data)].lock();
}

void CurlShare::Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlShare*>(user)->mutexes_[static_cast<size_t>(data)].unlock();
}

CurlHeaders::CurlHeaders(std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        curl_slist* next = curl_slist_append(list_, line);
        if (next == nullptr) {
            // A throwing constructor means the destructor will not run, so the list built so far
            // is freed here.
            curl_slist_free_all(list_);
            throw std::bad_alloc();
        }
        list_ = next;
    }
}

CurlHeaders::~CurlHeaders() {
    curl_slist_free_all(list_);
}

}  // namespace harvolen
