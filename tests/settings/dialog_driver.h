// The settings dialog driver lives with the reference host, which enters its settings options
// through it; tests and benchmarks include it from here as well.
#pragma once
#include "../../host/dialog_driver.h"
