// Public headers of the utility library.
#pragma once

#include "util/error_text.h"
#include "util/files.h"
#include "util/library.h"
#include "util/message.h"
#include "util/mutex.h"
#include "util/path.h"
#include "util/program.h"
#include "util/registry.h"
#include "util/text.h"
#include "util/swab.h"
#include "util/vect.h"
#include "util/markup.h"
#include "util/person_name.h"
#include "util/date_time.h"
#include "util/igb_image.h"
