#pragma once

namespace harvolen::fb {

// Points the embedded Firebird engine of this process at the configuration
// the build writes beside the programs (folder "firebird"), so that a local
// database file is opened shared and the window, harvolen-cli and
// harvolen-init can work on it at once. Must run before the Firebird client
// reads its configuration, that is before the first call into the client;
// fb::Master() runs it. A FIREBIRD the user has set is left alone, and so is
// the engine's lock folder, which every process on one file must share.
void PrepareEmbeddedEngine();

}  // namespace harvolen::fb
