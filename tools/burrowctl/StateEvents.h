// Prints a State's listener calls as event lines ("state onChange F1,F2",
// "players onAdd KEY", "player KEY onChange F1", ...), one line per call, in call
// order. Used by `burrowctl decode` and `burrowctl watch`. Runs on the thread
// that decodes the state; the stream must outlive the listeners.
#pragma once

#include <ostream>

class State;

namespace burrowctl {

// Installs the printing listeners on state and on its players and mushrooms
// maps; each player or mushroom that a map adds gets its own printing
// onChange and onRemove, named by the key it was added under.
void installStateEventPrinter(State& state, std::ostream& out);

} // namespace burrowctl
