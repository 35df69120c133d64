#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace harvolen {

// The account dialog: name, password and the two role boxes. "Ok" accepts
// only a name and a password that are not blank; the dialog's result is the
// password's digest, and the password itself is cleared when the dialog
// closes, so it never leaves the dialog.
class TfmAccountEdit : public QDialog {
    Q_OBJECT

public:
    explicit TfmAccountEdit(QWidget* parent = nullptr);

    // Fills the dialog before it opens; the password field stays empty.
    void SetInitial(const std::string& name, bool seo, bool wm);

    std::string Name() const;
    // MD5 of the password's Windows-1251 bytes, upper-case hexadecimal; empty
    // until "Ok" accepted the input.
    const std::string& Digest() const { return digest_; }
    bool Seo() const;
    bool Wm() const;

    void done(int result) override;

private:
    void bOkClick();

    QLineEdit* eName;
    QLineEdit* ePass;
    QCheckBox* cbSEO;
    QCheckBox* cbWM;
    QPushButton* bOk;
    QPushButton* bCancel;
    std::string digest_;
};

}  // namespace harvolen
