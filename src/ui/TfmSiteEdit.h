/*
 * Declares the site dialog. The child widgets are owned by the dialog through Qt parenting, and
 * the three getters stay valid for as long as the dialog object lives.
 */
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace harvolen {

// The own-site dialog: address, IP and queue number.
class TfmSiteEdit : public QDialog {
    Q_OBJECT

public:
    explicit TfmSiteEdit(QWidget* parent = nullptr);

    void SetValues(const std::string& url, int wave, const std::string& ip);
    std::string Url() const;
    int Wave() const;
    std::string Ip() const;

private:
    QLineEdit* eURL;
    QLineEdit* eIP;
    QSpinBox* seOrder;
    QPushButton* bOk;
    QPushButton* bCancel;
};

}  // namespace harvolen
