#include "db/FirebirdClient.h"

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

namespace fb {

Firebird::IMaster* Master() {
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

DbError ToDbError(const Firebird::FbException& e) {
    char buf[2048];
    Master()->getUtilInterface()->formatStatus(buf, sizeof(buf), e.getStatus());
    const intptr_t* errors = e.getStatus()->getErrors();
    const long code = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    return DbError(buf, code);
}

}  // namespace fb
}  // namespace harvolen
