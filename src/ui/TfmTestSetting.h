#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace harvolen {

struct Settings;

// The dialog of the link-check thresholds and switches. Checking "Проверять
// внешние ссылки" enables the two values that only the page check uses.
class TfmTestSetting : public QDialog {
    Q_OBJECT

public:
    explicit TfmTestSetting(QWidget* parent = nullptr);

    // Loads every control from the settings.
    void LoadFrom(const Settings& settings);
    // Copies the eight values into the settings.
    void StoreTo(Settings& settings) const;

private:
    void ApplyEnabling();

    QCheckBox* cbCheckExt;
    QSpinBox* seMaxNoResponce;
    QSpinBox* seMaxExtLink;
    QSpinBox* seMinSitePages;
    QSpinBox* seMinTextSize;
    QSpinBox* seMaxDelayIndex;
    QCheckBox* cbCreateTxt;
    QCheckBox* cbUseMiltiThread;
    QPushButton* bClearCash;
    QPushButton* bOK;
    QPushButton* bCancel;
};

}  // namespace harvolen
