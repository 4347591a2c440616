/*
 * Writes a styled one-line error that the named reader is not built yet.
 */
#include "convert/core/readers.h"

#include "util/message.h"

void Seam_Reader_Missing(HWND owner, const char* reader) {
  Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c %s is not built yet", TEXT_BOLD, TEXT_RED, TEXT_NORMAL, TEXT_BLACK,
            reader);
}
