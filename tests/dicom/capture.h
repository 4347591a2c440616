// The message capture lives with the shared test fixtures.
#pragma once

#include "fixtures/capture.h"
