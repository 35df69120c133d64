#pragma once

namespace harvolen {

class Tdm;

// Sends what earlier runs decided but did not deliver: for every optimizer
// account that logs in under its own id, one batch sender drains its
// placements in status -9 and 3, and the command waits for it before the
// next login replaces the session. A login that fails is shown and the
// account's rows stay. False when an account could not be served completely
// (a failed login, a failed call or a database failure).
bool SendDecidedLinks(Tdm& dm);

}  // namespace harvolen
