// Transfer syntaxes, the file meta group parser and the per-frame target rule.
#include <cstring>

#include "convert/core/header_read.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/nema_value.h"
#include "util/message.h"

// Turns the transfer-syntax UID of the file meta group into the record's byte-order/VR mode and
// compression code, and chooses the record that a group parser writes to. A table looked up by
// exact UID gives each syntax's mode, compression, message, result and message kind.
// NEMA_Parse_0002 feeds it element (0002,0010) and marks the element used only when the syntax is
// taken. The frame counters start at image 0 and acquisition 1 here.
int32_t Multiframe_Image_Counter = 0;
int32_t Multiframe_Acquisition_Counter = 1;

Image_Header* NEMA_Frame_Target(HWND owner, DICOM_Sequence_Root* root, Image_Header_List list, int* frame) {
  int f = 0;
  // Only at depth 2, the item level of a sequence inside a per-frame item, is the outer sequence
  // checked; at any other depth the first record is used.
  if (root && DICOM_Attribute_Sequence_Depth(owner, root) == 2) {
    uint16_t group = 0, element = 0, flags = 0;
    DICOM_Attribute_Sequence_Get(owner, root, 0, &group, &element, &flags);
    if (group == 0x5200 && element == 0x9230) {
      // The value given for level 1 is taken as the frame index; a negative one counts as 0.
      f = DICOM_Attribute_Sequence_End(owner, root, 1);
      if (f < 0) f = 0;
    }
  }
  // A frame index beyond the list (records not made yet) falls back to the
  // first record rather than past the list's end.
  if (f > 0 && (size_t)f >= Image_List_Count(list)) f = 0;
  if (frame) *frame = f;
  return list[f];
}

namespace {

// One known transfer syntax, matched by exact UID.
struct Syntax_Row {
  const char* uid;
  int mode;         // -1: unchanged
  int compression;  // -1: unchanged
  const char* text; // description at Dump_Kind, or the error pair's second line
  // What NEMA_Transfer_Syntax returns for this row: 1 when the reader takes the syntax, 0 when it
  // refuses it.
  int result;
  int kind;         // 0 description, 1 description + JPEG-LS warning, 2 error pair
};

// Message prefixes: TS_LE puts the explicit little-endian text before the compression name, and
// TS_E opens the second line of an error pair.
#define TS_D "Transfer Syntax:  " MK_BLUE
#define TS_LE TS_D "Exlicit VR, Little Endian, Compression: "
#define TS_E "    Transfer Syntax:  " MK_BLUE "Explicit VR, "

// Mode 0 is implicit little endian, 8 explicit little endian, 9 explicit big endian and 0x40 the
// size-bug variant. A compression of -1 leaves the record's code as it was. Rows are checked in
// order and the first exact match wins.
const Syntax_Row kSyntaxes[] = {
    {"1.2.840.10008.1.2", 0, -1, TS_D "Implicit VR, Little Endian", 1, 0},
    {"1.2.840.10008.1.2.1", 8, -1, TS_D "Exlicit VR, Little Endian", 1, 0},
    {"1.2.840.10008.1.2.2", 9, -1, TS_D "Exlicit VR, Big Endian", 1, 0},
    {"1.2.840.10008.1.2.4.50", 8, 2, TS_LE "JPEG baseline", 1, 0},
    {"1.2.840.10008.1.2.4.51", 8, 3, TS_LE "JPEG extended", 1, 0},
    {"1.2.840.10008.1.2.4.52", 8, 4, TS_LE "JPEG extended", 1, 0},
    {"1.2.840.10008.1.2.4.53", 8, 5, TS_LE "JPEG spect. select. NH", 1, 0},
    {"1.2.840.10008.1.2.4.54", 8, 6, TS_LE "JPEG spect. select. NH", 1, 0},
    {"1.2.840.10008.1.2.4.55", 8, 7, TS_LE "JPEG full progression NH", 1, 0},
    {"1.2.840.10008.1.2.4.56", 8, 8, TS_LE "JPEG full progression NH", 1, 0},
    {"1.2.840.10008.1.2.4.57", 8, 9, TS_LE "JPEG lossless NH", 1, 0},
    {"1.2.840.10008.1.2.4.58", 8, 10, TS_LE "JPEG lossless NH", 1, 0},
    {"1.2.840.10008.1.2.4.59", 8, 11, TS_LE "JPEG extended NH", 1, 0},
    {"1.2.840.10008.1.2.4.60", 8, 12, TS_LE "JPEG extended NH", 1, 0},
    {"1.2.840.10008.1.2.4.61", 8, 13, TS_LE "JPEG spect. select. H", 1, 0},
    {"1.2.840.10008.1.2.4.62", 8, 14, TS_LE "JPEG spect. select. H", 1, 0},
    {"1.2.840.10008.1.2.4.63", 8, 15, TS_LE "JPEG full progression H", 1, 0},
    {"1.2.840.10008.1.2.4.64", 8, 16, TS_D "Exlicit VR, Little Endian,Compression: JPEG full progression H", 1, 0},
    {"1.2.840.10008.1.2.4.65", 8, 17, TS_LE "JPEG lossless H", 1, 0},
    {"1.2.840.10008.1.2.4.66", 8, 18, TS_LE "JPEG lossless H", 1, 0},
    {"1.2.840.10008.1.2.4.70", 8, 19, TS_LE "JPEG lossless NH, first order prediction", 1, 0},
    {"1.2.840.10008.1.2.4.80", 8, 24, TS_LE "JPEG-LS Lossless", 0, 1},
    {"1.2.840.10008.1.2.4.81", 8, 25, TS_LE "JPEG-LS Lossy (Near Lossless)", 0, 1},
    {"1.2.840.10008.1.2.4.90", 8, 26, TS_LE "JPEG-2000 (reversible)", 1, 0},
    {"1.2.840.10008.1.2.4.91", 8, 26, TS_LE "JPEG-2000 (irreversible)", 1, 0},
    {"1.2.840.10008.1.2.5", 8, 1, TS_D "Exlicit VR, Little Endian, RLE compression", 1, 0},
    {"1.2.528.1.1001.4.1.1.2", 8, -1, TS_E "AMI Wavelet Progressive Lossy Compression  (G.E Private)", 0, 2},
    {"1.2.528.1.1001.4.1.1.1", 8, -1, TS_E "AMI JPEG Lossy Compression 8-bit (G.E Private)", 0, 2},
    {"1.2.528.1.1001.4.2.1.2", 8, -1, TS_E "AMI JPEG Lossy Compression 12-bit (G.E Private)", 0, 2},
    {"1.2.528.1.1001.4.4.1", 8, -1, TS_E "AMI ZLIB Lossless Compression (G.E Private)", 0, 2},
    {"1.2.840.113619.5.2", 0x40, -1, TS_D "Implicit VR, Little Endian, GE Size Bug", 1, 0},
    {"1.2.840.113845.1.2.1", 8, -1, TS_E "Wavelet Lossy Compression  (Fuji Private)", 0, 2},
};

}  // namespace

int NEMA_Transfer_Syntax(HWND owner, Image_Header* ima, const char* uid) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Transfer_Syntax(%s)", uid ? uid : "");
  // A null record or UID is refused without a message beyond the trace.
  if (!ima || !uid) return 0;
  for (const Syntax_Row& row : kSyntaxes) {
    if (strcmp(uid, row.uid) != 0) continue;
    if (row.mode >= 0) ima->NEMA_transfert = (uint8_t)row.mode;
    if (row.compression >= 0) ima->g2.compression = (uint8_t)row.compression;
    // Big-endian mode also sets the sample swap; other modes leave pix_swap as it was.
    if (row.mode == 9) ima->g2.pix_swap = 1;
    // A syntax the reader takes states the byte order of the samples (or
    // leaves it to the decoder of its coding), except GE's private one.
    if (row.result == 1 && row.mode != 0x40)
      ima->flags |= IMA_SAMPLES_STATED;
    else
      ima->flags &= ~(uint32_t)IMA_SAMPLES_STATED;
    // Kind 2 rows report the syntax as an error pair. Other rows print their description, and kind
    // 1 adds the not-supported warning; both kind 1 and kind 2 return 0.
    if (row.kind == 2) {
      Error_Fct(owner, Error_Kind, MK_ERROR "Please contact Brantholme for more help !");
      Error_Fct(owner, Error_Kind, "%s", row.text);
    } else {
      Error_Fct(owner, Dump_Kind, "%s", row.text);
      if (row.kind == 1) Error_Fct(owner, Warning_Kind, MK_WARNING "JPEG-LS is not yet supported !");
    }
    return row.result;
  }
  // An unknown UID leaves mode and compression untouched but clears the stated-samples flag.
  Error_Fct(owner, Error_Kind, MK_ERROR "Unrecognized Transfer Syntax UID: " MK_BLUE "%s", uid);
  ima->flags &= ~(uint32_t)IMA_SAMPLES_STATED;
  return 0;
}

Image_Header_List NEMA_Parse_0002(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_0002(%04x,%04x)", tag->group, tag->element);
  // The target is chosen before the element filter, so a per-frame item sets its own record's
  // syntax.
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, nullptr);
  // Only the syntax UID (0010) and the implementation version name (0013) are read.
  if (tag->element != 0x0010 && tag->element != 0x0013) return list;
  char** values = NEMA_Read_Value_Str(owner, tag, 0);
  if (!values || !values[0]) return list;
  if (tag->element == 0x0010) {
    if (NEMA_Transfer_Syntax(owner, ima, values[0]) == 1) tag->flags |= TAG_USED;
  } else {
    // A version name with that library prefix ORs 0x30 into the mode and keeps the syntax bits, so
    // mode 8 becomes 0x38.
    if (strncmp(values[0], "ROGAN_DICOM_LIB", 15) == 0) {
      Error_Fct(owner, Warning_Kind, MK_WARNING "Ge ROGAN LIB, Potential image size bug");
      ima->NEMA_transfert |= 0x30;
    }
    // Element 0013 is marked used whatever its text.
    tag->flags |= TAG_USED;
  }
  return list;
}
