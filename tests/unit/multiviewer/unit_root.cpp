// A unit root of this test process alone, as the engine tests make it.
#include "unit/engine/unit_root.cpp"
