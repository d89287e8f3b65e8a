#pragma once

// Counts the allocations of the whole test binary (it replaces the global operator new):
// the hot paths of the store and the engine must not allocate.
long AllocationCount();
