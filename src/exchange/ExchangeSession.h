#pragma once

#include "base/ValueTypes.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

class HttpTransport;
struct Hosts;

// Host followed by "/xmlrpc/" (login) or "/xmlrpc/?v=extended" (every other call).
std::string ExchangeLoginAddress(const Hosts& hosts);
std::string ExchangeCallAddress(const Hosts& hosts);

// Logs in; the exchange user id, or -1 on any failure. The session lives in
// the transport's cookies until the next login.
int64_t ExchangeLogin(HttpTransport& http, const std::string& login, const std::string& digest);

// The same login posted to the call address: true when the answer reads as a
// non-zero integer (full access to the extended interface).
bool ExchangeFullAccessProbe(HttpTransport& http, const std::string& login,
                             const std::string& digest);

// The current session's balance, or -1 (Currency{-10000}) when unreadable.
Currency ExchangeBalance(HttpTransport& http);

// MD5 of the Windows-1251 bytes of text, 32 upper-case hexadecimal digits.
std::string Md5Hex(std::string_view text);
// MD5 of the whole stream; its position is put back where it was.
std::string Md5StreamHex(std::istream& stream);

// One typed wrapper per method of the exchange catalogue, posted to the call
// address. Each returns the raw answer text ("" when the transport failed);
// parameters go out as strings. ProxyPortError reaches the caller, who lets
// it end the command.
namespace sape {
std::string GetSites(HttpTransport& http);
std::string GetProjects(HttpTransport& http);
std::string GetUrls(HttpTransport& http, int64_t projectId);
// waitSeoOnly adds "WAIT_SEO" as the second parameter.
std::string GetUrlLinks(HttpTransport& http, int64_t urlId, bool waitSeoOnly);
std::string GetPlacementsNewPrices(HttpTransport& http, int64_t projectId);
std::string PlacementsNewPriceAccept(HttpTransport& http, const std::vector<std::string>& ids);
std::string PlacementDelete(HttpTransport& http, const std::string& id);
std::string PlacementAcceptSeo(HttpTransport& http, const std::string& id);
// The addresses go out as given, "http://" included.
std::string UrlsGblAdd(HttpTransport& http, const std::vector<std::string>& siteAddresses);
std::string PlacementsDelete(HttpTransport& http, const std::vector<std::string>& ids);
std::string PlacementsAcceptSeo(HttpTransport& http, const std::vector<std::string>& ids);
}  // namespace sape

}  // namespace harvolen
