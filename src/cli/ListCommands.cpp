#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "cli/CliCommand.h"

#include <ostream>

namespace harvolen {

std::string OneCell(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Prints a list's dataset as the window's page reload reads it: a header line
// with the field names, then one tab-separated line per row. The accounts'
// password digests log in as well as the passwords, so they are not printed.
int PrintList(CliContext& ctx, ListId list) {
    MainDatasets datasets(ctx.dm);
    if (datasets.Reload(list)) {
        ctx.err << "The list could not be read." << std::endl;
        return kCliFailed;
    }
    const Dataset& ds = *datasets.Get(MainDatasets::DatasetOf(list));
    const std::vector<std::string>& names = ds.FieldNames();
    for (size_t c = 0; c < names.size(); ++c) {
        ctx.out << (c ? "\t" : "") << names[c];
    }
    ctx.out << "\n";
    for (size_t r = 0; r < ds.RecordCount(); ++r) {
        for (size_t c = 0; c < names.size(); ++c) {
            const Value& v = ds.FieldAt(r, c);
            std::string text = v.AsText();
            if (list == ListId::Accounts && names[c] == "MD5") {
                text = text.empty() ? "(empty)" : "(set)";
            }
            ctx.out << (c ? "\t" : "") << OneCell(std::move(text));
        }
        ctx.out << "\n";
    }
    ctx.out.flush();
    return kCliOk;
}

void AddListCommands(CliCommands& commands) {
    const auto add = [&commands](std::string area, ListId list) {
        commands.push_back({{area, "list"},
                            area + " list",
                            true,
                            [list](CliContext& ctx, const std::vector<std::string>& args) {
                                return args.empty() ? PrintList(ctx, list) : kCliUsage;
                            }});
    };
    add("accounts", ListId::Accounts);
    add("wm", ListId::WebMaster);
    add("seo", ListId::SeoUrls);
    add("sites", ListId::MySites);
}

}  // namespace harvolen
