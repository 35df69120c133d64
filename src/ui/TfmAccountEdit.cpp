/*
 * Dialog for entering an account's name, password and its SEO and web-master roles. The caller
 * fills it with SetInitial, runs it, and after acceptance reads Name, Seo, Wm and the digest kept
 * in digest_. bOkClick accepts only when AccountCredentialsEntered approves the name and password,
 * and then keeps the password only as its MD5 hex digest. done clears the password field however
 * the dialog ends.
 */
#include "ui/TfmAccountEdit.h"

#include "ui/FixedDialog.h"

#include "exchange/ExchangeSession.h"
#include "sites/AccountCommands.h"
#include "ui/MessageBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace harvolen {

TfmAccountEdit::TfmAccountEdit(QWidget* parent) : QDialog(parent, kFixedDialogFlags) {
    SetUpFixedDialog(*this, "TfmAccountEdit", QStringLiteral("Введите учетные данные"), 226, 195);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(3);

    layout->addWidget(new QLabel(QStringLiteral("Имя"), this));
    eName = new QLineEdit(this);
    eName->setObjectName("eName");
    layout->addWidget(eName);

    layout->addWidget(new QLabel(QStringLiteral("Пароль"), this));
    ePass = new QLineEdit(this);
    ePass->setObjectName("ePass");
    // The password is masked; the eye button shows it while it is toggled on.
    ePass->setEchoMode(QLineEdit::Password);
    QAction* showPass = ePass->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                         QLineEdit::TrailingPosition);
    showPass->setObjectName("acShowPass");
    showPass->setCheckable(true);
    showPass->setToolTip(QStringLiteral("Показать пароль"));
    connect(showPass, &QAction::toggled, this,
            [this](bool on) { ePass->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    layout->addWidget(ePass);

    cbSEO = new QCheckBox(QStringLiteral("Работает как SEO"), this);
    cbSEO->setObjectName("cbSEO");
    layout->addWidget(cbSEO);
    cbWM = new QCheckBox(QStringLiteral("Работает как WEB-мастер"), this);
    cbWM->setObjectName("cbWM");
    layout->addWidget(cbWM);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    bOk = new QPushButton(QStringLiteral("Ok"), this);
    bOk->setObjectName("bOk");
    bCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bCancel->setObjectName("bCancel");
    for (QPushButton* b : {bOk, bCancel}) {
        // Neither button becomes the default when it takes focus.
        b->setAutoDefault(false);
    }
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);

    // Ok goes through bOkClick's checks rather than straight to accept, while Cancel rejects
    // directly.
    connect(bOk, &QPushButton::clicked, this, &TfmAccountEdit::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmAccountEdit::SetInitial(const std::string& name, bool seo, bool wm) {
    eName->setText(QString::fromStdString(name));
    // The password and the digest are cleared, so a digest from an earlier run is never reported
    // for a new edit.
    ePass->clear();
    cbSEO->setChecked(seo);
    cbWM->setChecked(wm);
    digest_.clear();
}

std::string TfmAccountEdit::Name() const {
    return eName->text().toStdString();
}
bool TfmAccountEdit::Seo() const {
    return cbSEO->isChecked();
}
bool TfmAccountEdit::Wm() const {
    return cbWM->isChecked();
}

void TfmAccountEdit::bOkClick() {
    const std::string name = eName->text().toStdString();
    const std::string password = ePass->text().toStdString();
    // On refusal the dialog stays open behind the message and digest_ keeps its previous value,
    // which is empty after SetInitial.
    if (!AccountCredentialsEntered(name, password)) {
        ShowMessageBox(this, QString::fromUtf8(kNoCredentialsMessage));
        return;
    }
    // The digest of the password exactly as typed, blanks included.
    digest_ = Md5Hex(password);
    // The digest is taken before accept, because accept runs done, which clears the password
    // field.
    accept();
}

// accept, reject and closing the window all end here, so the typed password is erased whichever
// way the dialog ends.
void TfmAccountEdit::done(int result) {
    ePass->clear();
    QDialog::done(result);
}

}  // namespace harvolen
