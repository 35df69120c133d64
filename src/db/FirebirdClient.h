#pragma once

#include "db/DbError.h"

#include <firebird/Interface.h>

#include <string>

// What the db layer shares about the Firebird client: the master interface
// and the translation of client errors into DbError.
namespace harvolen::fb {

Firebird::IMaster* Master();

DbError ToDbError(const Firebird::FbException& e);

// A status wrapper that raises on error; released when it goes out of scope.
class Status {
public:
    Status() : wrapper_(Master()->getStatus()) {}
    ~Status() { wrapper_.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// Runs f(status) and turns a Firebird::FbException into DbError.
template <typename F>
auto Call(F&& f) {
    Status status;
    try {
        return f(status.get());
    } catch (const Firebird::FbException& e) {
        throw ToDbError(e);
    }
}

}  // namespace harvolen::fb
