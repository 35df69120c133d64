/*
 * Builds the fixed layout of each of the four main-window lists and hands them out by list id.
 * Each builder fills a ListLayout by aggregate initialisation in member order (list, dataset,
 * columns, summaries, empty text, user grouping, selection, colour rule), leaving keyField at its
 * default of ID, then sets the columns and summaries. LayoutOf keeps every layout in a
 * function-local static, so all four are built together on the first call and returned by
 * reference from then on.
 */
#include "ui/ListLayout.h"

namespace harvolen {
namespace {

ListLayout AccountsList() {
    ListLayout s{ListId::Accounts,          DatasetId::IBQAcc,   {}, {}, {}, false,
                 SelectionKind::SingleCell, ColourRule::Accounts};
    // COLOR is hidden, but it keeps its place as the fifth column in the order the colour rules
    // count in.
    s.columns = {
        {"ID", "ID SAPE", CellKind::Number},          {"LOGIN", "Имя пользователя", CellKind::Text},
        {"BALANCE", "Баланс", CellKind::Currency},    {"F_FULL", "Тип", CellKind::FullType},
        {"COLOR", "COLOR", CellKind::AsStored, true},
    };
    s.emptyText = "<Нет данных для отображения>";
    return s;
}

ListLayout OwnSitesList() {
    // This is the only list here that offers user grouping, and its rows are selected whole; it
    // sets no empty text, so an empty list shows no placeholder.
    ListLayout s{ListId::MySites,          DatasetId::IBQSite,  {}, {}, {}, true,
                 SelectionKind::WholeRows, ColourRule::OwnSites};
    // Metric columns may be neither grouped by nor moved; ListView records their positions and
    // moves them back whenever a drag shifts them.
    const auto metric = [](std::string field, std::string caption) {
        return ColumnDef{
            std::move(field), std::move(caption), CellKind::AsStored, false, -1, false, false};
    };
    s.columns = {
        {"URL", "URL", CellKind::AsStored},
        {"IP", "IP", CellKind::AsStored},
        {"WAVE", "Очередь", CellKind::AsStored},
        metric("TICCURRENT", "ТИЦ"),
        metric("TICOLD", "ТИЦ пр."),
        metric("INDEXCURRENT", "Инд."),
        metric("INDEXOLD", "Инд. пр."),
    };
    s.groupSummaries = {{"Итого=,0 шт.", "URL", SummaryKind::Count}};
    return s;
}

ListLayout WebMasterList() {
    ListLayout s{ListId::WebMaster,         DatasetId::IBQWM, {}, {}, {}, false,
                 SelectionKind::SingleCell, ColourRule::None};
    // LOGIN is hidden and forms fixed grouping level 0, so its values appear only in the group
    // rows.
    s.columns = {
        {"LOGIN", "LOGIN", CellKind::Text, true, 0},
        {"URL", "URL", CellKind::Text},
        {"AMOUNT_TODAY", "$ сегодня", CellKind::Currency},
        {"AMOUNT_YESTERDAY", "$ вчера", CellKind::Currency},
        {"CY", "ТИЦ", CellKind::AsStored},
        {"PR", "PR", CellKind::AsStored},
        {"STATUS", "STATUS", CellKind::AsStored},
        {"IN_YACA", "ЯК", CellKind::CheckBox},
        {"IN_DMOZ", "DMOZ", CellKind::CheckBox},
        {"NOF_YANDEX", "YANDEX", CellKind::AsStored},
        {"NOF_GOOGLE", "GOOGLE", CellKind::AsStored},
    };
    s.groupSummaries = {
        {"Итого=,0 шт.", "URL", SummaryKind::Count},
        {"Доход сегодня=,0.00 р.", "AMOUNT_TODAY", SummaryKind::Sum},
        {"Доход вчера=,0.00 р.", "AMOUNT_YESTERDAY", SummaryKind::Sum},
    };
    return s;
}

ListLayout SeoUrlsList() {
    ListLayout s{
        ListId::SeoUrls,    DatasetId::IBQSEOUrl, {}, {}, {}, false, SelectionKind::SeveralCells,
        ColourRule::SeoUrls};
    // The fixed levels follow groupLevel, not column order: LOGIN is level 0 and NAME1 is level 1,
    // even though NAME1 comes first, and both columns are hidden.
    s.columns = {
        {"ID", "ID", CellKind::Number},
        {"NAME", "URL", CellKind::Text},
        {"NAME1", "Проект", CellKind::Text, true, 1},
        {"LOGIN", "Пользователь", CellKind::Text, true, 0},
        {"AMOUNT_TODAY", "Расх.сег.", CellKind::Currency},
        {"AMOUNT_YESTERDAY", "Расх.вч.", CellKind::Currency},
        {"AMOUNT_TOTAL", "Расх.об.", CellKind::Currency},
        {"ID_STATUS", "ID_STATUS", CellKind::AsStored, true},
    };
    s.groupSummaries = {
        {";Расход сегодня=,0.00 р.", "AMOUNT_TODAY", SummaryKind::Sum},
        {";Расход вчера=,0.00 р.", "AMOUNT_YESTERDAY", SummaryKind::Sum},
        {"Итого=,0 шт.", "ID", SummaryKind::Count},
    };
    s.emptyText = "<Нет Данных для отображения>";
    return s;
}

}  // namespace

// Any id that matches no case falls through to the SEO URL layout, just as SeoUrls itself does.
const ListLayout& LayoutOf(ListId list) {
    static const ListLayout accounts = AccountsList();
    static const ListLayout ownSites = OwnSitesList();
    static const ListLayout webMaster = WebMasterList();
    static const ListLayout seoUrls = SeoUrlsList();
    switch (list) {
        case ListId::Accounts:
            return accounts;
        case ListId::MySites:
            return ownSites;
        case ListId::WebMaster:
            return webMaster;
        case ListId::SeoUrls:
            break;
    }
    return seoUrls;
}

}  // namespace harvolen
