#pragma once

// Helpers for the sandbox tests: an HTTP client on libcurl that speaks to the
// sandbox directly or through it as a proxy, XML-RPC call texts, Windows-1251
// URL encoding, and the page-analysis counts and the counters' markers written
// out independently, so the tests check the sandbox against the rules the
// program reads it by.

#include "Sandbox.h"
#include "TextCodec.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen::sandbox::test {

struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
    bool Ok() const { return code == CURLE_OK; }
};

// One curl handle with its own cookie store, like the program's exchange channel.
class HttpClient {
public:
    explicit HttpClient(int port) : port_(port), curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
    }
    ~HttpClient() { curl_easy_cleanup(curl_); }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Every later request goes through the sandbox as a proxy, in absolute form.
    void UseProxy(std::string user = {}, std::string password = {}) {
        proxy_ = true;
        proxyUser_ = std::move(user);
        proxyPassword_ = std::move(password);
    }
    void SetTimeoutMs(long ms) { timeoutMs_ = ms; }
    // Sends this Host header in place of the one curl derives from the URL.
    void SetHostHeader(std::string host) { hostHeader_ = std::move(host); }

    // url: "http://host/path" in proxy mode; a path in direct mode.
    HttpResult Request(const std::string& method, const std::string& url,
                       const std::string& body = {}) {
        HttpResult result;
        const std::string full = proxy_ ? url : "http://127.0.0.1:" + std::to_string(port_) + url;
        curl_easy_setopt(curl_, CURLOPT_URL, full.c_str());
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeoutMs_);
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
        if (method == "POST") {
            curl_easy_setopt(curl_, CURLOPT_POST, 1L);
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        if (proxy_) {
            const std::string proxy = "127.0.0.1:" + std::to_string(port_);
            curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());
            if (!proxyUser_.empty()) {
                curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
                curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
                curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            }
        } else {
            curl_easy_setopt(curl_, CURLOPT_PROXY, "");
        }
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
        if (!hostHeader_.empty()) {
            headers = curl_slist_append(headers, ("Host: " + hostHeader_).c_str());
        }
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &result.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Append);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &result.headers);
        result.code = curl_easy_perform(curl_);
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &result.status);
        curl_slist_free_all(headers);
        return result;
    }
    HttpResult Get(const std::string& url) { return Request("GET", url); }
    HttpResult Head(const std::string& url) { return Request("HEAD", url); }
    HttpResult Post(const std::string& url, const std::string& body) {
        return Request("POST", url, body);
    }

private:
    static size_t Append(char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }

    int port_;
    CURL* curl_;
    bool proxy_ = false;
    std::string proxyUser_, proxyPassword_;
    long timeoutMs_ = 5000;
    std::string hostHeader_;
};

// A call parameter: a bare string, or an array of strings.
struct Param {
    Param(const char* text) : text(text) {}
    Param(std::string text) : text(std::move(text)) {}
    Param(std::vector<std::string> items) : items(std::move(items)), isArray(true) {}
    std::string text;
    std::vector<std::string> items;
    bool isArray = false;
};

// A methodCall document as the program writes it: every value bare text.
inline std::string CallXml(const std::string& method, const std::vector<Param>& params = {}) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodCall>\r\n\t<methodName>" + method +
        "</methodName>\r\n";
    if (!params.empty()) {
        xml += "\t<params>\r\n";
        for (const Param& param : params) {
            xml += "\t\t<param>\r\n\t\t\t<value>";
            if (param.isArray) {
                xml += "\r\n\t\t\t\t<array>\r\n\t\t\t\t\t<data>\r\n";
                for (const std::string& item : param.items) {
                    xml += "\t\t\t\t\t\t<value>" + XmlEscape(item) + "</value>\r\n";
                }
                xml += "\t\t\t\t\t</data>\r\n\t\t\t\t</array>\r\n\t\t\t";
            } else {
                xml += XmlEscape(param.text);
            }
            xml += "</value>\r\n\t\t</param>\r\n";
        }
        xml += "\t</params>\r\n";
    }
    return xml + "</methodCall>\r\n";
}

// The answer's value element ("params/param/value"), or an empty node for a fault.
inline pugi::xml_node AnswerValue(pugi::xml_document& doc, const std::string& body) {
    doc.load_string(body.c_str());
    return doc.first_child().child("params").child("param").child("value");
}

inline bool IsFault(const std::string& body) {
    pugi::xml_document doc;
    return doc.load_string(body.c_str()) && doc.child("methodResponse").child("fault");
}

inline int FaultCode(const std::string& body) {
    pugi::xml_document doc;
    doc.load_string(body.c_str());
    for (const pugi::xml_node& member : doc.child("methodResponse")
                                            .child("fault")
                                            .child("value")
                                            .child("struct")
                                            .children("member")) {
        if (std::string_view(member.child_value("name")) == "faultCode") {
            return member.child("value").child("int").text().as_int();
        }
    }
    return 0;
}

// The text of the scalar answer with its type element, e.g. {"int", "5"}.
inline std::pair<std::string, std::string> Scalar(const std::string& body) {
    pugi::xml_document doc;
    const pugi::xml_node value = AnswerValue(doc, body);
    const pugi::xml_node typed = value.first_child();
    if (typed.type() == pugi::node_element) {
        return {typed.name(), typed.text().get()};
    }
    return {"", value.text().get()};
}

// Array items of the answer (each a value element), in the document doc.
inline std::vector<pugi::xml_node> ArrayItems(pugi::xml_document& doc, const std::string& body) {
    std::vector<pugi::xml_node> items;
    for (const pugi::xml_node& item :
         AnswerValue(doc, body).child("array").child("data").children("value")) {
        items.push_back(item);
    }
    return items;
}

// Member name -> {type element, text} of one struct item.
inline std::vector<std::pair<std::string, std::pair<std::string, std::string>>> Members(
    const pugi::xml_node& item) {
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> out;
    for (const pugi::xml_node& member : item.child("struct").children("member")) {
        const pugi::xml_node typed = member.child("value").first_child();
        out.push_back({member.child_value("name"), {typed.name(), typed.text().get()}});
    }
    return out;
}

// Encodes Windows-1251 bytes of a UTF-8 text: letters, digits and "_" stay,
// blank is "+", everything else "%XX".
inline std::string UrlEncodeCp1251(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : Utf8ToCp1251(utf8)) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
            b == '_') {
            out.push_back(c);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

// ---- The counters' reading of the result pages (markers as the program uses them).

inline std::optional<int64_t> ToCount(std::string text) {
    const auto value = ParseInteger(text);
    return value;
}

inline std::optional<int64_t> ReadMailRu(const std::string& page) {
    const std::string marker = "<p class=\"numres\">";
    size_t pos = page.find(marker);
    if (pos == std::string::npos) {
        if (page.find("<div class=\"results resultNo\">") != std::string::npos) {
            return 0;
        }
        return std::nullopt;
    }
    std::string rest = page.substr(pos + marker.size());
    for (int i = 0; i < 2; ++i) {
        const size_t b = rest.find("<b>");
        rest = b == std::string::npos ? "" : rest.substr(b + 3);
    }
    std::string number = rest.substr(0, rest.find("</b>"));
    if (const size_t q = number.find('\''); q != std::string::npos) {
        number.erase(q, 1);
    }
    return ToCount(number);
}

inline std::string Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && static_cast<unsigned char>(text[a]) <= 32)
        ++a;
    while (b > a && static_cast<unsigned char>(text[b - 1]) <= 32)
        --b;
    return text.substr(a, b - a);
}

// QIP pages are UTF-8; the program reads them after conversion to Windows-1251.
inline std::optional<int64_t> ReadQip(const std::string& utf8Page) {
    const std::string page = Utf8ToCp1251(utf8Page);
    const std::string found = Utf8ToCp1251(" найдены ");
    size_t pos = page.find(found);
    if (pos == std::string::npos) {
        if (page.find(Utf8ToCp1251("К сожалению по вашему запросу ничего не найдено")) !=
                std::string::npos ||
            page.find(Utf8ToCp1251("Искомая комбинация слов нигде не встречается.")) !=
                std::string::npos) {
            return 0;
        }
        return std::nullopt;
    }
    const std::string rest = page.substr(pos + found.size());
    const size_t pages = rest.find(Utf8ToCp1251("страниц"));
    if (pages == std::string::npos) {
        return std::nullopt;
    }
    std::string number = Trim(rest.substr(0, pages));
    const size_t thousands = number.find(Utf8ToCp1251(" тысяч"));
    if (thousands != std::string::npos) {
        number = Trim(number.substr(0, thousands)) + "000";
    }
    return ToCount(number);
}

inline std::optional<int64_t> ReadLiveJournal(const std::string& page) {
    const std::string marker = "<li class=\"found ya\">";
    const size_t pos = page.find(marker);
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    std::string rest = page.substr(pos + marker.size());
    const size_t strong = rest.find("<strong>");
    rest = strong == std::string::npos ? "" : rest.substr(strong + 8);
    std::string number = rest.substr(0, rest.find("</strong>"));
    if (const size_t q = number.find('\''); q != std::string::npos)
        number.erase(q, 1);
    if (const size_t s = number.find(' '); s != std::string::npos)
        number.erase(s, 1);
    return ToCount(number);
}

inline std::optional<int64_t> ReadYandexXml(const std::string& answer) {
    pugi::xml_document doc;
    if (Trim(answer).empty() || !doc.load_string(answer.c_str())) {
        return std::nullopt;
    }
    const pugi::xml_node response = doc.document_element().child("response");
    if (!response) {
        return std::nullopt;
    }
    if (const pugi::xml_node error = response.child("error")) {
        if (std::string_view(error.attribute("code").value()) == "15") {
            return 0;
        }
        return std::nullopt;
    }
    return ToCount(response.child_value("found"));
}

inline std::string YandexRequest(const std::string& query) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<request>\r\n\t<query>" +
           XmlEscape(query) +
           "</query>\r\n\t<groupings>\r\n\t\t<groupby attr=\"d\" groups-on-page=\"1\"/>\r\n"
           "\t</groupings>\r\n</request>\r\n";
}

// ---- The page analysis the program applies to donor pages (pages lower-cased first).

inline bool StripElement(std::string& text, const std::string& name) {
    for (;;) {
        const size_t open = text.find("<" + name);
        if (open == std::string::npos)
            return true;
        const size_t close = text.find("</" + name, open);
        if (close == std::string::npos)
            return false;
        const size_t end = text.find('>', close);
        if (end == std::string::npos)
            return false;
        text.erase(open, end - open + 1);
    }
}

inline std::optional<std::string> BodyCut(std::string page) {
    for (;;) {
        const size_t a = page.find("<!");
        if (a == std::string::npos)
            break;
        const size_t b = page.find('>', a);
        if (b == std::string::npos)
            return std::nullopt;
        page.erase(a, b - a + 1);
    }
    if (const size_t body = page.find("<body"); body != std::string::npos) {
        if (const size_t end = page.find('>', body); end != std::string::npos) {
            page.erase(0, end + 1);
        }
    }
    if (const size_t end = page.find("</body"); end != std::string::npos) {
        page.erase(end);
    }
    if (!StripElement(page, "script") || !StripElement(page, "noindex"))
        return std::nullopt;
    return page;
}

inline int TextSize(const std::string& lowerPage) {
    auto cut = BodyCut(lowerPage);
    if (!cut)
        return -1;
    std::string text = *cut;
    for (;;) {  // every tag
        const size_t a = text.find('<');
        if (a == std::string::npos)
            break;
        const size_t b = text.find('>', a);
        if (b == std::string::npos)
            break;
        text.erase(a, b - a + 1);
    }
    std::string collapsed;
    bool pending = false;
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 32) {
            pending = !collapsed.empty();
        } else {
            if (pending)
                collapsed.push_back(' ');
            pending = false;
            collapsed.push_back(c);
        }
    }
    for (;;) {
        const size_t a = collapsed.find('&');
        if (a == std::string::npos)
            break;
        const size_t b = collapsed.find(';', a);
        if (b == std::string::npos)
            break;
        collapsed.erase(a, b - a + 1);
    }
    return static_cast<int>(collapsed.size());
}

inline bool LinkOnPage(const std::string& lowerPage, const std::string& url) {
    auto cut = BodyCut(lowerPage);
    return cut && cut->find("<a href=\"" + url + "\" target=\"_blank\"") != std::string::npos;
}

inline int ExternalLinks(const std::string& lowerPage, const std::string& pageAddress) {
    if (lowerPage.empty())
        return -1;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t p = lowerPage.find("<noindex"); p != std::string::npos;
         p = lowerPage.find("<noindex", p + 1)) {
        ranges.push_back({p, lowerPage.find("</noindex", p)});
    }
    std::string own = pageAddress.substr(0, pageAddress.find('/'));
    if (own.rfind("www.", 0) == 0)
        own.erase(0, 4);
    int count = 0;
    for (size_t a = lowerPage.find("<a "); a != std::string::npos;
         a = lowerPage.find("<a ", a + 1)) {
        bool hidden = false;
        for (const auto& [start, end] : ranges) {
            if (end != std::string::npos && a > start && a < end)
                hidden = true;
        }
        if (hidden)
            continue;
        const size_t gt = lowerPage.find('>', a);
        const size_t http = lowerPage.find("http:", a);
        if (gt == std::string::npos || http == std::string::npos || http > gt)
            continue;
        std::string rest = lowerPage.substr(http + 5, gt - http - 5);
        while (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
        if (rest.rfind("www.", 0) == 0)
            rest.erase(0, 4);
        if (rest.rfind(own, 0) != 0)
            ++count;
    }
    return count;
}

// A sandbox on a free port for the length of one test.
class RunningSandbox {
public:
    explicit RunningSandbox(const std::string& scenarioJson) : sandbox_(scenarioJson) {
        port_ = sandbox_.Start(0);
    }
    explicit RunningSandbox(Scenario scenario) : sandbox_(std::move(scenario)) {
        port_ = sandbox_.Start(0);
    }
    Sandbox& operator*() { return sandbox_; }
    Sandbox* operator->() { return &sandbox_; }
    int Port() const { return port_; }

private:
    Sandbox sandbox_;
    int port_;
};

}  // namespace harvolen::sandbox::test
