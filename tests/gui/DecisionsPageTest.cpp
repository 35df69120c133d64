/*
 * Checks the decisions history page that sits next to the SEO URL page. The page reads DECISIONS
 * only when shown and groups rows by day, then by account, with verdict counts for each group. It
 * renders verdict, reason and delivery as words and saves the history as CSV from its context
 * menu. Rows go in through AddDecision and are read back through the grouped model's roles and
 * Cell.
 */
#include "WindowFixture.h"
#include "ui/DecisionsPage.h"
#include "ui/ListView.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

namespace harvolen::test {

namespace {

// Inserts one decision for a placement and an account, with page /p followed by the placement on
// donor.test; only the external_links reason gets REASON_VALUE 9, all others null. delivery is
// pasted into the SQL as is, so callers pass a quoted literal such as 'sent' or null. Returns
// whether Run succeeded.
bool AddDecision(TestModule& m, int placement, int account, const char* verdict, const char* reason,
                 const char* decidedAt, const char* delivery) {
    return Run(m, std::string("insert into DECISIONS (PLACEMENT_ID, ACCOUNT_ID, SITE_URL, "
                              "PAGE_URI, VERDICT, REASON, REASON_VALUE, DECIDED_AT, DELIVERY) "
                              "values (") +
                      std::to_string(placement) + ", " + std::to_string(account) +
                      ", 'http://donor.test', '/p" + std::to_string(placement) + "', '" + verdict +
                      "', '" + reason + "', " +
                      (std::string(reason) == "external_links" ? "9" : "null") + ", '" + decidedAt +
                      "', " + delivery + ")");
}

QStringList GroupSummaries(const QModelIndex& group) {
    return group.data(GroupedListModel::GroupSummariesRole).toStringList();
}

// Finds the column whose layout field matches and reads that cell of the row; an unknown field
// gives an empty string, so the comparison fails instead of reading a wrong column.
QString Cell(GroupedListModel* m, const QModelIndex& row, const char* field) {
    const auto& columns = m->Layout().columns;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].field == field) {
            return row.siblingAtColumn(static_cast<int>(c)).data().toString();
        }
    }
    return {};
}

}  // namespace

class DecisionsPageTest : public QObject {
    Q_OBJECT

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    void pageFollowsSeoProjectsAndGroupsByDayAndAccount() {
        TfmMain& w = *f->window;
        QTabWidget* pages = w.Pages();
        const int seo = pages->indexOf(pages->findChild<QWidget*>("tsSEOURL"));
        auto* page = pages->findChild<DecisionsPage*>("tsDecisions");
        QVERIFY(page);
        // The page sits right after tsSEOURL.
        QCOMPARE(pages->indexOf(page), seo + 1);
        QCOMPARE(pages->tabText(seo + 1), QString("История решений"));

        QVERIFY(
            AddDecision(f->module, 1, 101, "accept", "passed", "2026-03-01 10:00:00", "'sent'"));
        QVERIFY(AddDecision(f->module, 2, 101, "refuse", "external_links", "2026-03-01 11:00:00",
                            "null"));
        QVERIFY(AddDecision(f->module, 3, 103, "gbl", "site_out_of_index", "2026-03-01 12:00:00",
                            "'failed'"));
        QVERIFY(AddDecision(f->module, 4, 101, "refuse", "cloaking", "2026-03-02 09:00:00",
                            "'dry_run'"));
        GroupedListModel* m = page->Model();
        QCOMPARE(m->rowCount(), 0);  // nothing is read before the page is shown

        pages->setCurrentWidget(page);
        // Placements 1 to 3 share 2026-03-01 and placement 4 is on 2026-03-02, giving two day
        // groups.
        QCOMPARE(m->rowCount(), 2);  // two days
        const QModelIndex first = m->index(0, 0);
        QCOMPARE(first.data(GroupedListModel::GroupValueRole).toString(), QString("2026-03-01"));
        QCOMPARE(GroupSummaries(first), (QStringList{"Одобрено=1", "Отказано=1", "GBL=1"}));
        // Accounts 101 and 103 both decided on the first day.
        QCOMPARE(m->rowCount(first), 2);  // two accounts that day
        const QModelIndex optimizer = m->index(0, 0, first);
        // Account 101 appears under its login, optimizer as in InsertSampleRows, with its accept
        // and refuse; the GBL count is still listed, as zero.
        QCOMPARE(optimizer.data(GroupedListModel::GroupValueRole).toString(), QString("optimizer"));
        QCOMPARE(GroupSummaries(optimizer), (QStringList{"Одобрено=1", "Отказано=1", "GBL=0"}));
        // The second day holds only the refuse by account 101.
        QCOMPARE(GroupSummaries(m->index(1, 0)),
                 (QStringList{"Одобрено=0", "Отказано=1", "GBL=0"}));

        // The rows in words: verdict, reason with its figure, delivery.
        const QModelIndex refused = m->index(1, 0, optimizer);
        // The second row under optimizer is placement 2: site URL joined with /p2, the reason with
        // its value 9, and the null delivery read as waiting.
        QCOMPARE(Cell(m, refused, "PAGE"), QString("http://donor.test/p2"));
        QCOMPARE(Cell(m, refused, "VERDICT_TEXT"), QString("Отказать"));
        QCOMPARE(Cell(m, refused, "REASON_TEXT"), QString("Внешних ссылок 9"));
        QCOMPARE(Cell(m, refused, "DELIVERY_TEXT"), QString("Ждёт отправки"));
        // The first row of the second account on day one is placement 3, a GBL verdict whose
        // delivery failed.
        const QModelIndex both = m->index(0, 0, m->index(1, 0, first));
        QCOMPARE(Cell(m, both, "VERDICT_TEXT"), QString("GBL"));
        QCOMPARE(Cell(m, both, "DELIVERY_TEXT"), QString("Сбой отправки, ждёт повтора"));

        // Shown again, the page reads the history again.
        QVERIFY(
            AddDecision(f->module, 5, 103, "accept", "passed", "2026-03-03 09:00:00", "'sent'"));
        pages->setCurrentWidget(pages->findChild<QWidget*>("tsLogs"));
        // The page is not reread while another page is current, so there are still two days.
        QCOMPARE(m->rowCount(), 2);
        pages->setCurrentWidget(page);
        // Shown again, the page picks up placement 5 on a third day, 2026-03-03.
        QCOMPARE(m->rowCount(), 3);
    }

    void contextMenuSavesTheHistoryAsCsv() {
        QTabWidget* pages = f->window->Pages();
        auto* page = pages->findChild<DecisionsPage*>("tsDecisions");
        QVERIFY(
            AddDecision(f->module, 7, 103, "accept", "passed", "2026-03-01 10:00:00", "'sent'"));
        pages->setCurrentWidget(page);
        QStringList items;
        for (QAction* a : page->Menu()->actions()) {
            items << a->text();
        }
        // The menu offers the CSV save as its only action.
        QCOMPARE(items, QStringList{"Сохранить в CSV..."});

        TempDir dir;
        const std::string path = dir.File("h.csv");
        page->SaveCsv(QString::fromStdString(path));
        const std::string text = ReadFile(path);
        // The file starts with the given prefix bytes, then a header with ID and DECIDED_AT as the
        // first columns.
        QVERIFY(text.rfind("\xEF\xBB\xBFID,DECIDED_AT,", 0) == 0);
        // The row carries the login of account 103 from InsertSampleRows next to placement 7.
        QVERIFY(text.find(",оба,7,") != std::string::npos);
        QVERIFY(!f->module.ui.log.empty());
        // The last log line reports the path and the number of rows saved, one here.
        QCOMPARE(QString::fromStdString(f->module.ui.log.back()),
                 QString::fromStdString("Решений сохранено в файл " + path + ": 1"));
    }

private:
    std::unique_ptr<WindowFixture> f;
};

HARVOLEN_GUI_TEST(DecisionsPageTest)

}  // namespace harvolen::test

#include "DecisionsPageTest.moc"
