// Stand-in for the conversion rules while the rules engine does not apply
// them yet: no rule applied. Weak, so the engine's own definition replaces
// it; this file goes when that lands.
#include "convert/rules/rules.h"

__attribute__((weak)) int32_t Vald_Rules_Apply(HWND, Image_Header*) { return 0; }
