#pragma once

#include "db/SqlCommand.h"

namespace harvolen {

// A modifying statement (insert, update, delete), normally on the write
// transaction.
class Statement : public SqlCommand {
public:
    using SqlCommand::SqlCommand;
    // Runs the statement in its transaction; raises DbError.
    void Execute();
};

}  // namespace harvolen
