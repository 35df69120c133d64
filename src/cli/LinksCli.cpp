// harvolen-cli commands of the link control.

#include "app/Tdm.h"
#include "base/StopSignals.h"
#include "cli/CliCommand.h"
#include "cli/CliInterface.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/CheckSettings.h"
#include "linkcontrol/DecidedLinks.h"
#include "linkcontrol/LinkCheckRun.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

namespace harvolen {
namespace {

int LinksSend(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return SendDecidedLinks(ctx.dm) ? kCliOk : kCliFailed;
}

std::optional<LinkType> LinkTypeArgument(const std::string& text) {
    if (text == "all") {
        return LinkType::All;
    }
    if (text == "new") {
        return LinkType::New;
    }
    if (text == "old") {
        return LinkType::Old;
    }
    return std::nullopt;
}

// The first Ctrl-C or SIGTERM asks the run to stop, as the stop button
// does; it is asked again until the run has ended, since the run clears the
// flag when a pass or a pause begins. The second ends the program at once:
// every decision made so far is committed, and the next run sends it.
class TwoStepStop {
public:
    explicit TwoStepStop(const StopSignals& signals)
        : signals_(signals), watcher_([this] { Watch(); }) {}
    ~TwoStepStop() {
        done_ = true;
        watcher_.join();
    }

private:
    void Watch() {
        while (!done_) {
            const int count = signals_.Count();
            if (count >= 2) {
                std::cout.flush();
                std::_Exit(kCliStopped);
            }
            if (count == 1) {
                StopRequested = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const StopSignals& signals_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

int LinksCheck(CliContext& ctx, const std::vector<std::string>& args) {
    RunChoices choices;
    LinkType linkType = LinkType::New;
    bool reload = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--engine" && i + 1 < args.size()) {
            choices.engine = args[++i];
            if (choices.engine != "YandexXML" && choices.engine != "LiveJournal" &&
                choices.engine != "Qip") {
                return kCliUsage;
            }
        } else if (a == "--link-type" && i + 1 < args.size()) {
            const std::optional<LinkType> type = LinkTypeArgument(args[++i]);
            if (!type) {
                return kCliUsage;
            }
            linkType = *type;
        } else if (a == "--no-reload") {
            reload = false;
        } else if (a == "--multi-thread") {
            ctx.dm.settings.UseMiltiThread = true;
        } else if (a == "--single-thread") {
            ctx.dm.settings.UseMiltiThread = false;
        } else {
            return kCliUsage;
        }
    }
    choices.linkType = [linkType] { return linkType; };
    choices.reloadLinks = [reload] { return reload; };

    // A call in progress is not given up on the first signal: a failed
    // engine query would be counted against the page.
    ctx.dm.http->SetAbortCheck({});
    std::unique_ptr<Dataset> ibq;
    RunEnd end = RunEnd::Completed;
    {
        TwoStepStop stop(ctx.stopSignals);
        LinkCheckRun run(ctx.dm, std::move(choices), ibq);
        end = run.Command();
    }
    if (ctx.stopSignals.Count() > 0) {
        return kCliStopped;
    }
    return end == RunEnd::Completed ? kCliOk : kCliFailed;
}

int CacheClear(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return ClearCheckCache(ctx.dm) ? kCliOk : kCliFailed;
}

}  // namespace

void AddLinksCommands(CliCommands& commands) {
    commands.push_back({{"links", "check"},
                        "links check [--engine YandexXML|LiveJournal|Qip] [--link-type "
                        "all|new|old] [--no-reload] [--multi-thread|--single-thread]",
                        true,
                        LinksCheck});
    commands.push_back({{"links", "send"},
                        "links send   (one batch sender per optimizer account, for decided rows)",
                        true,
                        LinksSend});
    commands.push_back({{"cache", "clear"}, "cache clear", true, CacheClear});
}

}  // namespace harvolen
