/*
 * Builds the link-check settings dialog: an external-link check box, five number fields laid out
 * in a two-column grid by a helper, two more check boxes, a disabled cache button, and OK and
 * Отмена. LoadFrom copies a Settings into the controls and StoreTo copies them back, and between
 * those two calls the dialog touches nothing outside itself. ApplyEnabling ties the first two
 * number fields to the external-link box. It runs after construction, on every toggle and after
 * loading, so the enabled state follows the box.
 */
#include "ui/TfmTestSetting.h"

#include "ui/FixedDialog.h"

#include "settings/Settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace harvolen {

TfmTestSetting::TfmTestSetting(QWidget* parent) : QDialog(parent, kFixedDialogFlags) {
    SetUpFixedDialog(*this, "TfmTestSetting", QStringLiteral("Настройки проверки ссылок"), 273,
                     410);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(8);

    cbCheckExt = new QCheckBox(QStringLiteral("Проверять внешние ссылки"), this);
    cbCheckExt->setObjectName("cbCheckExt");
    layout->addWidget(cbCheckExt);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    // Each call puts a label and its spin box on a new row below the existing ones, so the order
    // of the calls is the order on screen. The label wraps inside the stretching column, and the
    // spin box is top-aligned so it stays level with the first line of a wrapped label.
    const auto addSpin = [&](const char* name, const QString& label) {
        auto* text = new QLabel(label, this);
        text->setWordWrap(true);
        auto* spin = new QSpinBox(this);
        spin->setObjectName(name);
        // No bounds: any whole number is taken.
        spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        spin->setMinimumWidth(64);
        // Because the label is the spin box's buddy, a mnemonic in the label text would move focus
        // to the field.
        text->setBuddy(spin);
        const int row = grid->rowCount();
        grid->addWidget(text, row, 0);
        grid->addWidget(spin, row, 1, Qt::AlignTop);
        return spin;
    };
    seMaxNoResponce = addSpin(
        "seMaxNoResponce",
        QStringLiteral("Максимум дней, после которых не отвечающая страница будет отвергнута"));
    seMaxExtLink =
        addSpin("seMaxExtLink", QStringLiteral("Максимальное кол-во внешних ссылок на странице"));
    seMinSitePages =
        addSpin("seMinSitePages", QStringLiteral("Минимальное число поиндексированных страниц "));
    seMinTextSize = addSpin("seMinTextSize", QStringLiteral("Мин. размер текста без тегов, байт"));
    seMaxDelayIndex = addSpin("seMaxDelayIndex", QStringLiteral("Макс. задержка индексации, дней"));
    layout->addLayout(grid);

    cbCreateTxt = new QCheckBox(QStringLiteral("Создавать файлы с проверенными ссылками"), this);
    cbCreateTxt->setObjectName("cbCreateTxt");
    layout->addWidget(cbCreateTxt);
    cbUseMiltiThread = new QCheckBox(QStringLiteral("Использывать многопоточную проверку"), this);
    cbUseMiltiThread->setObjectName("cbUseMiltiThread");
    layout->addWidget(cbUseMiltiThread);

    bClearCash = new QPushButton(QStringLiteral("Очистить кешь проверки"), this);
    bClearCash->setObjectName("bClearCash");
    bClearCash->setEnabled(false);
    bClearCash->setAutoDefault(false);
    layout->addWidget(bClearCash);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setObjectName("bOK");
    // OK is the default, so an Enter that a control passes on to the dialog presses OK; Отмена has
    // autoDefault off, so it never takes that role by gaining focus.
    bOK->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bCancel->setObjectName("bCancel");
    bCancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);

    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    // Escape rejects a dialog as the cancel button does.
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbCheckExt, &QCheckBox::toggled, this, &TfmTestSetting::ApplyEnabling);
    // Run once here so that the two dependent fields start disabled while the box is unchecked.
    ApplyEnabling();
}

void TfmTestSetting::ApplyEnabling() {
    // Only the no-response days and the external-link count follow the box; the other three fields
    // stay enabled whatever its state.
    const bool on = cbCheckExt->isChecked();
    seMaxNoResponce->setEnabled(on);
    seMaxExtLink->setEnabled(on);
}

void TfmTestSetting::LoadFrom(const Settings& s) {
    cbCheckExt->setChecked(s.CheckExtLink);
    seMaxNoResponce->setValue(s.MaxNoResponce);
    seMaxExtLink->setValue(s.MaxExtLink);
    seMinSitePages->setValue(s.MinSitePages);
    seMinTextSize->setValue(s.MinTextSize);
    seMaxDelayIndex->setValue(s.MaxDelayIndex);
    cbCreateTxt->setChecked(s.CreateTxt);
    cbUseMiltiThread->setChecked(s.UseMiltiThread);
    // setChecked emits toggled only when the state changes, so the enabling is applied here
    // directly rather than relying on that signal.
    ApplyEnabling();
}

void TfmTestSetting::StoreTo(Settings& s) const {
    // All eight values are written, including those of disabled fields, which keep whatever number
    // they show.
    s.CheckExtLink = cbCheckExt->isChecked();
    s.MaxNoResponce = seMaxNoResponce->value();
    s.MaxExtLink = seMaxExtLink->value();
    s.MinSitePages = seMinSitePages->value();
    s.MinTextSize = seMinTextSize->value();
    s.MaxDelayIndex = seMaxDelayIndex->value();
    s.CreateTxt = cbCreateTxt->isChecked();
    s.UseMiltiThread = cbUseMiltiThread->isChecked();
}

}  // namespace harvolen
