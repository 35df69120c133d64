#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace harvolen {

// An error raised by the database layer: the database client's own text and
// its primary error code (0 for errors of the wrapper itself), with every
// code of the client's error chain.
class DbError : public std::runtime_error {
public:
    DbError(const std::string& text, long code, std::vector<long> chain = {})
        : std::runtime_error(text), code_(code), chain_(std::move(chain)) {}
    long Code() const { return code_; }
    // True for the codes that mean the attachment is gone (network, shutdown).
    bool ConnectionLost() const;
    // True when the engine (embedded or a server's) found the database file
    // opened by another process in a way that excludes this one.
    bool InUseByAnotherProgram() const;

private:
    long code_;
    std::vector<long> chain_;
};

}  // namespace harvolen
