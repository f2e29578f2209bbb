// What the machine gives the server: how many descriptors it may open (raised to
// the hard limit first) and how many cores it may run on. Read once at start by
// the Server, which sizes its connection totals and its event loops from them.
#pragma once

namespace server {

// Raises the soft descriptor limit to the hard one and returns the soft limit.
int raiseDescriptorLimit();

// The cores this process may run on (its affinity mask), at least 1.
int usableCores();

} // namespace server
