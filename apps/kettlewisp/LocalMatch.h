// The whole online match in one process (--players N): the host and N-1 joiners, each a World of its own
// with its automatic player, meet on an in-process hub and step side by side on threads of their own, as
// the machines of a real match do. Each frame the hub passes the frame's packets on in the peers' order and
// the peers' log lines are printed in that order, so a run prints the same every time.
#pragma once

#include "LaunchOptions.h"

namespace kw {

// Plays the match; the exit code (0 once every peer is back in the menu, 3 when --seconds ran out first).
int RunLocalMatch(const LaunchOptions& options);

}  // namespace kw
