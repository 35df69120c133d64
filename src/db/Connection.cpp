/*
 * Connection wraps a single Firebird attachment. Open builds a connection parameter block from the
 * stored "name=value" strings, attaches through the dispatcher and bumps the generation counter;
 * prepared statements compare against that counter to detect a reconnect. Transactions register
 * themselves with the connection, so Close can commit whatever they leave active before it
 * detaches. MarkLost drops the transactions and the attachment without calling the server. Every
 * client call runs inside fb::Call, which turns Firebird exceptions into DbError; the static
 * CreateDatabase is separate and does not touch any instance.
 */
#include "db/Connection.h"

#include "db/FirebirdClient.h"
#include "db/Transaction.h"

#include <algorithm>

namespace harvolen {
namespace {

using Firebird::IXpbBuilder;

// Splits at the first "=", so "password=a=b" gives the value "a=b", and a parameter without "="
// gets an empty value. An unknown name raises DbError with code 0; that error is not a
// FbException, so fb::Call lets it through unchanged.
void InsertParam(Firebird::ThrowStatusWrapper* st, IXpbBuilder* dpb, const std::string& param) {
    const size_t eq = param.find('=');
    const std::string name = param.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : param.substr(eq + 1);
    if (name == "user_name") {
        dpb->insertString(st, isc_dpb_user_name, value.c_str());
    } else if (name == "password") {
        dpb->insertString(st, isc_dpb_password, value.c_str());
    } else if (name == "lc_ctype") {
        dpb->insertString(st, isc_dpb_lc_ctype, value.c_str());
    } else if (name == "sql_role_name") {
        dpb->insertString(st, isc_dpb_sql_role_name, value.c_str());
    } else {
        throw DbError("unknown connection parameter: " + name, 0);
    }
}

// Owns an XPB builder for the duration of one call.
struct Xpb {
    IXpbBuilder* builder;
    // The builder comes through fb::Call, so a failure to get one raises DbError and no destructor
    // runs for a builder that was never made.
    explicit Xpb(unsigned kind) {
        builder = fb::Call([&](auto* st) {
            return fb::Master()->getUtilInterface()->getXpbBuilder(st, kind, nullptr, 0);
        });
    }
    ~Xpb() { builder->dispose(); }
};

}  // namespace

// Close can fail in the commit loop or in detach. Destructors must not throw, so the error is
// swallowed and MarkLost drops whatever is left without talking to the server.
Connection::~Connection() {
    try {
        Close();
    } catch (const DbError&) {
        MarkLost();
    }
}

void Connection::Open() {
    // Opening twice is a no-op, so the generation counter does not move and prepared statements
    // stay valid.
    if (IsOpen()) {
        return;
    }
    Xpb dpb(IXpbBuilder::DPB);
    fb::Call([&](auto* st) {
        for (const std::string& p : params_) {
            InsertParam(st, dpb.builder, p);
        }
        dpb.builder->insertInt(st, isc_dpb_sql_dialect, SqlDialect());
        // The provider is released on both the success path and the failure path; the attachment
        // it returns stays alive on its own.
        Firebird::IProvider* provider = fb::Master()->getDispatcher();
        try {
            attachment_ = provider->attachDatabase(st, databaseName_.c_str(),
                                                   dpb.builder->getBufferLength(st),
                                                   dpb.builder->getBuffer(st));
        } catch (...) {
            provider->release();
            throw;
        }
        provider->release();
        return 0;
    });
    // Reached only after a successful attach, because an exception skips it. A failed open
    // therefore leaves the generation unchanged.
    ++generation_;
}

void Connection::Close() {
    // Holds the attachment guard for the whole close, so no statement can run between the commits
    // and the detach.
    const auto lock = Lock();
    if (!attachment_) {
        return;
    }
    // Work left in a transaction (a failed statement leaves its transaction
    // active) is committed, as the next successful statement would have done.
    for (Transaction* t : transactions_) {
        if (t->IsActive()) {
            try {
                // A commit that fails is not retried. Forget makes the transaction drop its
                // handle, so the loop can still go on to detach.
                t->Commit();
            } catch (const DbError&) {
                t->Forget();
            }
        }
    }
    Firebird::IAttachment* att = attachment_;
    // The member is cleared before detaching. IsOpen is then false even when detach fails, and a
    // later Open attaches again.
    attachment_ = nullptr;
    try {
        fb::Call([&](auto* st) {
            att->detach(st);
            return 0;
        });
    } catch (const DbError&) {
        // On a failed detach the interface is released locally and the error is rethrown. The
        // destructor's MarkLost then finds attachment_ already null and only forgets the
        // transactions.
        att->release();
        throw;
    }
}

void Connection::MarkLost() {
    // No server call is made here: the transactions drop their handles and the attachment is only
    // released, so the next Open starts cleanly.
    for (Transaction* t : transactions_) {
        t->Forget();
    }
    if (attachment_) {
        attachment_->release();
        attachment_ = nullptr;
    }
}

void Connection::Register(Transaction* t) {
    transactions_.push_back(t);
}

// Removes every entry equal to t, so a transaction registered twice is still fully removed.
void Connection::Unregister(Transaction* t) {
    transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), t),
                        transactions_.end());
}

// Creates the database file with the default character set, dialect 3 and an 8192-byte page size,
// then detaches at once. Callers have to attach again through Open to use the file.
void Connection::CreateDatabase(const std::string& name, const std::string& user,
                                const std::string& password, const std::string& charset) {
    Xpb dpb(IXpbBuilder::DPB);
    fb::Call([&](auto* st) {
        dpb.builder->insertString(st, isc_dpb_user_name, user.c_str());
        dpb.builder->insertString(st, isc_dpb_password, password.c_str());
        dpb.builder->insertString(st, isc_dpb_set_db_charset, charset.c_str());
        // The same character set serves as the database default and as the connection character
        // set of this short attachment.
        dpb.builder->insertString(st, isc_dpb_lc_ctype, charset.c_str());
        dpb.builder->insertInt(st, isc_dpb_sql_dialect, 3);
        dpb.builder->insertInt(st, isc_dpb_page_size, 8192);
        Firebird::IProvider* provider = fb::Master()->getDispatcher();
        Firebird::IAttachment* att = nullptr;
        try {
            att = provider->createDatabase(st, name.c_str(), dpb.builder->getBufferLength(st),
                                           dpb.builder->getBuffer(st));
            att->detach(st);
        } catch (...) {
            // att is still null when createDatabase itself threw, and then only the provider needs
            // releasing.
            if (att) {
                att->release();
            }
            provider->release();
            throw;
        }
        provider->release();
        return 0;
    });
}

}  // namespace harvolen
