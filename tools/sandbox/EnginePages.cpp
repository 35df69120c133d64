/*
 * Builds canned search-engine answers for a sandbox: three HTML result pages and one XML search
 * answer. Each echoes the escaped query and shows a result count, a nothing-found message or a
 * query error, chosen by the optional count. Counts are written with GroupDigits and with Russian
 * noun forms from Plural. MailRuPage converts its text to Windows-1251 to match the charset it
 * declares, while the other builders return UTF-8.
 */
#include "EnginePages.h"

#include "RpcValue.h"
#include "TextCodec.h"

namespace harvolen::sandbox {
namespace {

// Russian noun form for a number: one, few (2-4) or many.
const char* Plural(int64_t n, const char* one, const char* few, const char* many) {
    // Numbers ending in 11 to 14 take the many form, even though their last digit would pick one
    // or few. For example, 21 gives one, 12 gives many, 23 gives few and 25 gives many.
    const int64_t tens = n % 100;
    const int64_t units = n % 10;
    if (tens >= 11 && tens <= 14) {
        return many;
    }
    if (units == 1) {
        return one;
    }
    if (units >= 2 && units <= 4) {
        return few;
    }
    return many;
}

std::string Html(std::string_view utf8) {
    return XmlEscape(utf8);
}

}  // namespace

std::string GroupDigits(int64_t value, std::string_view separator) {
    // Works on the absolute value and adds the sign back at the end. The first group takes the
    // leftover one or two digits, or three when the length divides by three. For example, 1234567
    // with "'" gives "1", then "'234" and "'567", so 1'234'567.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); i += 3) {
        out += separator;
        out += digits.substr(i, 3);
    }
    return value < 0 ? "-" + out : out;
}

int64_t QipShownCount(int64_t count) {
    // Counts of 1000 and more are rounded down to whole thousands, so 1999 becomes 1000. This
    // matches how QipPage states large counts.
    return count < 1000 ? count : count / 1000 * 1000;
}

std::string MailRuPage(std::string_view utf8Query, std::optional<int64_t> count) {
    const std::string query = Html(utf8Query);
    std::string page =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<html>\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"/>\n"
        "<title>Поиск@Mail.Ru: " +
        query +
        "</title>\n</head>\n<body>\n"
        "<form action=\"/search\"><input type=\"text\" name=\"q\" value=\"" +
        query + "\"/><input type=\"submit\" value=\"Найти\"/></form>\n";
    // No count means the query was rejected, and zero gives the nothing-found block. Any positive
    // count gives the count line with a single sample result.
    if (!count) {
        page += "<p class=\"error\">Запрос составлен неверно.</p>\n";
    } else if (*count == 0) {
        page += "<div class=\"results resultNo\">По запросу <b>" + query +
                "</b> ничего не найдено.</div>\n";
    } else {
        page += "<p class=\"numres\">Результаты поиска по запросу <b>" + query +
                "</b>: нашлось <b>" + GroupDigits(*count, "'") + "</b> " +
                Plural(*count, "документ", "документа", "документов") +
                "</p>\n"
                "<ol class=\"results\"><li><a "
                "href=\"http://example.test/\">example.test</a></li></ol>\n";
    }
    page += "</body>\n</html>\n";
    // Converted last, so the whole page, escaped query included, is in the encoding its
    // declaration and meta tag name.
    return Utf8ToCp1251(page);
}

std::string QipPage(std::string_view utf8Query, std::optional<int64_t> count) {
    const std::string query = Html(utf8Query);
    std::string page =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>QIP Поиск: " + query +
        "</title>\n</head>\n<body>\n";
    if (!count) {
        page += "<div class=\"error\">Ошибка в запросе.</div>\n";
    } else if (*count == 0) {
        // A query containing '&' gets the other nothing-found wording.
        const bool phrase = utf8Query.find('&') != std::string_view::npos;
        page += std::string("<div class=\"nothing\">") +
                (phrase ? "Искомая комбинация слов нигде не встречается."
                        : "К сожалению по вашему запросу ничего не найдено") +
                "</div>\n";
    } else if (*count < 1000) {
        page += "<div class=\"stat\">Результат поиска: найдены " + std::to_string(*count) + " " +
                Plural(*count, "страница", "страницы", "страниц") + "</div>\n";
    } else {
        // From 1000 up, only whole thousands are shown. For example, 21500 gives 21 with the noun
        // form for 21.
        const int64_t thousands = *count / 1000;
        page += "<div class=\"stat\">Результат поиска: найдены " + std::to_string(thousands) + " " +
                Plural(thousands, "тысяча", "тысячи", "тысяч") + " страниц</div>\n";
    }
    page += "<div class=\"query\">Вы искали: " + query + "</div>\n</body>\n</html>\n";
    return page;
}

std::string LiveJournalPage(std::string_view utf8Query, std::optional<int64_t> count,
                            bool zeroAsCount) {
    const std::string query = Html(utf8Query);
    std::string page =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Поиск по ЖЖ: " + query +
        "</title>\n</head>\n<body>\n";
    // A zero count is shown as a found count only when zeroAsCount is set; otherwise zero gives
    // the empty-result message. A missing count gives the error paragraph.
    if (count && (*count > 0 || zeroAsCount)) {
        page += "<ul class=\"b-search-stat\">\n<li class=\"found ya\">Найдено Яндексом: <strong>" +
                GroupDigits(*count, " ") + "</strong></li>\n</ul>\n";
    } else if (count) {
        page += "<p class=\"b-search-empty\">По вашему запросу ничего не найдено.</p>\n";
    } else {
        page += "<p class=\"b-search-error\">Ошибка в запросе.</p>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

std::string YandexXmlAnswer(std::string_view utf8Query, std::optional<int64_t> count) {
    // The request part is fixed except for the escaped query, and the response date and request id
    // are fixed too.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<yandexsearch version=\"1.0\">\n<request>\n"
        "<query>" +
        XmlEscape(utf8Query) +
        "</query>\n<page>0</page>\n"
        "<groupings><groupby attr=\"d\" mode=\"deep\" groups-on-page=\"1\" docs-in-group=\"1\" "
        "curcateg=\"-1\"/></groupings>\n</request>\n<response date=\"20091231T100000\">\n"
        "<reqid>1262253600000000-sandbox</reqid>\n";
    // A missing count gives error code 2, and zero gives error code 15. A positive count is
    // repeated in each found priority and in the grouping, plus a readable line with space-grouped
    // digits and the matching noun form.
    if (!count) {
        out += "<error code=\"2\">Синтаксическая ошибка в запросе</error>\n";
    } else if (*count == 0) {
        out += "<error code=\"15\">Искомая комбинация слов нигде не встречается</error>\n";
    } else {
        const std::string n = std::to_string(*count);
        out += "<found priority=\"phrase\">" + n + "</found>\n<found priority=\"strict\">" + n +
               "</found>\n<found priority=\"all\">" + n + "</found>\n<found-human>Нашлось " +
               GroupDigits(*count, " ") + " " + Plural(*count, "ответ", "ответа", "ответов") +
               "</found-human>\n<results><grouping attr=\"d\"><found priority=\"all\">" + n +
               "</found></grouping></results>\n";
    }
    out += "</response>\n</yandexsearch>\n";
    return out;
}

}  // namespace harvolen::sandbox
