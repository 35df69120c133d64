#include "db/FirebirdClient.h"

#include "db/EmbeddedEngine.h"

#include <ibase.h>

namespace harvolen {

bool DbError::ConnectionLost() const {
    switch (code_) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_shutdown:
        case isc_att_shutdown:
        case isc_bad_db_handle:
            return true;
        default:
            return false;
    }
}

bool DbError::InUseByAnotherProgram() const {
    // The engine reports a failed lock on the file ("lock" I/O error) followed
    // by isc_already_opened; a server passes the same chain on.
    for (const long code : chain_) {
        if (code == isc_already_opened || code == isc_file_in_use) {
            return true;
        }
    }
    return false;
}

namespace fb {

Firebird::IMaster* Master() {
    static Firebird::IMaster* master = [] {
        PrepareEmbeddedEngine();
        return Firebird::fb_get_master_interface();
    }();
    return master;
}

DbError ToDbError(const Firebird::FbException& e) {
    char buf[2048];
    Master()->getUtilInterface()->formatStatus(buf, sizeof(buf), e.getStatus());
    const intptr_t* errors = e.getStatus()->getErrors();
    const long code = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    std::vector<long> chain;
    // Each argument is a kind and a value, except a counted string (kind,
    // length, pointer).
    for (const intptr_t* arg = errors; arg && *arg != isc_arg_end;
         arg += *arg == isc_arg_cstring ? 3 : 2) {
        if (*arg == isc_arg_gds) {
            chain.push_back(static_cast<long>(arg[1]));
        }
    }
    return DbError(buf, code, std::move(chain));
}

}  // namespace fb
}  // namespace harvolen
