// Public headers of the utility library.
#pragma once

#include "util/message.h"
#include "util/swab.h"
#include "util/vect.h"
#include "util/markup.h"
