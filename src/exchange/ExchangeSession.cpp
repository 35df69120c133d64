/*
 * Talks to the exchange's XML-RPC interface through an HttpTransport. Requests are built with
 * BuildCall or BuildCallWithArray and posted to an address made from the configured exchange host,
 * and scalar answers are read back as integers or amounts. Login goes to the plain /xmlrpc/
 * address; the probe, the balance and every catalogue wrapper go to the extended one and rely on
 * the session cookie that login left in the transport. Login, probe and balance turn failures into
 * sentinel results, while the wrappers return the raw answer.
 */
#include "exchange/ExchangeSession.h"

#include "settings/Settings.h"
#include "base/Encoding.h"
#include "base/Md5.h"
#include "exchange/HttpTransport.h"
#include "exchange/XmlRpc.h"

#include <charconv>
#include <memory>
#include <optional>
#include <stdexcept>

namespace harvolen {
namespace {

// With four decimals kept, -10000 scaled is an amount of -1, which is reported when no balance can
// be read.
constexpr Currency kNoBalance{-10000};

// A whole decimal number, blanks around it allowed; nullopt otherwise (the
// failure text "Error in XML format!" included).
std::optional<int64_t> ReadInteger(std::string_view text) {
    text = TrimControl(text);
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Anything left after the digits makes it fail: " 42 " reads as 42, while "42x" and "" give
    // nullopt.
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The exchange writes amounts with a decimal point; a double-typed value may
// carry more than the four decimals an amount keeps, and is rounded to them.
std::optional<Currency> ReadAmount(std::string_view answer) {
    std::string text(TrimControl(answer));
    // Only the first point is turned into the comma that Currency::Parse is told to use as
    // separator.
    if (const size_t point = text.find('.'); point != std::string::npos) {
        text[point] = ',';
    }
    if (auto amount = Currency::Parse(text, ',')) {
        return amount;
    }
    const size_t comma = text.find(',');
    // If the plain parse failed and no more than four digits follow the separator, rounding cannot
    // save the text.
    if (comma == std::string::npos || text.size() - comma - 1 <= 4) {
        return std::nullopt;
    }
    // Traced: "12.34567" becomes "12,34567", rest is "7", the first seven characters "12,3456"
    // parse, and because '7' is at least '5' one is added to scaled, giving 12,3457.
    const std::string_view rest = std::string_view(text).substr(comma + 5);
    for (const char c : rest) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    auto amount = Currency::Parse(std::string_view(text).substr(0, comma + 5), ',');
    if (amount && rest.front() >= '5') {
        // The sign comes from the text's first character, so "-0.00005" goes from 0 to -1 scaled.
        amount->scaled += text.front() == '-' ? -1 : 1;  // half away from zero
    }
    return amount;
}

std::vector<std::string> LoginParams(const std::string& login, const std::string& digest) {
    // The digest is sent lower-cased, whatever case the caller passes.
    return {login, AsciiLower(digest), "1"};
}

std::string CallAddress(HttpTransport& http) {
    return ExchangeCallAddress(http.GetSettings().hosts);
}

std::string Call(HttpTransport& http, std::string_view method,
                 const std::vector<std::string>& params) {
    return http.ExchangeCall(BuildCall(method, params), CallAddress(http));
}

std::string CallWithArray(HttpTransport& http, std::string_view method,
                          const std::vector<std::string>& items) {
    return http.ExchangeCall(BuildCallWithArray(method, items), CallAddress(http));
}

}  // namespace

std::string ExchangeLoginAddress(const Hosts& hosts) {
    return hosts.Exchange + "/xmlrpc/";
}

std::string ExchangeCallAddress(const Hosts& hosts) {
    return hosts.Exchange + "/xmlrpc/?v=extended";
}

int64_t ExchangeLogin(HttpTransport& http, const std::string& login, const std::string& digest) {
    try {
        const std::string answer =
            http.ExchangeCall(BuildCall("sape.login", LoginParams(login, digest)),
                              ExchangeLoginAddress(http.GetSettings().hosts));
        // An answer that does not read as a whole number, or any exception, gives -1.
        return ReadInteger(ParseScalarAnswer(answer)).value_or(-1);
    } catch (const std::exception&) {
        return -1;
    }
}

bool ExchangeFullAccessProbe(HttpTransport& http, const std::string& login,
                             const std::string& digest) {
    try {
        const std::string answer = Call(http, "sape.login", LoginParams(login, digest));
        // An unreadable answer counts as 0 and gives false; any non-zero number, negative ones
        // included, gives true.
        return ReadInteger(ParseScalarAnswer(answer)).value_or(0) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

Currency ExchangeBalance(HttpTransport& http) {
    try {
        const std::string answer = Call(http, "sape.get_balance", {});
        // An empty answer, which is what the transport gives on failure, becomes the sentinel
        // before any parsing.
        if (answer.empty()) {
            return kNoBalance;
        }
        return ReadAmount(ParseScalarAnswer(answer)).value_or(kNoBalance);
    } catch (const std::exception&) {
        return kNoBalance;
    }
}

std::string Md5Hex(std::string_view text) {
    return Md5HexOfBytes(Utf8ToCp1251(text));
}

std::string Md5StreamHex(std::istream& stream) {
    const std::ios::iostate state = stream.rdstate();
    // tellg returns -1 while a fail bit is set, so the state is cleared before the position is
    // taken and put back at the end.
    stream.clear();
    const std::istream::pos_type position = stream.tellg();
    stream.seekg(0, std::ios::beg);
    Md5 md5;
    char block[4096];
    // The last short read sets failbit and ends the loop, but gcount still counts its bytes, so
    // the tail gets hashed.
    while (stream) {
        stream.read(block, sizeof(block));
        md5.Update(block, static_cast<size_t>(stream.gcount()));
    }
    stream.clear();
    if (position != std::istream::pos_type(-1)) {
        stream.seekg(position);
    }
    stream.setstate(state);
    return md5.HexDigest();
}

namespace sape {

// Each wrapper makes one call to the extended address and relies on the cookie left by
// ExchangeLogin; exceptions from the transport, ProxyPortError among them, pass through unchanged.
std::string GetSites(HttpTransport& http) {
    return Call(http, "sape.get_sites", {});
}

std::string GetProjects(HttpTransport& http) {
    return Call(http, "sape.get_projects", {"0"});
}

std::string GetUrls(HttpTransport& http, int64_t projectId) {
    return Call(http, "sape.get_urls", {std::to_string(projectId), "0"});
}

std::string GetUrlLinks(HttpTransport& http, int64_t urlId, bool waitSeoOnly) {
    // The id is always the first parameter, and the optional filter comes after it.
    std::vector<std::string> params{std::to_string(urlId)};
    if (waitSeoOnly) {
        params.emplace_back("WAIT_SEO");
    }
    return Call(http, "sape.get_url_links", params);
}

std::string GetPlacementsNewPrices(HttpTransport& http, int64_t projectId) {
    return Call(http, "sape.get_placements_new_prices", {std::to_string(projectId)});
}

std::string PlacementsNewPriceAccept(HttpTransport& http, const std::vector<std::string>& ids) {
    return CallWithArray(http, "sape.placements_new_price_accept", ids);
}

std::string PlacementDelete(HttpTransport& http, const std::string& id) {
    return Call(http, "sape.placement_delete", {id});
}

std::string PlacementAcceptSeo(HttpTransport& http, const std::string& id) {
    return Call(http, "sape.placement_accept_seo", {id});
}

std::string UrlsGblAdd(HttpTransport& http, const std::vector<std::string>& siteAddresses) {
    return CallWithArray(http, "sape.urls_gbl_add", siteAddresses);
}

std::string PlacementsDelete(HttpTransport& http, const std::vector<std::string>& ids) {
    return CallWithArray(http, "sape.placements_delete", ids);
}

std::string PlacementsAcceptSeo(HttpTransport& http, const std::vector<std::string>& ids) {
    return CallWithArray(http, "sape.placements_accept_seo", ids);
}

}  // namespace sape

}  // namespace harvolen
