/*
 * Imports each optimizer account's SEO projects and URLs from the exchange into seoproject and
 * seourl, and sets the URL list's check switches. LoadProjectsAndUrls logs each account in, runs
 * ImportProjects only when reloadProjects answers true, then ImportUrls. One insert statement, one
 * remove statement and one XML document are shared by every account, and each import sets its own
 * SQL on them before use. ImportUrls takes the project ids from the database, so it also covers
 * projects stored by an earlier command when projects are not reloaded. A thrown error is shown
 * and ends the command with false; an aborted transport ends it with false and no message.
 */
#include "linkcontrol/ProjectImport.h"

#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"

namespace harvolen {
namespace {

const std::string kInsertProject = JoinLines({
    "Insert into seoproject ( id , name , flag_cancel_links_yabl , nof_ext_links_max_l1 , "
    "nof_ext_links_max_l2 , nof_ext_links_max_l3 , flag_ext_links_max_no_wl , "
    "nof_days_to_keep_errors , flag_allow_nonunique_urls",
    ", date_created , amount_today , amount_yesterday , amount_total, id_account) ",
    "values ( :id , :name , :flag_cancel_links_yabl , :nof_ext_links_max_l1 , "
    ":nof_ext_links_max_l2 , :nof_ext_links_max_l3 , :flag_ext_links_max_no_wl , "
    ":nof_days_to_keep_errors , :flag_allow_nonunique_urls , :date_created , ",
    ":amount_today , :amount_yesterday , :amount_total, :id_account);",
});

const std::string kInsertUrl = JoinLines({
    "insert into seourl ( id, project_id, url, name, flag_require_confirm, flag_auto, "
    "date_created, amount_today, amount_yesterday, amount_total, nof_links)",
    " values (:id, :project_id, :url, :name, :flag_require_confirm, :flag_auto, :date_created, "
    ":amount_today, :amount_yesterday, :amount_total, :nof_links);",
});

// Only "date_created" is a date among the members of projects and URLs.
MemberBinding ProjectMemberRule(const std::string& name) {
    return {name, name == "date_created"};
}

void ImportProjects(Tdm& dm, int64_t accountId, std::unique_ptr<Statement>& insert,
                    std::unique_ptr<Statement>& remove, pugi::xml_document& doc) {
    // Waits MinDelay before the exchange request, which paces the calls to the exchange.
    dm.pacing.SleepMs(dm.settings.MinDelay);
    // The projects are deleted only once their answer has been read.
    const std::vector<XMLStructArray> projects = AnswerStructs(sape::GetProjects(*dm.http), doc);
    dm.ui.LogMessage("Удаление данных о SEO-проектах...", false);
    Alive(remove);
    dm.QueryCloseExecCommit(
        remove, "DELETE FROM SEOPROJECT WHERE ID_ACCOUNT = " + std::to_string(accountId));
    Alive(insert).SetSql(kInsertProject);
    // id_account is bound once, before the loop; the loop binds each project's own members on top
    // of it.
    Alive(insert).SetInt("id_account", accountId);
    for (const XMLStructArray& members : projects) {
        // The statement is taken through Alive for each row, not held across the execute.
        Statement& statement = Alive(insert);
        BindMembers(statement, members, ProjectMemberRule);
        // The name is read before the execute, so the log line shows the value that was bound.
        const std::string name = statement.Param("name").AsText();
        dm.QueryCloseExecCommit(insert, "");
        dm.ui.LogMessage("Добавлен SEO-проект: " + name, false);
    }
}

void ImportUrls(Tdm& dm, int64_t accountId, std::unique_ptr<Statement>& insert,
                std::unique_ptr<Statement>& remove, pugi::xml_document& doc) {
    // Both shared statements get their SQL here, replacing whatever ImportProjects left on them.
    Alive(insert).SetSql(kInsertUrl);
    Alive(remove).SetSql("DELETE FROM seourl WHERE project_id = :project_id");
    auto projects = dm.NewDataset();
    // QueryCloseOpen returns true on failure; the CommandError is shown by LoadProjectsAndUrls'
    // handler.
    if (dm.QueryCloseOpen(
            projects, "Select id from seoproject where id_account=" + std::to_string(accountId))) {
        throw CommandError("Не удалось прочитать проекты аккаунта");
    }
    for (projects->First(); !projects->Eof(); projects->Next()) {
        // The abort is tested before each project; the projects not reached keep their stored
        // URLs.
        if (dm.http->Aborted()) {
            return;
        }
        const int64_t projectId = projects->AsInt64("ID");
        dm.ui.LogMessage("Загрузка URL проекта №" + std::to_string(projectId), false);
        dm.pacing.SleepMs(dm.settings.MinDelay);
        // A project's URLs are deleted only once their answer has been read.
        const std::vector<XMLStructArray> urls =
            AnswerStructs(sape::GetUrls(*dm.http, projectId), doc);
        Alive(remove).SetText("project_id", std::to_string(projectId));
        dm.QueryCloseExecCommit(remove, "");
        for (const XMLStructArray& members : urls) {
            Statement& statement = Alive(insert);
            // The project rule applies to URLs too: only date_created is bound as a date.
            BindMembers(statement, members, ProjectMemberRule);
            dm.ui.LogMessage("Добавлен URL SEO-проекта: " + statement.Param("name").AsText(),
                             false);
            dm.QueryCloseExecCommit(insert, "");
        }
    }
}

}  // namespace

bool LoadProjectsAndUrls(Tdm& dm, const std::function<bool()>& reloadProjects) {
    ExchangeCommandScope scope(dm.ui);
    dm.ui.ShowPage(Page::Logs);
    try {
        auto accounts = OpenAccounts(dm, "select id, login, md5 from account where f_seo=1");
        auto insert = dm.NewStatement();
        auto remove = dm.NewStatement();
        pugi::xml_document doc;  // one document for all answers of the command
        for (accounts->First(); !accounts->Eof(); accounts->Next()) {
            if (!LogInAccount(dm, *accounts, true)) {
                continue;
            }
            const int64_t id = accounts->AsInt64("ID");
            // reloadProjects is asked again for every account, so the answer may differ between
            // accounts.
            if (reloadProjects()) {
                ImportProjects(dm, id, insert, remove, doc);
            }
            ImportUrls(dm, id, insert, remove, doc);
        }
        if (dm.http->Aborted()) {
            return false;  // stopped: the rest is left as it is, without a closing line
        }
    } catch (const std::exception& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    }
    dm.ui.LogMessage("Обработка завершена в " + SystemDateTimeText(dm.pacing.Now()), true);
    // The URL list is shown only after a complete run.
    dm.ui.ShowList(ListId::SeoUrls);
    return true;
}

void SetUrlCheck(Tdm& dm, std::optional<int64_t> urlId, bool on) {
    // Without a current row the text ends after "= " and fails as a statement.
    RunStatement(dm, std::string("update seourl set id_status = ") + (on ? "1" : "-1") +
                         " where id = " + (urlId ? std::to_string(*urlId) : std::string()));
    dm.ui.ShowList(ListId::SeoUrls);
}

void InvertUrlChecks(Tdm& dm) {
    // Negation turns 1 into -1 and -1 into 1; a status of 0 stays 0.
    RunStatement(dm, "update seourl set id_status = (0-id_status)");
    dm.ui.ShowList(ListId::SeoUrls);
}

}  // namespace harvolen
