#include "sites/WebmasterImport.h"

#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "app/UserInterface.h"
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
                   std::unique_ptr<Statement>& remove) {
    Alive(insert).SetSql(kInsert);
    Alive(remove);
    dm.QueryCloseExecCommit(remove,
                            "DELETE FROM SITESWM WHERE id_account = " + std::to_string(accountId));
    // (The delete's own failure has been logged; the next use of it ends the command.)
    Alive(insert).SetText("id_account", std::to_string(accountId));

    pugi::xml_document doc;
    std::vector<std::string> items;
    try {
        items = ParseArray(AnswerValue(sape::GetSites(*dm.http), doc));
    } catch (const XmlRpcError& e) {
        throw CommandError(e.what());
    }
    for (const std::string& item : items) {
        XMLStructArray members;
        try {
            members = ParseStruct(item);
        } catch (const XmlRpcError& e) {
            throw CommandError(e.what());
        }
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
        auto accounts = dm.NewDataset("select id, login, md5 from account where f_wm=1");
        if (dm.QueryCloseOpen(accounts, "")) {
            throw CommandError("Не удалось прочитать список аккаунтов");
        }
        auto insert = dm.NewStatement();
        auto remove = dm.NewStatement();
        for (accounts->First(); !accounts->Eof(); accounts->Next()) {
            const int64_t id = accounts->AsInt64("ID");
            const std::string login = accounts->AsText("LOGIN");
            const int64_t user = ExchangeLogin(*dm.http, login, accounts->AsText("MD5"));
            if (user != id) {
                dm.ui.ShowMessage(user == -1 ? "Ошибка связи!" : "Ошибка в настройках аккаунта!");
                continue;
            }
            dm.ui.LogMessage("Авторизация " + login + " прошла успешно!", false);
            ImportAccount(dm, id, insert, remove);
        }
    } catch (const CommandError& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    } catch (const std::exception& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    }
    dm.ui.LogMessage("Обработка завершена в " + SystemDateTimeText(dm.pacing.Now()), true);
    dm.ui.ShowList(ListId::WebMaster);
    return true;
}

}  // namespace harvolen
