/*
 * Starts a Firebird transaction on demand from a list of named parameters, each mapped to one
 * parameter-block byte. The handle is stamped with the connection's generation, so a handle left
 * over from an earlier attachment counts as inactive and is released, not used. Commit and
 * Rollback do nothing when the transaction is inactive. The destructor tries a rollback and
 * unregisters from the connection.
 */
#include "db/Transaction.h"

#include "db/Connection.h"
#include "db/FirebirdClient.h"

namespace harvolen {
namespace {

unsigned char TpbItem(const std::string& name) {
    if (name == "wait")
        return isc_tpb_wait;
    if (name == "nowait")
        return isc_tpb_nowait;
    if (name == "read_committed")
        return isc_tpb_read_committed;
    if (name == "rec_version")
        return isc_tpb_rec_version;
    if (name == "no_rec_version")
        return isc_tpb_no_rec_version;
    if (name == "read")
        return isc_tpb_read;
    if (name == "write")
        return isc_tpb_write;
    if (name == "concurrency")
        return isc_tpb_concurrency;
    if (name == "consistency")
        return isc_tpb_consistency;
    if (name == "no_auto_undo")
        return isc_tpb_no_auto_undo;
    // An unknown name fails Start before any call to the server.
    throw DbError("unknown transaction parameter: " + name, 0);
}

}  // namespace

Transaction::Transaction(Connection& connection, std::vector<std::string> params)
    : connection_(connection), params_(std::move(params)) {
    connection_.Register(this);
}

Transaction::~Transaction() {
    // If Rollback throws, Forget still releases the handle. If it succeeds, the handle is already
    // null and the second Forget does nothing.
    if (IsActive()) {
        try {
            Rollback();
        } catch (const DbError&) {
            Forget();
        }
    }
    Forget();
    connection_.Unregister(this);
}

bool Transaction::IsActive() const {
    // All three must hold. A handle from an earlier attachment stays non-null but reads as
    // inactive.
    return handle_ != nullptr && connection_.IsOpen() && generation_ == connection_.Generation();
}

void Transaction::Start() {
    if (!connection_.IsOpen()) {
        throw DbError("the database connection is not open", 0);
    }
    // Only a stale handle is released here. A current one makes Start return without doing
    // anything.
    if (handle_ != nullptr && generation_ != connection_.Generation()) {
        Forget();  // left over from an earlier attachment
    }
    if (handle_ != nullptr) {
        return;
    }
    // The version byte comes first, then one byte per parameter in list order; for example
    // {"read", "read_committed"} gives three bytes.
    std::vector<unsigned char> tpb{isc_tpb_version3};
    for (const std::string& p : params_) {
        tpb.push_back(TpbItem(p));
    }
    handle_ = fb::Call([&](auto* st) {
        return connection_.Attachment()->startTransaction(st, static_cast<unsigned>(tpb.size()),
                                                          tpb.data());
    });
    generation_ = connection_.Generation();
}

void Transaction::Commit() {
    if (!IsActive()) {
        return;
    }
    fb::Call([&](auto* st) {
        handle_->commit(st);
        return 0;
    });
    handle_ = nullptr;  // commit releases the interface
}

void Transaction::Rollback() {
    if (!IsActive()) {
        return;
    }
    fb::Call([&](auto* st) {
        handle_->rollback(st);
        return 0;
    });
    handle_ = nullptr;
}

void Transaction::Forget() {
    if (handle_ != nullptr) {
        handle_->release();
        handle_ = nullptr;
    }
}

}  // namespace harvolen
