#include "sites/WebmasterImport.h"

#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"

namespace harvolen {
namespace {

const std::string kInsert = JoinLines({
    "insert into siteswm (id,url,cy,pr,category_id,date_created,status,comment_admin,"
    "domain_level,flag_auto,mpp_1,mpp_2,mpp_3,flag_blocked_in_yandex,flag_hide_url,"
    "links_delimiter,links_css_class,links_css_class_context,",
    "stop_words,flag_use_unprintable_words_stop,flag_use_adult_words_stop_list,"
    "flag_not_for_sale,amount_today,amount_yesterday,amount_total,in_yaca,in_dmoz,nof_yandex,"
    "nof_google,id_account,date_last_mpp_changed)",
    "  values (:id,:url,:cy,:pr,:category_id,:date_created,:status,:comment_admin,"
    ":domain_level,:flag_auto,:mpp_1,:mpp_2,:mpp_3,:flag_blocked_in_yandex,:flag_hide_url,"
    ":links_delimiter,:links_css_class,:links_css_class_context,",
    ":stop_words,:flag_use_unprintable_words_stop,:flag_use_adult_words_stop_list,"
    ":flag_not_for_sale,:amount_today,:amount_yesterday,:amount_total,:in_yaca,:in_dmoz,"
    ":nof_yandex,:nof_google,:id_account,:date_last_mpp_changed);",
});

// The exchange's member name is longer than a column name may be.
MemberBinding SiteMemberRule(const std::string& name) {
    if (name == "flag_use_unprintable_words_stop_list") {
        return {"flag_use_unprintable_words_stop", false};
    }
    return DateUnderscoreRule(name);
}

void ImportAccount(Tdm& dm, int64_t accountId, std::unique_ptr<Statement>& insert,
                   std::unique_ptr<Statement>& remove, pugi::xml_document& doc) {
    Alive(insert).SetSql(kInsert);
    // The stored sites are deleted only once the answer has been read: a dead
    // exchange or a malformed answer leaves them as they were.
    const std::vector<XMLStructArray> sites = AnswerStructs(sape::GetSites(*dm.http), doc);
    Alive(remove);
    dm.QueryCloseExecCommit(remove,
                            "DELETE FROM SITESWM WHERE id_account = " + std::to_string(accountId));
    // (The delete's own failure has been logged; the next use of it ends the command.)
    Alive(insert).SetText("id_account", std::to_string(accountId));

    for (const XMLStructArray& members : sites) {
        Statement& statement = Alive(insert);
        BindMembers(statement, members, SiteMemberRule);
        dm.ui.LogMessage("Добавлен WM-сайт: " + statement.Param("url").AsText(), false);
        dm.QueryCloseExecCommit(insert, "");
    }
}

}  // namespace

bool LoadWebmasterSites(Tdm& dm) {
    ExchangeCommandScope scope(dm.ui);
    dm.ui.ShowPage(Page::Logs);
    try {
        auto accounts = OpenAccounts(dm, "select id, login, md5 from account where f_wm=1");
        auto insert = dm.NewStatement();
        auto remove = dm.NewStatement();
        pugi::xml_document doc;  // one document for all answers of the command
        for (accounts->First(); !accounts->Eof(); accounts->Next()) {
            if (LogInAccount(dm, *accounts, true)) {
                ImportAccount(dm, accounts->AsInt64("ID"), insert, remove, doc);
            }
        }
        if (dm.http->Aborted()) {
            return false;  // stopped: the rest is left as it is, without a closing line
        }
    } catch (const std::exception& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    }
    dm.ui.LogMessage("Обработка завершена в " + SystemDateTimeText(dm.pacing.Now()), true);
    dm.ui.ShowList(ListId::WebMaster);
    return true;
}

}  // namespace harvolen
