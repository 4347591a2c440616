/*
 * Keeps one process-wide decoder table, filled with the real decoders on first use;
 * NEMA_Decoders_Swap copies it when built and writes that copy back when destroyed.
 */
#include "convert/codecs/nema_decoders.h"

namespace {
NEMA_Decoders& Table() {
  static NEMA_Decoders table{NEMA_Decompress_RLE,  NEMA_Decompress_JPG,      NEMA_Decompress_GDI,
                             NEMA_Decompress_PVRG, NEMA_Decompress_Lossless, NEMA_Decompress_JasPer};
  return table;
}
}  // namespace

const NEMA_Decoders& NEMA_Decoders_Get() { return Table(); }

NEMA_Decoders_Swap::NEMA_Decoders_Swap() : saved_(Table()) {}
NEMA_Decoders_Swap::~NEMA_Decoders_Swap() { Table() = saved_; }
NEMA_Decoders& NEMA_Decoders_Swap::decoders() { return Table(); }
