#include "linkcontrol/DirectSenders.h"

#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/DecisionAnswers.h"

#include <optional>

namespace harvolen {
namespace {

// site_url + page_uri of a cached placement, looked up only for a list.
std::optional<std::string> ListLine(Tdm& dm, const RunList* list, const std::string& id) {
    if (!list) {
        return std::nullopt;
    }
    auto lookup = dm.NewDataset();
    if (dm.QueryCloseOpen(lookup,
                          "Select first 1 site_url, page_uri from seolink where id=" + id) ||
        lookup->Eof()) {
        return std::nullopt;
    }
    return lookup->AsText("SITE_URL") + lookup->AsText("PAGE_URI");
}

// Reads the answer of one direct send and logs it; false when it failed.
bool Answered(DirectSendRun& run, const std::string& answer, const std::string& prefix) {
    const auto n = AnsweredInteger(answer);
    if (!n) {
        ++run.counters.exchangeFailures;
        run.dm.ui.LogMessage("Ошибка во время отправки данных в SAPE!", false);
        return false;
    }
    run.counters.exchangeFailures = 0;
    run.dm.ui.LogMessage(prefix + std::to_string(*n), false);
    return true;
}

void Record(DirectSendRun& run, const std::string& id, const Decision& decision,
            Delivery delivery) {
    if (!run.history) {
        run.history = std::make_unique<DecisionHistory>(run.dm);
    }
    run.history->DecidedAndDelivered(id, decision, delivery);
}

void DeleteCached(DirectSendRun& run, const std::string& id) {
    if (run.remove) {
        run.remove->SetText("id", id);
    }
    run.dm.QueryCloseExecCommit(run.remove, "");
}

}  // namespace

void SendRefusal(DirectSendRun& run, const std::string& id, const Decision& decision) {
    const auto line = ListLine(run.dm, run.rejectList, id);
    if (run.full &&
        !Answered(run, SendDecision([&] { return sape::PlacementDelete(*run.dm.http, id); }),
                  "Отклонено ссылок:")) {
        Record(run, id, decision, Delivery::Failed);
        return;
    }
    Record(run, id, decision, run.full ? Delivery::Sent : Delivery::DryRun);
    DeleteCached(run, id);
    if (line) {
        run.rejectList->Add(*line);
    }
    ++run.counters.refused;
}

void SendAcceptance(DirectSendRun& run, const std::string& id, const std::string& exchangeStatus) {
    const auto line = ListLine(run.dm, run.acceptList, id);
    const Decision decision{DecisionReason::Passed, std::nullopt};
    const bool send = run.full && exchangeStatus == "WAIT_SEO";
    if (send &&
        !Answered(run, SendDecision([&] { return sape::PlacementAcceptSeo(*run.dm.http, id); }),
                  "Одобрено ссылок:")) {
        Record(run, id, decision, Delivery::Failed);
        return;
    }
    Record(run, id, decision,
           send ? Delivery::Sent : (run.full ? Delivery::NotSent : Delivery::DryRun));
    DeleteCached(run, id);
    if (line) {
        run.acceptList->Add(*line);
    }
    ++run.counters.accepted;
}

void SendBlacklist(DirectSendRun& run, const std::string& host) {
    const std::string site = "http://" + host;
    if (run.full) {
        run.dm.pacing.SleepMs(run.dm.settings.MinDelay);
        if (!Answered(run, SendDecision([&] { return sape::UrlsGblAdd(*run.dm.http, {site}); }),
                      "Сайтов отправлено в GBL:")) {
            return;
        }
    }
    ++run.counters.blacklisted;
    if (run.gblList) {
        run.gblList->Add(site);
    }
}

bool SendRunBlacklist(Tdm& dm, const RunList& blacklist) {
    const std::vector<std::string> sites = blacklist.Lines();
    if (sites.empty()) {
        return true;
    }
    dm.ui.LogMessage("Отправляю GBL...", false);
    auto accounts = dm.NewDataset();
    if (dm.QueryCloseOpen(
            accounts, "select id, login, md5, f_full from account where f_seo=1 and f_full=1")) {
        return true;
    }
    for (accounts->First(); !accounts->Eof() && !StopRequested; accounts->Next()) {
        const std::string login = accounts->AsText("LOGIN");
        if (ExchangeLogin(*dm.http, login, accounts->AsText("MD5")) == -1) {
            dm.ui.LogMessage("Ошибка связи!", false);
            return false;
        }
        dm.ui.LogMessage("Авторизация " + login + " прошла успешно!", false);
        const std::string answer = SendDecision([&] { return sape::UrlsGblAdd(*dm.http, sites); });
        dm.ui.LogMessage(
            "Сайтов отправлено в GBL " + std::to_string(AnsweredInteger(answer).value_or(0)),
            false);
    }
    return true;
}

}  // namespace harvolen
