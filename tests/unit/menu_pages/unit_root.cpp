// A unit root of its own for this test process (as the engine tests have).
#include "unit/engine/unit_root.cpp"
