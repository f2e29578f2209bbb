// Counts the heap allocations of the benchmark program (operator new in every
// form). Any thread.
#pragma once

// Allocations made since the program started.
long allocationCount();
