// The remote page's files out of the embedded UI bundle, for the coordinator.
#pragma once

#include "remote/remote.h"

namespace orb::shell {

// Answers "remote.html" and "assets/..." from the UI files compiled into the
// executable; nothing when the bundle has no such file.
remote::PageLookup remote_pages();

}  // namespace orb::shell
