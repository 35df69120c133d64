#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The answers of the search engines as their counters read them. A count of
// nullopt means the engine could not read the query: the page then carries
// none of the markers.
namespace harvolen::sandbox {

// Mail.ru WAP result page, Windows-1251; thousands grouped with "'".
std::string MailRuPage(std::string_view utf8Query, std::optional<int64_t> count);
// QIP result page, UTF-8; from 1000 on the count is shown in whole thousands ("12 тысяч").
std::string QipPage(std::string_view utf8Query, std::optional<int64_t> count);
// LiveJournal search page, UTF-8; thousands grouped with blanks. Without
// zeroAsCount a count of 0 gives the nothing-found page, which has no marker.
std::string LiveJournalPage(std::string_view utf8Query, std::optional<int64_t> count,
                            bool zeroAsCount);
// Yandex XML answer; 0 is error code 15, an unreadable query error code 2.
std::string YandexXmlAnswer(std::string_view utf8Query, std::optional<int64_t> count);

// What QIP shows for a count: exact below 1000, whole thousands from there on.
int64_t QipShownCount(int64_t count);

// Digits grouped by three with the separator.
std::string GroupDigits(int64_t value, std::string_view separator);

}  // namespace harvolen::sandbox
