#include "shell/desktop.h"

namespace orb::shell {

bool desktop_available(int&, char**&) { return false; }
int run_desktop(Core&) { return 1; }

}  // namespace orb::shell
