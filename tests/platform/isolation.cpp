// The platform tests start from a quiet window layer.
#include "fixtures/window_isolation.h"
