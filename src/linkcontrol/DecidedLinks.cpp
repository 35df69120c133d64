#include "linkcontrol/DecidedLinks.h"

#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "linkcontrol/RunState.h"
#include "linkcontrol/SapeSender.h"

#include <chrono>

namespace harvolen {
namespace {

// The window keeps serving events while a sender runs, and shows the
// sender's lines before the command goes on to the next account.
void WaitForSender(Tdm& dm) {
    while (!ActiveSender.WaitIdle(std::chrono::milliseconds(100))) {
        dm.ui.EmptyLogBuffer();
        dm.ui.ProcessEvents();
    }
    dm.ui.EmptyLogBuffer();
}

}  // namespace

bool SendDecidedLinks(Tdm& dm) {
    ExchangeCommandScope scope(dm.ui);
    bool complete = true;
    try {
        // A sender of an earlier command may still work in the session.
        WaitForSender(dm);
        auto accounts =
            OpenAccounts(dm, "select id, login, md5, f_full from account where f_seo=1");
        for (accounts->First(); !accounts->Eof() && !StopRequested; accounts->Next()) {
            if (!LogInAccount(dm, *accounts, true)) {
                complete = false;
                continue;
            }
            StartSapeSender(dm, accounts->AsInt64("ID"), accounts->AsInt("F_FULL") == 1);
            WaitForSender(dm);
            if (ActiveSender.LastOutcome() != SenderOutcome::Drained &&
                ActiveSender.LastOutcome() != SenderOutcome::Stopped) {
                complete = false;
            }
        }
    } catch (const CommandError& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    }
    return complete && !StopRequested;
}

}  // namespace harvolen
