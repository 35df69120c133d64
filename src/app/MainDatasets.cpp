/*
 * Holds the five main-window datasets in an array indexed by the enum value. Each dataset is
 * created at construction with its initial select text, and Reload creates one again when the
 * helpers have destroyed it. The static functions map enum values to list ids, names and select
 * texts, and HandleByName finds a handle by its name.
 */
#include "app/MainDatasets.h"

#include "app/Tdm.h"

namespace harvolen {

MainDatasets::MainDatasets(Tdm& dm) : dm_(dm) {
    // The datasets are only created here, with their select text; none is opened until a reload or
    // a command opens it.
    for (DatasetId id : kAll) {
        Handle(id) = dm_.NewDataset(std::string(InitialSql(id)));
    }
}

// A linear search over the five names; the returned pointer addresses the slot in datasets_ and
// stays valid as long as this object.
std::unique_ptr<Dataset>* MainDatasets::HandleByName(std::string_view name) {
    for (DatasetId id : kAll) {
        if (Name(id) == name) {
            return &Handle(id);
        }
    }
    return nullptr;
}

bool MainDatasets::Reload(DatasetId id) {
    std::unique_ptr<Dataset>& handle = Handle(id);
    if (!handle) {
        handle = dm_.NewDataset(std::string(InitialSql(id)));
    }
    // The empty text keeps the dataset's current select text, which may be one a command set
    // rather than the initial one.
    return dm_.QueryCloseOpen(handle, "");
}

DatasetId MainDatasets::DatasetOf(ListId list) {
    switch (list) {
        case ListId::Accounts:
            return DatasetId::IBQAcc;
        case ListId::MySites:
            return DatasetId::IBQSite;
        case ListId::WebMaster:
            return DatasetId::IBQWM;
        case ListId::SeoUrls:
            // SeoUrls falls through to the return after the switch, which also gives a value for
            // any enum value outside the listed ones.
            break;
    }
    return DatasetId::IBQSEOUrl;
}

std::string_view MainDatasets::Name(DatasetId id) {
    switch (id) {
        case DatasetId::IBQ:
            return "IBQ";
        case DatasetId::IBQAcc:
            return "IBQAcc";
        case DatasetId::IBQSite:
            return "IBQSite";
        case DatasetId::IBQWM:
            return "IBQWM";
        case DatasetId::IBQSEOUrl:
            break;
    }
    // The same pattern: IBQSEOUrl, and any value not listed, gives the last name.
    return "IBQSEOUrl";
}

std::string_view MainDatasets::InitialSql(DatasetId id) {
    switch (id) {
        case DatasetId::IBQ:
            return "Select * from SEOPROJECT";
        case DatasetId::IBQAcc:
            return "Select ACCOUNT.*, (f_seo + 2 * f_wm) as color  from ACCOUNT";
        case DatasetId::IBQSite:
            return "Select * from SITES";
        case DatasetId::IBQWM:
            return "Select * from GET_SITESWM";
        case DatasetId::IBQSEOUrl:
            break;
    }
    // IBQSEOUrl and unlisted values get the SEOURLS select.
    return "SELECT * FROM SEOURLS";
}

}  // namespace harvolen
