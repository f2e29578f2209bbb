// The compact JSON form of a State, for debugging output: members in field-index
// order, map entries in insertion order, numbers that read back as the same
// float (non-finite ones as "inf", "-inf", "nan"), invalid UTF-8 replaced by
// U+FFFD. Used by `burrowctl decode` and `burrowctl watch`; pure, any thread.
#pragma once

#include <string>

class State;

namespace burrowctl {

std::string stateJson(const State& state);

} // namespace burrowctl
