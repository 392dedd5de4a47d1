// A unit root of its own per test process, as the engine tests have: the
// firmware files these tests write must not meet another process's.
#include "unit/engine/unit_root.cpp"
