// harvolen-cli commands of the link control.

#include "app/Tdm.h"
#include "cli/CliCommand.h"
#include "linkcontrol/DecidedLinks.h"

namespace harvolen {
namespace {

int LinksSend(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return SendDecidedLinks(ctx.dm) ? kCliOk : kCliFailed;
}

}  // namespace

void AddLinksCommands(CliCommands& commands) {
    commands.push_back({{"links", "send"},
                        "links send   (one batch sender per optimizer account, for decided rows)",
                        true,
                        LinksSend});
}

}  // namespace harvolen
