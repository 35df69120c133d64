#pragma once

#include "base/UserInterface.h"
#include "db/Dataset.h"

#include <array>
#include <memory>
#include <string_view>

namespace harvolen {

class Tdm;

// The main window's datasets.
enum class DatasetId { IBQ, IBQAcc, IBQSite, IBQWM, IBQSEOUrl };

// The five datasets of the main window, on IBDB and the read transaction.
// The window's lists, the commands and harvolen-cli all read the same ones,
// so a command that moves a dataset's current row or reopens it with a text
// of its own is seen everywhere. A failed open destroys a dataset (the
// statement helpers' rule); the next reload creates it again with its initial
// select text.
class MainDatasets {
public:
    explicit MainDatasets(Tdm& dm);
    MainDatasets(const MainDatasets&) = delete;
    MainDatasets& operator=(const MainDatasets&) = delete;

    // The owning handle, as QueryCloseOpen takes it; empty after a failure.
    std::unique_ptr<Dataset>& Handle(DatasetId id) { return datasets_[Index(id)]; }
    Dataset* Get(DatasetId id) const { return datasets_[Index(id)].get(); }
    // By the dataset's name ("IBQAcc"); nullptr for a name that is none of them.
    std::unique_ptr<Dataset>* HandleByName(std::string_view name);

    // The page reload: a destroyed dataset is created again with its initial
    // select text, then the dataset is closed and reopened with QueryCloseOpen
    // and an empty text, so that it runs its current select text again. True
    // on failure, like the helpers; the failure has been logged by then.
    bool Reload(DatasetId id);
    bool Reload(ListId list) { return Reload(DatasetOf(list)); }

    static DatasetId DatasetOf(ListId list);
    static std::string_view Name(DatasetId id);
    static std::string_view InitialSql(DatasetId id);

    static constexpr std::array<DatasetId, 5> kAll = {DatasetId::IBQ, DatasetId::IBQAcc,
                                                      DatasetId::IBQSite, DatasetId::IBQWM,
                                                      DatasetId::IBQSEOUrl};

private:
    static size_t Index(DatasetId id) { return static_cast<size_t>(id); }

    Tdm& dm_;
    std::array<std::unique_ptr<Dataset>, 5> datasets_;
};

}  // namespace harvolen
