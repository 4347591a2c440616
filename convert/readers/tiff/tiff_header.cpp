// TIFF tags into the image record: through the TIFF library's handle for the
// codes it reads, and through our own directory walk for the picture kind,
// whose pixels another reader decodes.
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/reader_input.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/tiff/tiff.h"
#include "convert/readers/tiff/tiff_private.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_TIFF_header";

// The date "yyyy:mm:dd" and, from the twelfth character, the time "hh:mm:ss".
void Set_Date_Time(Image_Header* ima, const char* text) {
  // The date is read from the text's start; the time is read only when the text reaches at least
  // 12 characters, from offset 11, just past the separator that follows the ten-character date.
  Vald_Date_Set_Str(&ima->g1.image_date, text, "yyyy:mm:dd");
  if (strlen(text) >= 12) Vald_Time_Set_Str(&ima->g1.image_time, text + 11, "hh:mm:ss");
}

// Coded values the header dump spells out.
struct Code_Name {
  uint16_t tag;
  uint32_t code;
  const char* name;
};
// Pairs of a standard tag (SubfileType, Compression, Photometric, Threshholding, FillOrder,
// Orientation, PlanarConfig, ResolutionUnit, Predictor, SampleFormat) and one of its values; the
// search in Dump_Value does not stop at a match, so a repeated pair would show its last name.
constexpr Code_Name kCodeNames[] = {
    {255, 1, "full-resolution image"}, {255, 2, "reduced-resolution image"}, {255, 3, "single page"},
    {259, 1, "none"}, {259, 2, "CCITT modified Huffman RLE"}, {259, 3, "CCITT Group 3 fax"},
    {259, 4, "CCITT Group 4 fax"}, {259, 5, "LZW"}, {259, 6, "old-style JPEG"}, {259, 7, "JPEG"},
    {259, 8, "Deflate"}, {259, 32773, "PackBits"}, {259, 32946, "Deflate"},
    {262, 0, "min-is-white"}, {262, 1, "min-is-black"}, {262, 2, "RGB"}, {262, 3, "palette"},
    {262, 4, "transparency mask"}, {262, 5, "separated"}, {262, 6, "YCbCr"}, {262, 8, "CIE L*a*b*"},
    {263, 1, "bilevel"}, {263, 2, "halftone"}, {263, 3, "error diffused"},
    {266, 1, "msb-to-lsb"}, {266, 2, "lsb-to-msb"},
    {274, 1, "row 0 top, col 0 left"}, {274, 2, "row 0 top, col 0 right"}, {274, 3, "row 0 bottom, col 0 right"},
    {274, 4, "row 0 bottom, col 0 left"}, {274, 5, "row 0 left, col 0 top"}, {274, 6, "row 0 right, col 0 top"},
    {274, 7, "row 0 right, col 0 bottom"}, {274, 8, "row 0 left, col 0 bottom"},
    {284, 1, "contiguous"}, {284, 2, "separate"},
    {296, 1, "none"}, {296, 2, "inch"}, {296, 3, "centimeter"},
    {317, 1, "none"}, {317, 2, "horizontal differencing"}, {317, 3, "floating point"},
    {339, 1, "unsigned integer"}, {339, 2, "signed integer"}, {339, 3, "IEEE floating point"}, {339, 4, "void"},
};

// Strip and tile offsets and byte counts: long tables, cut in the dump.
bool Is_Table_Tag(uint16_t tag) { return tag == 273 || tag == 279 || tag == 324 || tag == 325; }

// The value text of one dumped entry: the code's name, or a table's first 16
// entries and its last, or the values as the raw listings show them.
std::string Dump_Value(Swab_Mode mode, const Tiff_Entry& e) {
  // Only BYTE, SHORT and LONG values (types 1, 3, 4) are decoded as integers here; every other
  // type goes straight to TIFF_Value_To_Text.
  int32_t* v = nullptr;
  if (e.count >= 1 && (e.type == 1 || e.type == 3 || e.type == 4))
    v = TIFF_Get_Value_Int(mode, e.tag, e.type, e.count, e.value);
  std::string out;
  char one[32];
  // A single value with a known code is shown with its name, e.g. tag 259 with value 5 gives " 5
  // (LZW)".
  if (v && e.count == 1) {
    for (const Code_Name& c : kCodeNames)
      if (c.tag == e.tag && c.code == static_cast<uint32_t>(v[0])) {
        snprintf(one, sizeof one, " %u (", static_cast<uint32_t>(v[0]));
        out = std::string(one) + c.name + ")";
      }
  }
  // For a table of 40 offsets this gives the first 16 values, then " ... " and the 40th.
  if (out.empty() && v && Is_Table_Tag(e.tag)) {
    const uint32_t shown = e.count < 16 ? e.count : 16;
    for (uint32_t i = 0; i < shown; ++i) {
      snprintf(one, sizeof one, " %u", static_cast<uint32_t>(v[i]));
      out += one;
    }
    if (e.count > 16) {
      snprintf(one, sizeof one, " ... %u", static_cast<uint32_t>(v[e.count - 1]));
      out += one;
    }
  }
  free(v);
  // Returning the shared text buffer as std::string copies it, so the next call that overwrites
  // the buffer cannot change this line.
  return out.empty() ? TIFF_Value_To_Text(mode, e.tag, e.type, e.count, e.value) : out;
}

// The tags of the handle's current directory among the baseline and
// extension tags (254 to 531), ImageDepth and Copyright, one line each (number,
// name, value), from our own walk of the input up to that directory.
void Dump_Directory(HWND owner, const Image_Header* ima, TIFF* tif) {
  Error_Fct(owner, Dump_Kind, "------ ------ TIFF header ------ ------");
  Reader_Input in(owner, kSource);
  // The program's own walk reads the input apart from the library's handle; a failed open still
  // prints both rule lines.
  if (in.Open(ima, __LINE__)) {
    // Walked directories are matched to the library's current one by file offset.
    const uint64_t current = TIFFCurrentDirOffset(tif);
    Swab_Mode mode = 0;
    bool here = false;
    Tiff_Walker w;
    // `here` is set again at every directory, so entries of the other directories in the chain are
    // skipped.
    w.on_dir = [&](uint32_t offset, uint32_t) {
      here = offset == current;
      return true;
    };
    w.on_entry = [&](const Tiff_Entry& e) {
      if (here && ((e.tag >= 254 && e.tag <= 531) || e.tag == 32997 || e.tag == 33432)) {
        // A tag the library has no definition for is listed with an empty name.
        const TIFFField* field = TIFFFindField(tif, e.tag, TIFF_ANY);
        Error_Fct(owner, Dump_Kind, "%5u %-28s " MK_BLUE "%s", e.tag, field ? TIFFFieldName(field) : "",
                  Dump_Value(mode, e).c_str());
      }
      return TIFF_VISIT_NEXT;
    };
    // Returning false right after the current directory ends the walk there, since later
    // directories are not dumped.
    w.on_dir_end = [&](uint32_t) { return !here; };
    // `mode` is captured by reference, so Dump_Value decodes with the byte order the walk takes
    // from the header.
    Tiff_Walk(owner, in, w, &mode);
  }
  Error_Fct(owner, Dump_Kind, "------ ------ ------ ------ ------");
}

}  // namespace

// Needs an open library handle in g2.storage; returns 0 only when a text field cannot be stored.
int TIFF_Read_Header_2(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in TIFF_Read_Header_2()");
  TIFF* tif = static_cast<TIFF*>(ima->g2.storage);
  ima->g2.pix_sign = 0;
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  float f = 0;
  char* text = nullptr;
  // Width and length are cut to 16 bits.
  if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &u32)) ima->y = static_cast<uint16_t>(u32);
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &u32)) ima->x = static_cast<uint16_t>(u32);
  if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &u16)) ima->g2.pix_plane = static_cast<uint8_t>(u16);
  if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &u16)) ima->g2.pix_size = u16;

  if (TIFFGetField(tif, TIFFTAG_XPOSITION, &f)) ima->g1.org.x = f;
  if (TIFFGetField(tif, TIFFTAG_YPOSITION, &f)) ima->g1.org.y = f;
  bool spacing_x = false, spacing_y = false;
  // Resolution is pixels per unit, so spacing is its reciprocal: 300 a unit gives 1/300, scaled
  // below to 25.3998/300 ≈ 0.0847 mm for inches.
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f) && f > 0) {
    ima->g1.spacing.x = 1.0f / f;
    spacing_x = true;
  }
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f) && f > 0) {
    ima->g1.spacing.y = 1.0f / f;
    spacing_y = true;
  }
  // Positions and resolutions in inches unless the unit says centimetres.
  float factor = kTiffMmPerInch;
  // With ResolutionUnit none the factor is 0 and positions and spacings stay in their stated unit.
  if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &u16) && u16 != RESUNIT_INCH)
    factor = u16 == RESUNIT_CENTIMETER ? 10.0f : 0.0f;
  if (factor != 0) {
    ima->g1.org.x *= factor;
    ima->g1.org.y *= factor;
    if (spacing_x) ima->g1.spacing.x *= factor;
    if (spacing_y) ima->g1.spacing.y *= factor;
  }

  // The DocumentName becomes the patient name.
  if (TIFFGetField(tif, TIFFTAG_DOCUMENTNAME, &text) && text &&
      !Make_Vald_Name_From_Str(&ima->g3.patient_name, text, 0))
    return 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) &&
      !Record_Text_Replace(owner, &ima->g3.comments[0], text, "ima->g3.comments[0]", __LINE__, kSource))
    return 0;
  if (TIFFGetField(tif, TIFFTAG_MAKE, &text) &&
      !Record_Text_Replace(owner, &ima->g4.manufacturer, text, "ima->g4.manufacturer", __LINE__, kSource))
    return 0;
  if (TIFFGetField(tif, TIFFTAG_MODEL, &text) &&
      !Record_Text_Replace(owner, &ima->g4.model, text, "ima->g4.model", __LINE__, kSource))
    return 0;
  if (TIFFGetField(tif, TIFFTAG_DATETIME, &text) && text) Set_Date_Time(ima, text);
  // The dump is made only when a dump kind is set.
  if (Dump_Kind) Dump_Directory(owner, ima, tif);

  // The ultrasound kinds' private records.
  if (DSR_Header* dsr = TIFF_DSR(tif)) TIFF_Read_DSR(owner, ima, dsr);
  // After the DSR record, a DEFF record is read in turn when the handle has one.
  if (DEFF_Header* deff = TIFF_DEFF(tif)) TIFF_Read_DEFF(owner, ima, deff);

  // Samples and bits are read again after the private records, so the directory's own values stand
  // last whenever the tags exist.
  if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &u16)) ima->g2.pix_plane = static_cast<uint8_t>(u16);
  if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &u16)) ima->g2.pix_size = u16;
  // A record left without a depth is taken as 8-bit.
  if (ima->g2.pix_size == 0) ima->g2.pix_size = 8;
  ima->g2.pix_store = ima->g2.pix_size;
  ima->g2.pix_sign = 0;
  // E.g. 12-bit samples give high bit 11.
  ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_size - 1);
  return 1;
}

char* TIFF_IFD_Value_Text(Swab_Mode /*mode*/, uint16_t /*tag*/, uint16_t type, uint32_t count,
                          const uint8_t* value) {
  // Only ASCII values (type 2) are copied: `count` bytes plus a terminator, in a malloc buffer the
  // caller frees.
  if (type != 2 || !value) return nullptr;
  auto* val_c = static_cast<char*>(malloc(static_cast<size_t>(count) + 1));
  if (!val_c) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_MALLOC, "val_c", static_cast<int64_t>(count) + 1, 1);
    return nullptr;
  }
  memcpy(val_c, value, count);
  val_c[count] = 0;
  return val_c;
}

float* TIFF_IFD_Value_Float(Swab_Mode mode, uint16_t /*tag*/, uint16_t type, uint32_t count, const uint8_t* value) {
  // RATIONAL and SRATIONAL take 8 bytes a value (numerator then denominator, e.g. 72 and 1 give
  // 72.0), FLOAT 4 and DOUBLE 8; the caller frees the array.
  if ((type != 5 && type != 10 && type != 11 && type != 12) || !count || !value) return nullptr;
  auto* val_f = static_cast<float*>(malloc(sizeof(float) * count));
  if (!val_f) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_MALLOC, "val_f", count, sizeof(float));
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    switch (type) {
      case 5:
        val_f[i] = static_cast<float>(static_cast<double>(Swab_Get_UInt(mode, value + 8 * i)) /
                                      Swab_Get_UInt(mode, value + 8 * i + 4));
        break;
      case 10:
        val_f[i] = static_cast<float>(static_cast<double>(Swab_Get_Int(mode, value + 8 * i)) /
                                      Swab_Get_Int(mode, value + 8 * i + 4));
        break;
      case 11: val_f[i] = Swab_Get_Float(mode, value + 4 * i); break;
      default: val_f[i] = static_cast<float>(Swab_Get_Double(mode, value + 8 * i)); break;
    }
  }
  return val_f;
}

int32_t* TIFF_IFD_Value_Int(Swab_Mode mode, uint16_t /*tag*/, uint16_t type, uint32_t count, const uint8_t* value) {
  // Names the buffer "val_i" in an allocation report.
  return Tiff_Value_Ints(mode, type, count, value, "val_i", kSource);
}

// One entry of the walk into the record; returns 0 when the value has the wrong type or cannot be
// stored, 1 for every tag not handled here.
int TIFF_Read_IFD_Tags(HWND owner, Image_Header* ima, Swab_Mode mode, uint16_t tag, uint16_t type, uint32_t count,
                       const uint8_t* value) {
  switch (tag) {
    // DocumentName, ImageDescription, Make, Model, Software and DateTime.
    case 269:
    case 270:
    case 271:
    case 272:
    case 305:
    case 306: {
      char* text = TIFF_IFD_Value_Text(mode, tag, type, count, value);
      if (!text) return 0;
      bool ok = true;
      if (tag == 269) ok = Make_Vald_Name_From_Str(&ima->g3.patient_name, text, 0) != 0;
      else if (tag == 270)
        ok = Record_Text_Replace(owner, &ima->g3.comments[0], text, "ima->g3.comments[0]", __LINE__, kSource);
      else if (tag == 271)
        ok = Record_Text_Replace(owner, &ima->g4.manufacturer, text, "ima->g4.manufacturer", __LINE__, kSource);
      else if (tag == 272) ok = Record_Text_Replace(owner, &ima->g4.model, text, "ima->g4.model", __LINE__, kSource);
      else if (tag == 305)
        ok = Record_Text_Replace(owner, &ima->g4.software_version, text, "ima->g4.software_version", __LINE__,
                                 kSource);
      else Set_Date_Time(ima, text);
      // The copied text is released whether or not it was stored.
      free(text);
      return ok ? 1 : 0;
    }
    // XResolution, YResolution, XPosition and YPosition, first taken as inches and turned into
    // millimetres; only the first value counts.
    case 282:
    case 283:
    case 286:
    case 287: {
      float* v = TIFF_IFD_Value_Float(mode, tag, type, count, value);
      if (!v) return 0;
      // A resolution of 0 or less leaves the spacing as it was.
      if (tag == 282 && v[0] > 0) ima->g1.spacing.x = kTiffMmPerInch / v[0];
      if (tag == 283 && v[0] > 0) ima->g1.spacing.y = kTiffMmPerInch / v[0];
      if (tag == 286) ima->g1.org.x = v[0] * kTiffMmPerInch;
      if (tag == 287) ima->g1.org.y = v[0] * kTiffMmPerInch;
      free(v);
      return 1;
    }
    // A centimetre unit rescales what the entries before it stored as inch-based millimetres:
    // 25.3998 × 0.3937039 ≈ 10 mm a centimetre; values set by entries after it are not rescaled,
    // which holds in a directory kept in ascending tag order.
    case 296: {
      int32_t* v = TIFF_IFD_Value_Int(mode, tag, type, count, value);
      if (!v) return 0;
      if (v[0] == RESUNIT_CENTIMETER) {
        // An undefined spacing stays undefined rather than being scaled.
        if (ima->g1.spacing.x != UNDEFINED_VALUE) ima->g1.spacing.x *= kTiffInchPerCm;
        if (ima->g1.spacing.y != UNDEFINED_VALUE) ima->g1.spacing.y *= kTiffInchPerCm;
        ima->g1.org.x *= kTiffInchPerCm;
        ima->g1.org.y *= kTiffInchPerCm;
      }
      free(v);
      return 1;
    }
    default: return 1;
  }
}

// Reads names, date and geometry of the picture kind from the first directory through the
// program's own walk; pixels are left to another reader.
int TIFF_Read_IFD(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in TIFF_Read_IFD()");
  ima->g2.pix_sign = 0;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  Swab_Mode mode = 0;
  int directories = 0;
  Tiff_Walker w;
  // Each directory line is printed as the blue report at trace level 1.
  w.dir_kind = KIND_TRACE1;
  w.dir_report = true;
  // Only the first directory describes the picture: a thumbnail after it
  // must not replace its names and resolution.
  w.on_dir = [&](uint32_t, uint32_t) { return directories++ == 0; };
  // Each entry's result is not checked: a value of the wrong type only leaves its field unchanged.
  w.on_entry = [&](const Tiff_Entry& e) {
    TIFF_Read_IFD_Tags(owner, ima, mode, e.tag, e.type, e.count, e.value);
    // A DSR or DEFF entry sends the walk into the private directory at the entry's value.
    return e.tag == kTiffTagDSR || e.tag == kTiffTagDEFF ? TIFF_VISIT_PRIVATE : TIFF_VISIT_NEXT;
  };
  const Tiff_Walk_End end = Tiff_Walk(owner, in, w, &mode);
  in.Close();
  // STOPPED is the usual end, as the walk stops at the second directory; an end outside the input
  // still counts as read, while a directory starting beyond the input, a non-TIFF header or a
  // failed read gives 0.
  if (end != TIFF_WALK_DONE && end != TIFF_WALK_DIR_OUTSIDE && end != TIFF_WALK_STOPPED) return 0;
  Error_Fct(owner, Report_Kind, "TIFF: dir end");
  Error_Fct(owner, Report_Kind, "--------------- ------------ ---------------");
  return 1;
}
