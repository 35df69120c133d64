/*
 * Checks the main window's four grouped lists against a test database that the fixture opens:
 * their column layout, cell texts and colour rules, group rows with their summaries, reloads,
 * focus and expansion, and the datasets the lists share with the command-line side. A fresh
 * WindowFixture is built before each test function and destroyed after it, so database edits and
 * window state never carry over. The helpers in the anonymous namespace read the model through its
 * roles, find rows at any group depth and turn indexes into viewport points and pixel strips for
 * mouse events and grabs. Tests drive the window through its click handlers, ShowList and
 * ShowPage, then compare model, view and dataset state.
 */
#include "WindowFixture.h"
#include "ui/ListView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace harvolen::test {

namespace {

// Reads the horizontal header text of every model column in column order, hidden ones included, so
// the result reflects the model's full column set rather than what the view shows.
QStringList Captions(GroupedListModel* model) {
    QStringList out;
    for (int c = 0; c < model->columnCount(); ++c) {
        out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return out;
}

// Collects the indexes of the columns the view hides, in ascending order; an empty list means
// every column is visible.
QList<int> HiddenColumns(ListView* view) {
    QList<int> out;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        if (view->isColumnHidden(c))
            out << c;
    }
    return out;
}

// The data row whose column holds the text.
QModelIndex FindRow(GroupedListModel* model, int column, const QString& text,
                    const QModelIndex& parent = {}) {
    // Searches depth-first in row order and returns the first match. It walks the model, not the
    // view, so rows inside closed groups are found as well.
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, column, parent);
        // The group flag is read on the searched column's cell, but the recursion goes through the
        // column-0 index because child rows hang under that index.
        if (i.data(GroupedListModel::IsGroupRole).toBool()) {
            if (QModelIndex found = FindRow(model, column, text, model->index(r, 0, parent));
                found.isValid()) {
                return found;
            }
        } else if (i.data().toString() == text) {
            return i;
        }
    }
    // An invalid index means no data row holds the text; callers check isValid before using it.
    return {};
}

// The row as the list shows it: its full width in the viewport.
QRect RowRectOf(ListView* view, const QModelIndex& index) {
    // The first visible column gives the row's top and height; the rectangle then spans the
    // viewport from x 0 to its full width. If every column is hidden, the result is an empty
    // rectangle.
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        if (!view->isColumnHidden(c)) {
            const QRect cell = view->visualRect(index.siblingAtColumn(c));
            return {0, cell.top(), view->viewport()->width(), cell.height()};
        }
    }
    return {};
}

// The arrow of a group row: the last step of the row's indentation.
QPoint ArrowOf(ListView* view, const QModelIndex& group) {
    // Counts the ancestors to get the group's depth. A top-level group has depth 0, so with an
    // indentation of 20 its arrow point is x = 0 + 10 = 10; a nested project group at depth 1
    // gives x = 20 + 10 = 30. The x is measured from the viewport's left edge.
    int depth = 0;
    for (QModelIndex p = group.parent(); p.isValid(); p = p.parent()) {
        ++depth;
    }
    return {view->indentation() * depth + view->indentation() / 2,
            RowRectOf(view, group).center().y()};
}

// A double click as the platform delivers it.
void DoubleClick(QWidget* widget, QPoint pos) {
    // Sends a complete click first, then a second press, the double-click event and a release.
    // Handlers that react to presses, releases or double clicks each receive the events they would
    // get from a user.
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

// Pixels that differ between two images of one size, within a column range.
int Differences(const QImage& a, const QImage& b, int fromX, int toX) {
    // Compares pixel by pixel over every row and the columns from fromX up to, but not including,
    // toX. Both images must be at least toX wide and as tall as a; the result is 0 when the strip
    // is identical.
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = fromX; x < toX; ++x) {
            n += a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return n;
}

// A role the model leaves unset gives an invalid QVariant and thus an invalid QColor. A comparison
// against a palette colour then fails instead of passing by accident.
QColor Back(const QModelIndex& i) {
    return i.data(Qt::BackgroundRole).value<QColor>();
}
QColor Fore(const QModelIndex& i) {
    return i.data(Qt::ForegroundRole).value<QColor>();
}

}  // namespace

// The four lists over a real database: columns, groups and their summaries,
// colour rules, reloads and the shared datasets behind them.
class ListsTest : public QObject {
    Q_OBJECT

private slots:
    // A new fixture per test function keeps database changes, page switches and grouping from
    // leaking into the next test.
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // Checks the layout before any list has been read. Captions come from the model even while its
    // rows are empty.
    void columnsCaptionsAndHiddenColumns() {
        TfmMain& w = *f->window;
        QCOMPARE(Captions(w.ListModel(ListId::Accounts)),
                 (QStringList{"ID SAPE", "Имя пользователя", "Баланс", "Тип", "COLOR"}));
        QCOMPARE(HiddenColumns(w.List(ListId::Accounts)), QList<int>{4});
        QCOMPARE(Captions(w.ListModel(ListId::MySites)),
                 (QStringList{"URL", "IP", "Очередь", "ТИЦ", "ТИЦ пр.", "Инд.", "Инд. пр."}));
        QCOMPARE(HiddenColumns(w.List(ListId::MySites)), QList<int>{});
        QCOMPARE(Captions(w.ListModel(ListId::WebMaster)),
                 (QStringList{"LOGIN", "URL", "$ сегодня", "$ вчера", "ТИЦ", "PR", "STATUS", "ЯК",
                              "DMOZ", "YANDEX", "GOOGLE"}));
        QCOMPARE(HiddenColumns(w.List(ListId::WebMaster)), QList<int>{0});
        QCOMPARE(Captions(w.ListModel(ListId::SeoUrls)),
                 (QStringList{"ID", "URL", "Проект", "Пользователь", "Расх.сег.", "Расх.вч.",
                              "Расх.об.", "ID_STATUS"}));
        // Columns 2 and 3 hold the project and the user, which seoUrlGroupsSummariesAndColours
        // sees as group levels; 7 is the status column.
        QCOMPARE(HiddenColumns(w.List(ListId::SeoUrls)), (QList<int>{2, 3, 7}));

        // Selection, empty texts and the fill of the width.
        QCOMPARE(w.List(ListId::MySites)->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(w.List(ListId::SeoUrls)->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(w.List(ListId::Accounts)->selectionMode(), QAbstractItemView::SingleSelection);
        // The two empty texts differ in the capital letter of the second word, and each is pinned
        // exactly.
        QCOMPARE(w.ListModel(ListId::Accounts)->Layout().emptyText,
                 std::string("<Нет данных для отображения>"));
        QCOMPARE(w.ListModel(ListId::SeoUrls)->Layout().emptyText,
                 std::string("<Нет Данных для отображения>"));
        // Only column 1, the URL, stretches to fill the width of the web-master list.
        QCOMPARE(w.List(ListId::WebMaster)->header()->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(w.List(ListId::Accounts)->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void accountsTextsAndColours() {
        // The click shows the accounts page, and showing the page reads the list, as
        // reloadOnPageShowAndOnListCommand confirms.
        f->window->bbAccountListClick();
        GroupedListModel* m = f->window->ListModel(ListId::Accounts);
        QCOMPARE(m->rowCount(), 4);
        struct Case {
            const char* login;
            const char* type;
            QColor text;
            const char* balance;
        };
        const QColor normal = QGuiApplication::palette().color(QPalette::Text);
        const QColor window = QGuiApplication::palette().color(QPalette::Base);
        // Each account gets its own text colour over the window background; the fourth falls back
        // to the palette's text colour. Balances use a space as the thousands separator, two
        // decimals and the " р." suffix, and negative values keep the minus sign, as in "-1.00
        // р.".
        const Case cases[] = {
            {"optimizer", "Полный", QColor(255, 0, 0), "1 520.50 р."},
            {"webmaster", "Стандарт", QColor(0, 0, 255), "310.25 р."},
            {"оба", "Полный", QColor(0, 128, 0), "1 234.50 р."},
            {"никто", "Стандарт", normal, "-1.00 р."},
        };
        for (const Case& c : cases) {
            const QModelIndex login = FindRow(m, 1, QString::fromUtf8(c.login));
            QVERIFY2(login.isValid(), c.login);
            // Columns 0 to 3 are the visible ones; the hidden COLOR column is left out. Every
            // visible cell must be flagged for custom drawing.
            for (int col = 0; col < 4; ++col) {
                const QModelIndex cell = login.siblingAtColumn(col);
                QCOMPARE(Fore(cell), c.text);
                QCOMPARE(Back(cell), window);
                QVERIFY(cell.data(GroupedListModel::CustomDrawRole).toBool());
            }
            QCOMPARE(login.siblingAtColumn(3).data().toString(), QString::fromUtf8(c.type));
            QCOMPARE(login.siblingAtColumn(2).data().toString(), QString::fromUtf8(c.balance));
        }
    }

    void ownSitesMetricColours() {
        f->window->bbMysiteListClick();
        GroupedListModel* m = f->window->ListModel(ListId::MySites);
        const QColor window = QGuiApplication::palette().color(QPalette::Base);
        const QColor normal = QGuiApplication::palette().color(QPalette::Text);
        // The metric rule fills the cell's background and draws its text in the window colour, so
        // the foreground is compared with Base, not Text.
        const QColor green(0, 128, 0), olive(128, 128, 0), red(255, 0, 0);
        struct Case {
            const char* url;
            QColor tic;
            QColor index;
        };
        // 10 over 9, 10 and 10, 9 under 10; the index cell on its own.
        const Case cases[] = {
            {"up.test", green, olive}, {"same.test", olive, red}, {"down.test", red, green}};
        for (const Case& c : cases) {
            const QModelIndex row = FindRow(m, 0, c.url);
            QVERIFY2(row.isValid(), c.url);
            QCOMPARE(Back(row.siblingAtColumn(3)), c.tic);
            QCOMPARE(Fore(row.siblingAtColumn(3)), window);
            QCOMPARE(Back(row.siblingAtColumn(5)), c.index);
            QCOMPARE(Fore(row.siblingAtColumn(5)), window);
            // Columns 3 and 5 are ТИЦ and Инд.; the other five columns keep the palette's colours
            // even on rows where a metric is coloured.
            for (int col : {0, 1, 2, 4, 6}) {
                QCOMPARE(Back(row.siblingAtColumn(col)), window);
                QCOMPARE(Fore(row.siblingAtColumn(col)), normal);
            }
        }

        // What the list draws: the green cell is filled green, even when selected.
        ListView* view = f->window->List(ListId::MySites);
        const QModelIndex up = FindRow(m, 0, "up.test").siblingAtColumn(3);
        view->setCurrentIndex(up);
        // Lets queued events run after the focus change, before the viewport is grabbed.
        QTest::qWait(20);
        const QRect rect = view->visualRect(up);
        const QImage image = view->viewport()->grab().toImage();
        // The probe pixel sits one pixel inside the cell's left edge at its vertical centre, where
        // the text cannot reach. It must be exactly green, so selection drawing must not cover the
        // rule fill.
        QCOMPARE(image.pixelColor(rect.left() + 1, rect.center().y()), green);
    }

    void seoUrlGroupsSummariesAndColours() {
        f->window->bbSeoProjectClick();
        GroupedListModel* m = f->window->ListModel(ListId::SeoUrls);
        // The top level holds only group rows, one per account.
        QCOMPARE(m->rowCount(), 2);  // two accounts
        const QModelIndex first = m->index(0, 0);
        QVERIFY(first.data(GroupedListModel::IsGroupRole).toBool());
        QCOMPARE(first.data(GroupedListModel::GroupValueRole).toString(), QString("optimizer"));
        QCOMPARE(first.data(GroupedListModel::GroupSummariesRole).toStringList(),
                 (QStringList{"Расход сегодня=25.00 р.", "Расход вчера=23.00 р.", "Итого=3 шт."}));
        // The group row text is the grouped column's caption, " : ", the value, and then the
        // summaries in parentheses, joined by a comma and a space.
        QCOMPARE(m->GroupRowText(first),
                 QString("Пользователь : optimizer (Расход сегодня=25.00 р., Расход вчера=23.00 "
                         "р., Итого=3 шт.)"));
        // Level 1: the account's projects, in order of their names.
        QCOMPARE(m->rowCount(first), 2);
        const QModelIndex shop = m->index(0, 0, first);
        QCOMPARE(shop.data(GroupedListModel::GroupValueRole).toString(), QString("Shop"));
        QCOMPARE(shop.data(GroupedListModel::GroupSummariesRole).toStringList(),
                 (QStringList{"Расход сегодня=5.00 р.", "Расход вчера=5.00 р.", "Итого=1 шт."}));
        // The second project's figures and those of "Shop" add up to the account's: 5.00 + 20.00 =
        // 25.00, 5.00 + 18.00 = 23.00, and 1 + 2 = 3 rows.
        const QModelIndex okna = m->index(1, 0, first);
        QCOMPARE(okna.data(GroupedListModel::GroupSummariesRole).toStringList(),
                 (QStringList{"Расход сегодня=20.00 р.", "Расход вчера=18.00 р.", "Итого=2 шт."}));
        QCOMPARE(m->rowCount(okna), 2);

        // A switched-off URL is red in every cell, the others are not.
        const QColor window = QGuiApplication::palette().color(QPalette::Base);
        // FindRow compares whole texts, so "o.test/" does not match "o.test/d" and the two lookups
        // give different rows.
        const QModelIndex off = FindRow(m, 1, "o.test/d");
        const QModelIndex on = FindRow(m, 1, "o.test/");
        QVERIFY(off.isValid() && on.isValid());
        // 0, 1, 4, 5 and 6 are the SEO list's visible columns; the hidden 2, 3 and 7 are skipped.
        for (int col : {0, 1, 4, 5, 6}) {
            QCOMPARE(Back(off.siblingAtColumn(col)), QColor(255, 0, 0));
            QCOMPARE(Fore(off.siblingAtColumn(col)), window);
            QCOMPARE(Back(on.siblingAtColumn(col)), window);
        }
        // Costs use the same money format as balances: two decimals and " р.".
        QCOMPARE(on.siblingAtColumn(4).data().toString(), QString("12.50 р."));
    }

    void webmasterGroupsAndCheckBoxes() {
        f->window->bbWebmasterListClick();
        GroupedListModel* m = f->window->ListModel(ListId::WebMaster);
        QCOMPARE(m->rowCount(), 2);
        const QModelIndex wm = m->index(0, 0);
        QCOMPARE(wm.data(GroupedListModel::GroupValueRole).toString(), QString("webmaster"));
        // In this list the count summary comes first and the income summaries follow, the reverse
        // of the SEO list's order.
        QCOMPARE(wm.data(GroupedListModel::GroupSummariesRole).toStringList(),
                 (QStringList{"Итого=2 шт.", "Доход сегодня=13.25 р.", "Доход вчера=1 244.50 р."}));
        const QModelIndex a = FindRow(m, 1, "http://a.test");
        QCOMPARE(a.siblingAtColumn(7).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Checked);
        QCOMPARE(a.siblingAtColumn(8).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
        // The flag columns show check states but are neither user-checkable nor editable, so
        // clicking cannot change them.
        QVERIFY(!(m->flags(a.siblingAtColumn(7)) & (Qt::ItemIsUserCheckable | Qt::ItemIsEditable)));
        // The ТИЦ value is shown as a plain integer, without the money format.
        QCOMPARE(a.siblingAtColumn(4).data().toString(), QString("30"));
        // No colour rule here: the list's own drawing.
        QVERIFY(!a.data(GroupedListModel::CustomDrawRole).toBool());
        QVERIFY(!a.data(Qt::BackgroundRole).isValid());
    }

    void reloadOnPageShowAndOnListCommand() {
        TfmMain& w = *f->window;
        GroupedListModel* m = w.ListModel(ListId::Accounts);
        // Building the window reads no list; the log page is shown first.
        QCOMPARE(m->rowCount(), 0);  // nothing is read at start
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QString("tsLogs"));

        w.bbAccountListClick();  // shows the page, which reads the list
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QString("tsAccount"));
        QCOMPARE(m->rowCount(), 4);

        QVERIFY(Run(f->module, "insert into account (id, login) values (105, 'новый')"));
        // Clicking the command again while its page is shown reads the database again and picks up
        // the new sixth account.
        w.bbAccountListClick();  // the page is already shown: the command reloads
        QCOMPARE(m->rowCount(), 5);

        QVERIFY(Run(f->module, "delete from account where id = 105"));
        // Index 4 is another page, so the deleted row is still counted; index 0 is the accounts
        // page, and showing it by tab reloads the list.
        w.Pages()->setCurrentIndex(4);
        QCOMPARE(m->rowCount(), 5);     // another page: no reload
        w.Pages()->setCurrentIndex(0);  // shown again by its tab
        QCOMPARE(m->rowCount(), 4);

        // The port's list command and page switch do the same.
        QVERIFY(Run(f->module, "update seourl set id_status = -1 where id = 90004"));
        w.ShowList(ListId::SeoUrls);
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QString("tsSEOURL"));
        GroupedListModel* seo = w.ListModel(ListId::SeoUrls);
        QCOMPARE(Back(FindRow(seo, 1, "b.test/").siblingAtColumn(0)), QColor(255, 0, 0));
        w.ShowPage(Page::MySite);
        QCOMPARE(w.ListModel(ListId::MySites)->rowCount(), 3);
    }

    void destroyedDatasetIsDetachedAndCreatedAgain() {
        TfmMain& w = *f->window;
        w.bbAccountListClick();
        QCOMPARE(w.ListModel(ListId::Accounts)->rowCount(), 4);

        // A command reopened the dataset with a text that fails.
        std::unique_ptr<Dataset>& handle = f->datasets->Handle(DatasetId::IBQAcc);
        // QueryCloseOpen returns true when the query fails, and it then clears the handle;
        // urlSwitchesActOnlyOnTheFocusedUrlRow reads records only when it returns false.
        QVERIFY(f->module.dm->QueryCloseOpen(handle, "select * from NO_SUCH_TABLE"));
        QVERIFY(!handle);
        // Showing the list again finds no dataset and creates one from the initial select text,
        // not from the failing text that cleared it.
        w.bbAccountListClick();  // recreated with its initial select text
        QVERIFY(handle);
        QCOMPARE(handle->Sql(), std::string(MainDatasets::InitialSql(DatasetId::IBQAcc)));
        QCOMPARE(w.ListModel(ListId::Accounts)->rowCount(), 4);

        // A reload that fails leaves the list empty, not showing stale rows.
        handle->SetSql("select * from NO_SUCH_TABLE");
        w.bbAccountListClick();
        QVERIFY(!handle);
        QCOMPARE(w.ListModel(ListId::Accounts)->rowCount(), 0);
        w.bbAccountListClick();
        QCOMPARE(w.ListModel(ListId::Accounts)->rowCount(), 4);
    }

    void focusedRowIsTheDatasetsCurrentRow() {
        TfmMain& w = *f->window;
        w.bbAccountListClick();
        Dataset* ds = f->datasets->Get(DatasetId::IBQAcc);
        // After a read, the dataset's cursor and the view's current source row both sit on record
        // 0.
        QCOMPARE(ds->RecNo(), size_t(0));
        QCOMPARE(w.List(ListId::Accounts)->CurrentSourceRow(), 0);
        // Moving the view's current index moves the dataset's cursor, so the dataset's LOGIN field
        // reads the row the user focused.
        w.List(ListId::Accounts)->setCurrentIndex(FindRow(w.ListModel(ListId::Accounts), 1, "оба"));
        QCOMPARE(ds->AsText("LOGIN"), std::string("оба"));
    }

    void expandAndCollapseTheUrlList() {
        TfmMain& w = *f->window;
        w.bbSeoProjectClick();
        ListView* view = w.List(ListId::SeoUrls);
        GroupedListModel* m = w.ListModel(ListId::SeoUrls);
        // Collects every group index depth-first, each parent before its children. It is called
        // again after every action, so no index taken before a reload is used after it.
        const auto groups = [m] {
            QList<QModelIndex> out;
            // A std::function is needed because the lambda calls itself by name.
            std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& p) {
                for (int r = 0; r < m->rowCount(p); ++r) {
                    const QModelIndex i = m->index(r, 0, p);
                    if (i.data(GroupedListModel::IsGroupRole).toBool()) {
                        out << i;
                        walk(i);
                    }
                }
            };
            walk({});
            return out;
        };
        // Two accounts plus three projects: two under the first account and one under the second.
        QCOMPARE(groups().size(), 5);  // two accounts, three projects
        for (const QModelIndex& g : groups())
            QVERIFY(!view->isExpanded(g));

        // The expand command opens every level and keeps them open: a later collapse by the view
        // and a reload both leave all groups expanded.
        w.miExpandListClick();
        for (const QModelIndex& g : groups())
            QVERIFY(view->isExpanded(g));
        view->collapse(groups().first());  // stays open
        QVERIFY(view->isExpanded(groups().first()));
        w.bbSeoProjectClick();  // and after a reload
        for (const QModelIndex& g : groups())
            QVERIFY(view->isExpanded(g));

        w.miUnExpandListClick();  // nested groups included
        for (const QModelIndex& g : groups())
            QVERIFY(!view->isExpanded(g));
        w.bbSeoProjectClick();
        for (const QModelIndex& g : groups())
            QVERIFY(!view->isExpanded(g));

        // A group the user opened stays open across a reload.
        view->expand(groups().first());
        w.bbSeoProjectClick();
        QVERIFY(view->isExpanded(groups().first()));
        QVERIFY(!view->isExpanded(groups().last()));
    }

    // Crosses each list with three window sizes, giving rows such as "SEO 733x477". A userGrouping
    // of -1 keeps the list's own groups; the own-sites list is first grouped by column 0 or 2.
    void groupsOpenAndCloseByMouse_data() {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("userGrouping");  // own sites: the column grouped by
        QTest::addColumn<QSize>("windowSize");
        const std::tuple<const char*, ListId, int> lists[] = {
            {"web-master", ListId::WebMaster, -1},
            {"SEO", ListId::SeoUrls, -1},
            {"own sites by URL", ListId::MySites, 0},
            {"own sites by queue", ListId::MySites, 2},
        };
        for (const auto& [name, list, grouping] : lists) {
            for (const QSize size : {QSize(733, 477), QSize(1280, 800), QSize(520, 380)}) {
                QTest::addRow("%s %dx%d", name, size.width(), size.height())
                    << static_cast<int>(list) << grouping << size;
            }
        }
    }

    void groupsOpenAndCloseByMouse() {
        QFETCH(int, list);
        QFETCH(int, userGrouping);
        QFETCH(QSize, windowSize);
        TfmMain& w = *f->window;
        // The window is resized before the list is shown, so the list lays out at the tested size.
        w.resize(windowSize);
        w.ShowList(static_cast<ListId>(list));
        ListView* view = w.List(static_cast<ListId>(list));
        GroupedListModel* m = w.ListModel(static_cast<ListId>(list));
        if (userGrouping >= 0) {
            view->GroupByColumn(userGrouping);
        }
        QWidget* viewport = view->viewport();
        const QModelIndex group = m->index(0, 0);
        // The first top-level row must be a group, and a closed one, before the mouse acts on it.
        QVERIFY(group.data(GroupedListModel::IsGroupRole).toBool());
        QVERIFY(!view->isExpanded(group));

        // A click on the arrow opens the group and a second click closes it, so the two clicks
        // leave it as it was.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, ArrowOf(view, group));
        QVERIFY(view->isExpanded(group));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, ArrowOf(view, group));
        QVERIFY(!view->isExpanded(group));

        // Anywhere on the group row's text, far from the first column.
        const QRect row = RowRectOf(view, group);
        // The double click lands three quarters of the way across the row, well away from the
        // arrow and the first column.
        DoubleClick(viewport, {row.width() * 3 / 4, row.center().y()});
        QVERIFY(view->isExpanded(group));

        // A nested group (the projects of an account) opens the same ways.
        const QModelIndex child = m->index(0, 0, group);
        // Only a list whose first child is itself a group, the SEO list with its projects, runs
        // this block.
        if (child.data(GroupedListModel::IsGroupRole).toBool()) {
            QVERIFY(!view->isExpanded(child));
            QTest::mouseClick(viewport, Qt::LeftButton, {}, ArrowOf(view, child));
            QVERIFY(view->isExpanded(child));
            const QRect childRow = RowRectOf(view, child);
            // The nested group is open at this point, so the double click closes it while the
            // outer group stays open.
            DoubleClick(viewport, {childRow.width() / 2, childRow.center().y()});
            QVERIFY(!view->isExpanded(child));
        }

        DoubleClick(viewport, {row.width() / 3, row.center().y()});
        QVERIFY(!view->isExpanded(group));
        // A double click on a data row opens nothing and closes nothing.
        view->expand(group);
        // The group's last child; if it is a data row, a double click on it must leave the outer
        // group open.
        const QModelIndex data = m->index(m->rowCount(group) - 1, 0, group);
        if (!data.data(GroupedListModel::IsGroupRole).toBool()) {
            const QRect dataRow = RowRectOf(view, data);
            DoubleClick(viewport, {dataRow.width() / 2, dataRow.center().y()});
            QVERIFY(view->isExpanded(group));
        }
    }

    void focusedRowIsFramedOverItsColours_data() {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        // In the accounts row the probe is the login cell, whose rule changes only the text
        // colour, so its background must stay the window colour.
        QTest::addColumn<int>("probe");  // a cell whose rule colour must stay, -1 for none
        QTest::addColumn<QColor>("probeColour");
        const QColor window = QGuiApplication::palette().color(QPalette::Base);
        QTest::newRow("accounts") << static_cast<int>(ListId::Accounts) << 1 << "оба" << 1
                                  << window;
        QTest::newRow("own sites")
            << static_cast<int>(ListId::MySites) << 0 << "up.test" << 3 << QColor(0, 128, 0);
        // The web-master list has no colour rule, so no cell is probed.
        QTest::newRow("web-master")
            << static_cast<int>(ListId::WebMaster) << 1 << "http://b.test" << -1 << QColor();
        QTest::newRow("SEO, switched off")
            << static_cast<int>(ListId::SeoUrls) << 1 << "o.test/d" << 1 << QColor(255, 0, 0);
    }

    void focusedRowIsFramedOverItsColours() {
        QFETCH(int, list);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(int, probe);
        QFETCH(QColor, probeColour);
        TfmMain& w = *f->window;
        w.ShowList(static_cast<ListId>(list));
        ListView* view = w.List(static_cast<ListId>(list));
        // Expanding everything makes rows inside groups visible, so they have a rectangle to grab.
        view->expandAll();
        const QModelIndex row = FindRow(w.ListModel(static_cast<ListId>(list)), column, text);
        QVERIFY(row.isValid());

        // Clears both the current index and the selection so that the first grab shows the row
        // with no focus drawing.
        view->setCurrentIndex({});
        view->selectionModel()->clear();
        const QRect strip = RowRectOf(view, row);
        const QImage plain = view->viewport()->grab(strip).toImage();
        view->setCurrentIndex(row);
        const QImage focused = view->viewport()->grab(strip).toImage();
        // Both grabs use the same strip, so the images are the same size and Differences can
        // compare them pixel by pixel.
        QCOMPARE(focused.size(), plain.size());

        // Drawn differently along the whole row, not in one cell or the indent.
        const int third = strip.width() / 3;
        QVERIFY(Differences(plain, focused, 0, third) > 0);
        QVERIFY(Differences(plain, focused, third, 2 * third) > 0);
        QVERIFY(Differences(plain, focused, 2 * third, strip.width()) > 0);
        // The colour rule still fills the cells inside.
        if (probe >= 0) {
            const QRect cell = view->visualRect(row.siblingAtColumn(probe));
            // Right of the text, which starts at the cell's left.
            const QPoint inside(cell.right() - 4, cell.center().y() - strip.top());
            QCOMPARE(focused.pixelColor(inside), probeColour);
            QCOMPARE(plain.pixelColor(inside), probeColour);
        }
    }

    void urlSwitchesActOnlyOnTheFocusedUrlRow() {
        TfmMain& w = *f->window;
        w.bbSeoProjectClick();
        ListView* view = w.List(ListId::SeoUrls);
        GroupedListModel* m = w.ListModel(ListId::SeoUrls);
        // Reads each URL's id and status as "id=status", ordered by id, so any change of status
        // shows up as a different list.
        const auto states = [this] {
            QStringList out;
            auto ds = f->module.dm->NewDataset("select id, id_status from seourl order by id");
            if (!f->module.dm->QueryCloseOpen(ds, "")) {
                for (size_t r = 0; r < ds->RecordCount(); ++r) {
                    out << QString::fromStdString(ds->FieldAt(r, 0).AsText() + "=" +
                                                  ds->FieldAt(r, 1).AsText());
                }
            }
            return out;
        };
        const QStringList before = states();
        QCOMPARE(before.size(), 4);

        // Right click on a group row, then the menu's switch, then the
        // switches straight away: the dataset's current row is some URL in
        // a closed group, which nobody chose.
        const auto rightClickAndSwitchOff = [&](const QModelIndex& index) {
            bool offered = true;
            QTimer poll;
            poll.setInterval(10);
            connect(&poll, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) {
                    return;
                }
                poll.stop();
                QAction* off = menu->findChild<QAction*>("miCheckOFF");
                offered = off->isEnabled();
                off->trigger();
                menu->close();
            });
            poll.start();
            const QPoint pos = RowRectOf(view, index).center();
            // The right click moves the view's focus to the row; the context event that follows
            // opens the menu.
            QTest::mouseClick(view->viewport(), Qt::RightButton, {}, pos);
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos,
                                    view->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(view->viewport(), &event);
            return offered;
        };
        const QModelIndex secondAccount = m->index(1, 0);
        QVERIFY(secondAccount.data(GroupedListModel::IsGroupRole).toBool());
        // On a group row the switch is offered disabled and triggering it changes nothing. The
        // focus stays on the group row, and the direct off and on commands change nothing either.
        const bool offered = rightClickAndSwitchOff(secondAccount);
        QCOMPARE(states(), before);
        QVERIFY(!offered);
        QVERIFY(view->currentIndex().data(GroupedListModel::IsGroupRole).toBool());
        w.miCheckOFFClick();
        w.miCheckOnClick();
        QCOMPARE(states(), before);

        // A URL row the user focused is the one switched, and it keeps the
        // focus across the reload that follows.
        view->expandAll();
        const QModelIndex shop = FindRow(m, 1, "s.test/");
        QVERIFY(rightClickAndSwitchOff(shop));
        QStringList expected = before;
        // Only URL 90003 changes, from status 1 to -1. After the reload the focused row's key is
        // still 90003.
        expected.replaceInStrings("90003=1", "90003=-1");
        QCOMPARE(states(), expected);
        QCOMPARE(m->RowKey(view->CurrentSourceRow()), QString("90003"));
        w.miCheckOnClick();
        QCOMPARE(states(), before);

        // Once its group is closed, the row is out of sight: nothing is switched.
        view->collapse(shop.parent());
        w.miCheckOFFClick();
        QCOMPARE(states(), before);
    }

    void ownSitesGroupingAndFixedMetricColumns() {
        TfmMain& w = *f->window;
        w.bbMysiteListClick();
        ListView* view = w.List(ListId::MySites);
        GroupedListModel* m = w.ListModel(ListId::MySites);
        // The metric columns 3 to 6 cannot be grouped by; the first three columns can. A refused
        // request leaves the three flat rows in place.
        for (int metric : {3, 4, 5, 6})
            QVERIFY(!view->CanGroupBy(metric));
        for (int column : {0, 1, 2})
            QVERIFY(view->CanGroupBy(column));
        view->GroupByColumn(5);  // refused
        QCOMPARE(m->rowCount(), 3);

        // Grouping by queue gives two groups: value "1" with two sites and one group with one
        // site. The grouped column is hidden and cannot be chosen again until ClearGrouping shows
        // it.
        view->GroupByColumn(2);  // "Очередь"
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->index(0, 0).data(GroupedListModel::GroupValueRole).toString(), QString("1"));
        QCOMPARE(m->index(0, 0).data(GroupedListModel::GroupSummariesRole).toStringList(),
                 QStringList{"Итого=2 шт."});
        QCOMPARE(m->index(1, 0).data(GroupedListModel::GroupSummariesRole).toStringList(),
                 QStringList{"Итого=1 шт."});
        QVERIFY(view->isColumnHidden(2));
        QVERIFY(!view->CanGroupBy(2));
        w.bbMysiteListClick();  // grouping survives a reload
        QCOMPARE(m->rowCount(), 2);
        view->ClearGrouping();
        QCOMPARE(m->rowCount(), 3);
        QVERIFY(!view->isColumnHidden(2));
        QCOMPARE(view->header()->contextMenuPolicy(), Qt::CustomContextMenu);

        // Metric columns keep their places; the others may move.
        QHeaderView* header = view->header();
        // Moving metric column 3 to the front is undone. Moving column 0 to the end is refused
        // because it would shift the metrics. Moving column 1 to the front is allowed and leaves
        // column 3 in place.
        header->moveSection(header->visualIndex(3), 0);
        QCOMPARE(header->visualIndex(3), 3);
        header->moveSection(header->visualIndex(0), 6);  // would shift the metrics
        QCOMPARE(header->visualIndex(0), 0);
        header->moveSection(header->visualIndex(1), 0);
        QCOMPARE(header->visualIndex(1), 0);
        QCOMPARE(header->visualIndex(3), 3);
    }

    void cliAndWindowShareTheDatasets() {
        // A lookup by name returns the address of the same handle the window uses, so both sides
        // see one dataset; an unknown name gives nullptr.
        QCOMPARE(f->datasets->HandleByName("IBQSEOUrl"),
                 &f->datasets->Handle(DatasetId::IBQSEOUrl));
        QVERIFY(f->datasets->HandleByName("nothing") == nullptr);
        // The initial select texts of the five datasets. None is open until a list or command
        // first reads it.
        const std::pair<DatasetId, const char*> texts[] = {
            {DatasetId::IBQ, "Select * from SEOPROJECT"},
            {DatasetId::IBQAcc, "Select ACCOUNT.*, (f_seo + 2 * f_wm) as color  from ACCOUNT"},
            {DatasetId::IBQSite, "Select * from SITES"},
            {DatasetId::IBQWM, "Select * from GET_SITESWM"},
            {DatasetId::IBQSEOUrl, "SELECT * FROM SEOURLS"},
        };
        for (const auto& [id, sql] : texts) {
            QCOMPARE(f->datasets->Get(id)->Sql(), std::string(sql));
            QVERIFY(!f->datasets->Get(id)->IsOpen());  // none is open at start
        }
    }

private:
    std::unique_ptr<WindowFixture> f;
};

// Registers the class under the name "ListsTest", so the test program can run it alone by that
// name or together with all the others.
HARVOLEN_GUI_TEST(ListsTest)

}  // namespace harvolen::test

#include "ListsTest.moc"
