#pragma once
// The arms the router carries out itself (snapshot, the window actions, product sign-in, the
// forum, the marketplace login and screenshot hand-offs, the official window, removing a shop,
// the device template), registered as the handlers of their rows.
#include "app/application.hpp"

namespace app {

// Adds the router's own rows, each with its arm, to the application's action table.
void register_arms(Application& app);

}  // namespace app
