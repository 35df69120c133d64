#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace harvolen {

class Transaction;

// The one attachment to the Firebird database (IBDB). A plain file path is
// opened by the embedded engine; "host:path" goes through a server.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void SetDatabaseName(std::string name) { databaseName_ = std::move(name); }
    const std::string& DatabaseName() const { return databaseName_; }
    // Parameters in the "name=value" form: user_name, password, lc_ctype,
    // sql_role_name.
    void AddParam(std::string param) { params_.push_back(std::move(param)); }
    const std::vector<std::string>& Params() const { return params_; }
    int SqlDialect() const { return 3; }

    // Raises DbError with the client's text when the database cannot be opened.
    void Open();
    // Ends the active transactions (committing them) and detaches.
    void Close();
    bool IsOpen() const { return attachment_ != nullptr; }
    // The attachment is gone (network failure, shutdown): forget it without
    // talking to the server, so that the next statement reconnects.
    void MarkLost();

    Firebird::IAttachment* Attachment() const { return attachment_; }
    // Grows with every successful open, so that transactions and prepared
    // statements can tell that they belong to an earlier attachment.
    uint64_t Generation() const { return generation_; }

    // Creates a new database file with the given default character set.
    // The mutex that serialises every use of the attachment (DatabaseMutex).
    // It is recursive, as a Windows mutex is for its owner, so that releasing
    // a prepared statement inside a guarded section does not deadlock.
    void SetGuard(std::recursive_mutex* guard) { guard_ = guard ? guard : &ownGuard_; }
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(*guard_);
    }

    static void CreateDatabase(const std::string& name, const std::string& user,
                               const std::string& password, const std::string& charset);

private:
    friend class Transaction;
    void Register(Transaction* t);
    void Unregister(Transaction* t);

    std::string databaseName_;
    std::vector<std::string> params_;
    Firebird::IAttachment* attachment_ = nullptr;
    uint64_t generation_ = 0;
    std::vector<Transaction*> transactions_;
    mutable std::recursive_mutex ownGuard_;
    std::recursive_mutex* guard_ = &ownGuard_;
};

}  // namespace harvolen
