#pragma once
// The last update the window opened, kept in the user's settings
// ($XDG_CONFIG_HOME/updater/window.conf, group [update]) so that the next start opens it again.
// Whether an unsigned package was let through is not kept: that is the operator's choice for
// one opening, and an unsigned package remembered is refused at the next start.

#include <optional>

#include "app/updatechoice.h"

std::optional<UpdateChoice> RememberedUpdate();
void RememberUpdate(const UpdateChoice& choice);
