#pragma once

#include "ui/GroupedListModel.h"

#include <QWidget>

#include <memory>

class QMenu;

namespace harvolen {

class Dataset;
class ListView;
class Tdm;

// The page "История решений": every decision of the link-check runs, grouped
// by day and account, with the number of acceptances, refusals and
// blacklistings of each group. It reads the history afresh whenever it is
// shown; its pop-up menu saves the whole history as a CSV file. The reading
// and the file are the link control's; the page only shows and asks.
class DecisionsPage : public QWidget {
    Q_OBJECT

public:
    DecisionsPage(Tdm& dm, QWidget* parent = nullptr);
    ~DecisionsPage() override;

    void Reload();
    // "Сохранить в CSV..." with the file already chosen.
    void SaveCsv(const QString& path);

    ListView* View() const { return view_; }
    GroupedListModel* Model() const { return model_; }
    QMenu* Menu() const { return menu_; }

    // The layout of the list (for the window's tests).
    static const ListLayout& Layout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AskAndSaveCsv();

    Tdm& dm_;
    std::unique_ptr<Dataset> rows_;
    GroupedListModel* model_ = nullptr;
    ListView* view_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace harvolen
