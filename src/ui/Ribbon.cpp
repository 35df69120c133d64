/*
 * Builds the command ribbon: a tab widget with four tabs, each holding one framed group of items
 * given as tables in the constructor. AddTab lays out a tab's items. It calls MakeItem for each
 * one, which creates the widget, names it after the item, gives it a tooltip and records it in
 * items_ together with its tab index. The lookups by name scan items_ and cast the widget to the
 * wanted kind. The fourth tab is selected when construction ends.
 */
#include "ui/Ribbon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace harvolen {

namespace {

using K = RibbonItemKind;
using P = QStyle::StandardPixmap;

// A large button shows its caption on two lines, broken at the blank
// nearest to the middle, as ribbons do.
QString TwoLines(const QString& caption) {
    // best holds the index of the blank nearest to size()/2. The comparison is strict, so on a tie
    // the earlier blank wins. For "ab cd ef" (size 8, middle 4), the blanks at 2 and 5 are 2 and 1
    // away, so the result is "ab cd\nef".
    int best = -1;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char(' ') &&
            (best < 0 || std::abs(i - caption.size() / 2) < std::abs(best - caption.size() / 2))) {
            best = i;
        }
    }
    QString text = caption;
    // A caption with no blank stays on one line, because best is still -1.
    if (best >= 0) {
        text[best] = QLatin1Char('\n');
    }
    return text;
}

// A sunken vertical line that AddTab puts before any item that starts a new group.
QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

Ribbon::Ribbon(QWidget* parent) : QTabWidget(parent) {
    setObjectName("Ribbon");
    setDocumentMode(true);
    // A fixed vertical policy keeps the ribbon at its content height when the window grows taller.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Each entry gives the name, kind, caption, hint, group start and icon. Check boxes and
    // drop-downs add their items, initial text and initial check state. An empty hint falls back
    // to the caption in MakeItem.
    AddTab(QStringLiteral("Аккаунты"), QStringLiteral("Аккаунты Sape"),
           {
               {"bbAccountList", K::LargeButton, QStringLiteral("Спискок аккаунтов"),
                QStringLiteral("Показать спискок аккаунтов Sape"), false,
                P::SP_FileDialogDetailedView},
               {"bbAccountAdd",
                K::SmallButton,
                QStringLiteral("Добавить аккаунт"),
                {},
                false,
                P::SP_FileDialogNewFolder},
               {"bbAccountDel",
                K::SmallButton,
                QStringLiteral("Удалить аккаунт"),
                {},
                false,
                P::SP_TrashIcon},
               {"bbAccountEdit",
                K::SmallButton,
                QStringLiteral("Редактировать аккаунт"),
                {},
                false,
                P::SP_FileDialogContentsView},
               {"bGetBalance",
                K::LargeButton,
                QStringLiteral("Запросить баланс"),
                {},
                false,
                P::SP_DriveNetIcon},
           });
    AddTab(QStringLiteral("Мои сайты"), QStringLiteral("Мои сайты"),
           {
               {"bbMysiteList",
                K::LargeButton,
                QStringLiteral("Список сайтов"),
                {},
                false,
                P::SP_FileDialogDetailedView},
               {"bbMysiteAdd",
                K::SmallButton,
                QStringLiteral("Добавить сайт"),
                {},
                false,
                P::SP_FileDialogNewFolder},
               {"bbMysiteDel",
                K::SmallButton,
                QStringLiteral("Удалить сайт"),
                {},
                false,
                P::SP_TrashIcon},
               {"bbMySiteEdit",
                K::SmallButton,
                QStringLiteral("Редактировать сайт"),
                {},
                false,
                P::SP_FileDialogContentsView},
               {"bbCheckTYC",
                K::LargeButton,
                QStringLiteral("Проверить ТИЦ"),
                {},
                false,
                P::SP_DialogApplyButton},
               {"bbCheckIndex",
                K::LargeButton,
                QStringLiteral("Проверить индексируемость"),
                {},
                false,
                P::SP_FileDialogInfoView},
               {"bbLoadFromWM",
                K::SmallButton,
                QStringLiteral("Загрузить из WM"),
                {},
                false,
                P::SP_ArrowDown},
               {"bbLoadFromSEO",
                K::SmallButton,
                QStringLiteral("Загрузить из SEO"),
                {},
                false,
                P::SP_ArrowDown},
               {"bbLoadFromFile",
                K::SmallButton,
                QStringLiteral("Загрузить из файла"),
                {},
                false,
                P::SP_DialogOpenButton},
           });
    AddTab(QStringLiteral("Веб-мастер"), QStringLiteral("Веб-мастер"),
           {
               {"bbWebmasterList",
                K::LargeButton,
                QStringLiteral("Список сайтов"),
                {},
                false,
                P::SP_FileDialogDetailedView},
               {"bbLoadWMSites",
                K::SmallButton,
                QStringLiteral("Загрузить список WM-Сайтов"),
                {},
                false,
                P::SP_BrowserReload},
           });
    // On this tab, the link check and price confirmation buttons start new groups, so each is
    // preceded by a separator. Of the two check boxes, only chReloadNewLink starts checked.
    AddTab(QStringLiteral("SEO-проекты"), QStringLiteral("SEO-проекты"),
           {
               {"bbSeoProject",
                K::LargeButton,
                QStringLiteral("SEO-проекты"),
                {},
                false,
                P::SP_FileDialogDetailedView},
               {"bLoadProjectURL",
                K::SmallButton,
                QStringLiteral("Загрузить URL`ы"),
                {},
                false,
                P::SP_BrowserReload},
               {"cbbReloadProject",
                K::CheckBox,
                QStringLiteral("Перезагрузить проекты"),
                {},
                false,
                P::SP_CustomBase,
                {},
                {},
                false},
               {"bbSEONewLinkCheck",
                K::LargeButton,
                QStringLiteral("Проверить ссылки"),
                {},
                true,
                P::SP_MediaPlay},
               {"bbStopCheck",
                K::LargeButton,
                QStringLiteral("Остановить проверку"),
                {},
                false,
                P::SP_MediaStop},
               {"cbLinkType",
                K::DropDown,
                QStringLiteral("Проверить ссылки"),
                {},
                false,
                P::SP_CustomBase,
                {QStringLiteral("Все"), QStringLiteral("Новые"), QStringLiteral("Старые")},
                QStringLiteral("Новые")},
               {"cbSearcher",
                K::DropDown,
                QStringLiteral("Поисковик"),
                {},
                false,
                P::SP_CustomBase,
                {QStringLiteral("YandexXML"), QStringLiteral("LiveJournal"), QStringLiteral("Qip")},
                QStringLiteral("YandexXML")},
               {"chReloadNewLink",
                K::CheckBox,
                QStringLiteral("Перезапросить ссылки"),
                {},
                false,
                P::SP_CustomBase,
                {},
                {},
                true},
               {"bbSEOPrice",
                K::LargeButton,
                QStringLiteral("Подтвердить цены"),
                {},
                true,
                P::SP_DialogSaveButton},
               {"bbTestSetting",
                K::LargeButton,
                QStringLiteral("Настройка проверки"),
                {},
                false,
                P::SP_FileDialogListView},
               {"bClearCash", K::LargeButton, QStringLiteral("Очистить кешь"),
                QStringLiteral("Очистить кешь индексированности страниц"), false,
                P::SP_DialogResetButton},
           });
    // Index 3 is the fourth AddTab call above, so reordering the tabs changes which tab opens
    // first.
    setCurrentIndex(3);
}

QWidget* Ribbon::MakeItem(const ItemDef& def, QWidget* parent) {
    // The tooltip and the recorded hint are the same text, so an item without a hint shows its
    // caption as its tooltip.
    const QString hint = def.hint.isEmpty() ? def.caption : def.hint;
    QWidget* widget = nullptr;
    switch (def.kind) {
        case K::LargeButton:
        case K::SmallButton: {
            auto* b = new QToolButton(parent);
            // Only large buttons break their caption in two, since their text sits under a tall
            // icon.
            b->setText(def.kind == K::LargeButton ? TwoLines(def.caption) : def.caption);
            b->setIcon(style()->standardIcon(def.icon));
            b->setAutoRaise(true);
            if (def.kind == K::LargeButton) {
                b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                b->setIconSize(QSize(32, 32));
                // A large button grows vertically to fill the row's height, while a small one
                // grows horizontally. Small buttons stacked in one column therefore share the
                // column's width.
                b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
            } else {
                b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                b->setIconSize(QSize(16, 16));
                b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            }
            widget = b;
            break;
        }
        case K::CheckBox: {
            auto* c = new QCheckBox(def.caption, parent);
            c->setChecked(def.initiallyChecked);
            widget = c;
            break;
        }
        case K::DropDown: {
            auto* c = new QComboBox(parent);
            // Typed text is taken as it is; it does not become an item.
            c->setEditable(true);
            // The edit text can be anything, while the list keeps exactly the items from the
            // table.
            c->setInsertPolicy(QComboBox::NoInsert);
            c->addItems(def.dropDownItems);
            c->setCurrentText(def.initialText);
            // The width hint comes from six characters plus an icon, not from the longest item, so
            // long items do not widen the ribbon.
            c->setMinimumContentsLength(6);
            c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            widget = c;
            break;
        }
    }
    // The object name equals the item name, which is also the key that Find matches.
    widget->setObjectName(def.name);
    widget->setToolTip(hint);
    // count() is the number of tabs already added. The page is added only at the end of AddTab, so
    // count() is the index of the tab being built: while the second tab is built it is 1.
    items_.push_back({def.name, def.kind, def.caption, hint, def.beginGroup, count(), widget});
    return widget;
}

void Ribbon::AddTab(const QString& caption, const QString& groupCaption,
                    const std::vector<ItemDef>& items) {
    // The page holds the framed group followed by a stretch, so the group keeps its natural width
    // at the left.
    auto* page = new QWidget(this);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(1, 1, 1, 1);

    auto* group = new QFrame(page);
    group->setFrameShape(QFrame::StyledPanel);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(2, 2, 2, 1);
    groupLayout->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // The row of items gets stretch 1, so the group caption below keeps its natural height at the
    // bottom.
    groupLayout->addLayout(row, 1);
    auto* title = new QLabel(groupCaption, group);
    title->setAlignment(Qt::AlignCenter);
    // A disabled label is drawn in the greyed palette, which sets the caption apart from the
    // items.
    title->setEnabled(false);
    groupLayout->addWidget(title);

    // stack is the column that small items currently go into, and stacked counts its items. A null
    // stack means the next small item starts a new column.
    QVBoxLayout* stack = nullptr;  // the open column of small items
    int stacked = 0;
    for (const ItemDef& def : items) {
        // A new group closes the open column, so small items after the separator do not join a
        // column that stands before it.
        if (def.beginGroup) {
            row->addWidget(Separator(group));
            stack = nullptr;
        }
        QWidget* widget = MakeItem(def, group);
        // A large button also closes the column. Small items after it start fresh on its right,
        // instead of filling a column on its left.
        if (def.kind == K::LargeButton) {
            row->addWidget(widget);
            stack = nullptr;
            continue;
        }
        // On the sites tab this gives one column of three (add, delete, edit), then the two large
        // checks, then a second column of three (the three loads). A fourth small item in a row
        // would open a new column.
        if (!stack || stacked == 3) {
            stack = new QVBoxLayout;
            stack->setSpacing(1);
            row->addLayout(stack);
            stacked = 0;
        }
        if (def.kind == K::DropDown) {
            // A drop-down shows its caption before the field.
            auto* line = new QHBoxLayout;
            auto* label = new QLabel(def.caption, group);
            label->setBuddy(widget);
            line->addWidget(label);
            // The field gets the stretch, so the label keeps its natural width and the field takes
            // the rest of the line.
            line->addWidget(widget, 1);
            stack->addLayout(line);
        } else {
            stack->addWidget(widget);
        }
        // A drop-down's label and field count as one of the column's three items.
        ++stacked;
    }
    // Columns of fewer than three items keep their items at the top.
    for (int i = 0; i < row->count(); ++i) {
        // layout() is null for widget items such as separators and large buttons, so only the
        // stacked columns get the stretch.
        if (auto* column = qobject_cast<QVBoxLayout*>(row->itemAt(i)->layout())) {
            column->addStretch(1);
        }
    }

    pageLayout->addWidget(group);
    pageLayout->addStretch(1);
    // Captions are appended in the same order as addTab, so GroupCaption's tab index lines up with
    // the tab widget's indexes.
    groupCaptions_ << groupCaption;
    // A window narrower than the group scrolls it rather than growing.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    scroll->setMinimumHeight(page->sizeHint().height() +
                             scroll->horizontalScrollBar()->sizeHint().height());
    addTab(scroll, caption);
}

QWidget* Ribbon::Find(const QString& name) const {
    // A linear scan that returns the first item with the name. An unknown name gives null.
    for (const RibbonItem& item : items_) {
        if (item.name == name) {
            return item.widget;
        }
    }
    return nullptr;
}

QToolButton* Ribbon::Button(const QString& name) const {
    // qobject_cast gives null when the item exists but is of another kind, for example
    // Button("cbLinkType").
    return qobject_cast<QToolButton*>(Find(name));
}
QCheckBox* Ribbon::CheckBox(const QString& name) const {
    return qobject_cast<QCheckBox*>(Find(name));
}
QComboBox* Ribbon::DropDown(const QString& name) const {
    return qobject_cast<QComboBox*>(Find(name));
}

}  // namespace harvolen
