/*
 * Collects the GUI test classes by name and runs them under one QApplication. It also supplies
 * helpers the tests share: Run executes SQL through a test module's data module, BoxAnswerer
 * answers the next modal message box, and InsertSampleRows fills accounts, sites, webmaster sites,
 * projects and SEO URLs. Classes enter the registry through RegisterGuiTest before main runs them.
 */
#include "GuiTestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <iostream>
#include <map>

namespace harvolen::test {

namespace {
// A function-local static is built on first use, so registrations made while other files' statics
// are being initialised find it ready.
std::map<std::string, TestFactory>& Registry() {
    static std::map<std::string, TestFactory> registry;
    return registry;
}
}  // namespace

// A name registered twice keeps the later factory. It returns true so the call can initialise a
// static.
bool RegisterGuiTest(const char* name, TestFactory factory) {
    Registry()[name] = std::move(factory);
    return true;
}

// True means success: QueryCloseExecCommit reports failure with a true result.
bool Run(TestModule& m, const std::string& sql) {
    auto st = m.dm->NewStatement();
    return !m.dm->QueryCloseExecCommit(st, sql);
}

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    // Once armed, it polls every 10 ms; a modal box blocks the caller, but the box's event loop
    // still runs this timer.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
}

void BoxAnswerer::Arm() {
    timer_.start();
}

// Does nothing until a QMessageBox is the active modal widget, then stops the timer at that first
// box, so one Arm answers one box.
void BoxAnswerer::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        return;
    }
    timer_.stop();
    texts << box->text();
    QStringList captions;
    for (QAbstractButton* b : box->buttons()) {
        captions << b->text();
    }
    // buttons gets one list of captions for each box seen, in step with texts.
    buttons << captions;
    // Clicks the chosen answer when the box has that button, otherwise closes the box.
    if (QAbstractButton* button = box->button(answer_)) {
        button->click();
    } else {
        box->close();
    }
}

// Four accounts covering every mix of the SEO and WM flags; sites whose tic rises, stays level and
// falls; webmaster sites for accounts 102 and 103; and three projects with four URLs, one of which
// is switched off with status -1.
void InsertSampleRows(TestModule& m) {
    const char* rows[] = {
        "insert into account (id, login, md5, f_full, f_seo, f_wm, balance) values "
        "(101, 'optimizer', 'X', 1, 1, 0, 1520.5)",
        "insert into account (id, login, md5, f_full, f_seo, f_wm, balance) values "
        "(102, 'webmaster', 'X', 0, 0, 1, 310.25)",
        "insert into account (id, login, md5, f_full, f_seo, f_wm, balance) values "
        "(103, 'оба', 'X', 1, 1, 1, 1234.5)",
        "insert into account (id, login, md5, f_full, f_seo, f_wm, balance) values "
        "(104, 'никто', 'X', 0, 0, 0, -1)",
        "insert into sites (url, ip, wave, ticcurrent, ticold, indexcurrent, indexold) values "
        "('up.test', '192.0.2.1', 1, 10, 9, 120, 120)",
        "insert into sites (url, ip, wave, ticcurrent, ticold, indexcurrent, indexold) values "
        "('same.test', '192.0.2.2', 1, 10, 10, 40, 50)",
        "insert into sites (url, ip, wave, ticcurrent, ticold, indexcurrent, indexold) values "
        "('down.test', '192.0.2.3', 2, 9, 10, 75, 60)",
        "insert into siteswm (id, id_account, url, cy, pr, status, amount_today, amount_yesterday, "
        "in_yaca, in_dmoz, nof_yandex, nof_google) values "
        "(501, 102, 'http://a.test', '30', '3', 'OK', 12.5, 10, 1, 0, '1200', '900')",
        "insert into siteswm (id, id_account, url, cy, pr, status, amount_today, amount_yesterday, "
        "in_yaca, in_dmoz, nof_yandex, nof_google) values "
        "(502, 102, 'http://b.test', '0', '0', 'WAIT', 0.75, 1234.5, 0, 1, '15', '20')",
        "insert into siteswm (id, id_account, url, cy, pr, status, amount_today, amount_yesterday, "
        "in_yaca, in_dmoz, nof_yandex, nof_google) values "
        "(503, 103, 'http://c.test', '110', '4', 'OK', 3, 4, 1, 1, '5400', '3100')",
        "insert into seoproject (id, id_account, name) values (7001, 101, 'Окна')",
        "insert into seoproject (id, id_account, name) values (7002, 101, 'Shop')",
        "insert into seoproject (id, id_account, name) values (7003, 103, 'Блог')",
        "insert into seourl (id, project_id, url, name, amount_today, amount_yesterday, "
        "amount_total, id_status) values (90001, 7001, 'http://o.test/', 'o.test/', 12.5, 10, 600, "
        "1)",
        "insert into seourl (id, project_id, url, name, amount_today, amount_yesterday, "
        "amount_total, id_status) values (90002, 7001, 'http://o.test/d', 'o.test/d', 7.5, 8, 300, "
        "-1)",
        "insert into seourl (id, project_id, url, name, amount_today, amount_yesterday, "
        "amount_total, id_status) values (90003, 7002, 'http://s.test/', 's.test/', 5, 5, 100, 1)",
        "insert into seourl (id, project_id, url, name, amount_today, amount_yesterday, "
        "amount_total, id_status) values (90004, 7003, 'http://b.test/', 'b.test/', 1, 1, 10, 1)",
    };
    // A failing row is reported on stderr, and the remaining rows are still inserted.
    for (const char* sql : rows) {
        if (!Run(m, sql)) {
            std::cerr << "sample row failed: " << sql << std::endl;
        }
    }
}

}  // namespace harvolen::test

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto& registry = harvolen::test::Registry();
    int failed = 0;
    // A first argument not starting with - names a single class; an unknown name exits with 1.
    if (argc > 1 && argv[1][0] != '-') {
        if (!registry.count(argv[1])) {
            std::cerr << "no test class " << argv[1] << std::endl;
            return 1;
        }
        auto test = registry[argv[1]]();
        // The class name is ours; the remaining arguments are Qt Test's.
        argv[1] = argv[0];
        return QTest::qExec(test.get(), argc - 1, argv + 1);
    }
    // Otherwise every class runs in name order with only the program name, and the summed failure
    // counts become the exit code.
    for (auto& [name, factory] : registry) {
        auto test = factory();
        failed += QTest::qExec(test.get(), 1, argv);
    }
    return failed;
}
