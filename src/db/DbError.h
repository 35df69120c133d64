#pragma once

#include <stdexcept>
#include <string>

namespace harvolen {

// An error raised by the database layer: the database client's own text and
// its primary error code (0 for errors of the wrapper itself).
class DbError : public std::runtime_error {
public:
    DbError(const std::string& text, long code) : std::runtime_error(text), code_(code) {}
    long Code() const { return code_; }
    // True for the codes that mean the attachment is gone (network, shutdown).
    bool ConnectionLost() const;

private:
    long code_;
};

}  // namespace harvolen
