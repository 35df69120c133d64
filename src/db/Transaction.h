#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace harvolen {

class Connection;

// A transaction with an explicit parameter list ("wait", "read_committed",
// "read", "write", "concurrency", "no_auto_undo", ...), started on demand.
class Transaction {
public:
    Transaction(Connection& connection, std::vector<std::string> params);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::vector<std::string>& Params() const { return params_; }
    Connection& GetConnection() const { return connection_; }

    bool IsActive() const;
    void Start();
    void Commit();
    void Rollback();

    Firebird::ITransaction* Handle() const { return handle_; }

private:
    friend class Connection;
    // The attachment is going away or is gone; with ended set the handle is
    // released without a call to the server.
    void Forget();

    Connection& connection_;
    std::vector<std::string> params_;
    Firebird::ITransaction* handle_ = nullptr;
    uint64_t generation_ = 0;
};

}  // namespace harvolen
