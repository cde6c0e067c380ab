// libFuzzer supplies main and calls the two entry points of FuzzWalk.cpp.
#include "FuzzWalk.h"
