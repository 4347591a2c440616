// Marked-up message texts of the DICOM reader: the display codes and
// prefixes of util/text_markup.h.
#pragma once

#include "util/text_markup.h"
