// The window's slots of the own-sites page: each calls its command.

#include "ui/TfmMain.h"

#include "ui/TfmSiteEdit.h"

#include <QFileDialog>

namespace harvolen {

std::optional<SiteInput> TfmMain::EditSite(const SiteInput& initial) {
    TfmSiteEdit dialog(this);
    dialog.SetValues(initial.url, initial.wave, initial.ip);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return SiteInput{dialog.Url(), dialog.Wave(), dialog.Ip()};
}

std::optional<std::string> TfmMain::ChooseOpenFile() {
    const QString path = QFileDialog::getOpenFileName(this);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

void TfmMain::bbMysiteAddClick() {
    // Add site: the own-sites command "add" goes here.
}
void TfmMain::bbMysiteDelClick() {
    // Delete site: the own-sites command "delete" goes here.
}
void TfmMain::bbMySiteEditClick() {
    // Edit site (also the double click on the own-sites list): the own-sites command "edit" goes
    // here.
}
void TfmMain::bbCheckTYCClick() {
    // Check the citation index of every own site: the own-site metrics command goes here.
}
void TfmMain::bbCheckIndexClick() {
    // Check the indexed pages of every own site: the own-site metrics command goes here.
}
void TfmMain::bbLoadFromWMClick() {
    // Import own sites from the webmaster list: the own-sites import command goes here.
}
void TfmMain::bbLoadFromSEOClick() {
    // Import own sites from the optimizer list: the own-sites import command goes here.
}
void TfmMain::bbLoadFromFileClick() {
    // Import own sites from a text file: the own-sites import command goes here.
}

}  // namespace harvolen
