/*
 * Builds, once on first use, a table of 512 rows indexed by format code, filling each row's
 * display name, header reader, image reader, compressed-record handling and storage free/copy pair
 * from fixed lists. Lookups mask a code to its low twelve bits and give a shared empty row for
 * codes past the table. Reader_Read_Header and Reader_Read_Image run a row's slots and report
 * empty ones by name. The DICOM and Fuji rows send some data sets to whatever image reader the
 * JPEG row holds at call time. Guard classes replace a row or the probes in the one live table and
 * copy the saved state back on destruction, so nested guards must unwind in reverse order.
 */
#include "convert/core/reader_table.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "util/text_markup.h"
#include "util/message.h"

namespace {

// Row count of the table; a masked code from 512 to 4095 has no row, so Reader_Row_Of gives the
// empty row for it.
constexpr int kRows = 512;

// The DICOM family: a JPEG-coded data set is read by the JPEG reader, the
// others by the DICOM reader itself.
int DICOM_Image(HWND owner, Image_Header* ima) {
  // Only the high nibble of the transfer field picks the reader: 0x23 and 0x21 both mask to 0x20
  // and go to the JPEG row's reader, while 0x10 or 0x40 stay with NEMA_Read_Image.
  const uint8_t nibble = ima->NEMA_transfert & 0xF0;
  // The JPEG row is looked up at each call, so a test that swaps that row also changes how these
  // data sets are read.
  if (nibble == 0x20 || nibble == 0x60) return Reader_Read_Image(owner, Reader_Row_Of(FORMAT_JPEG), ima);
  return NEMA_Read_Image(owner, ima);
}

// A Fuji data set: its pixels are a JPEG picture in the companion file.
int Fuji_Image(HWND owner, Image_Header* ima) {
  // Logs a report naming the companion file, or an empty name when file_data is null, before
  // handing the record to the JPEG row's image reader.
  Error_Fct(owner, KIND_REPORT, "DICOM FUJI read image (%s)", ima->file_data ? ima->file_data : "");
  return Reader_Read_Image(owner, Reader_Row_Of(FORMAT_JPEG), ima);
}

// Holds every row, the ascending list of codes worth listing, and the two format probes; the one
// instance lives in The_Table.
struct Table {
  std::array<Reader_Row, kRows> rows{};
  // Filled once at the end of the constructor; Reader_Table_Codes hands out its data pointer, so
  // nothing changes it afterwards.
  std::vector<uint16_t> codes;
  Reader_Probes probes;

  // Gives the row for a code and stamps the code into it, so every row any filler touches carries
  // its own code; the index is not checked, so the code must be below kRows.
  Reader_Row& At(int code) {
    Reader_Row& r = rows[static_cast<size_t>(code)];
    r.code = static_cast<uint16_t>(code);
    return r;
  }
  void Name(int code, const char* name) { At(code).display_name = name; }
  // Marks each code as read by a record reader; header_kind is overwritten by whichever of Record
  // or List runs later for the same code, so a code belongs in only one of them.
  void Record(std::initializer_list<int> codes, const char* name, Record_Header_Reader f = nullptr) {
    for (int c : codes) {
      Reader_Row& r = At(c);
      r.header_kind = HEADER_RECORD;
      r.header_name = name;
      r.record_header = f;
    }
  }
  // Like Record, for list readers; `further` sets further_data_sets, which only the DICOM-family
  // call turns on.
  void List(std::initializer_list<int> codes, const char* name, List_Header_Reader f = nullptr,
            bool further = false) {
    for (int c : codes) {
      Reader_Row& r = At(c);
      r.header_kind = HEADER_LIST;
      r.header_name = name;
      r.list_header = f;
      r.further_data_sets = further;
    }
  }
  // The name is stored even when f is null, so an unbuilt reader's slot is still reported by name.
  void Image(std::initializer_list<int> codes, const char* name, Image_Reader_Fct f = nullptr) {
    for (int c : codes) {
      At(c).image_name = name;
      At(c).image = f;
    }
  }
  // Only allows compressed records; preproc stays null, so the image reader meets them directly.
  void Read_Compressed(std::initializer_list<int> codes) {
    for (int c : codes) At(c).compressed = COMPRESSED_READ;
  }
  // Also sets COMPRESSED_READ, so codes given here need not appear in Read_Compressed.
  void Prepare(std::initializer_list<int> codes, const char* name, Image_Reader_Fct f = nullptr) {
    for (int c : codes) {
      Reader_Row& r = At(c);
      r.compressed = COMPRESSED_READ;
      r.preproc_name = name;
      r.preproc = f;
    }
  }
  // Leaves compressed at its default COMPRESSED_REFUSED and only names the family used in the
  // refusal text.
  void Refuse(std::initializer_list<int> codes, const char* family) {
    for (int c : codes) At(c).refused_family = family;
  }
  // Free and copy are set together, so a code's storage record is released and duplicated by the
  // same reader's pair.
  void Storage(std::initializer_list<int> codes, const char* name, Storage_Free_Fct f = nullptr,
               Storage_Copy_Fct copy = nullptr) {
    for (int c : codes) {
      Reader_Row& r = At(c);
      r.storage_name = name;
      r.storage_free = f;
      r.storage_copy = copy;
    }
  }

  // Fills rows before collecting codes, so the list sees every name and reader; rows touched only
  // by Prepare, Refuse or Storage carry a code but stay off the list unless a name or reader was
  // also set.
  Table() {
    Names();
    Headers();
    Images();
    Storages();
    probes.dicom = NEMA_Get_Format;
    probes.tiff = TIFF_Get_Format;
    // Walking codes upward is what makes the list ascending: rows 1, 2 and 4 named in Names come
    // out as 1, 2, 4 before any later code.
    for (int c = 0; c < kRows; ++c) {
      const Reader_Row& r = rows[static_cast<size_t>(c)];
      if (r.display_name || r.header_kind != HEADER_NONE || r.image_name) codes.push_back(static_cast<uint16_t>(c));
    }
  }

  // Sets display names by literal code; codes not given keep a null name. Some names repeat across
  // codes (104 and 105, 120 and 129, 55 and 56), so a name alone does not identify a code.
  void Names() {
    static constexpr struct {
      uint16_t code;
      const char* name;
    } kNames[] = {
        {1, "Unknown Format"},
        {2, "Not an image"},
        {4, "Raw Image File"},
        {5, "IGB"},
        {6, "TAR"},
        {7, "ATL I"},
        {9, "Bruker"},
        {10, "GE SIGNA-3"},
        {11, "GE SIGNA-4"},
        {12, "GE SIGNA-5"},
        {14, "GE PACE"},
        {15, "GE SYTEC"},
        {16, "GE CT 9800"},
        {21, "NEMA 1"},
        {22, "NEMA 2"},
        {23, "DICOM"},
        {24, "NEMA COMPRESSED"},
        {25, "DICOM FILE"},
        {26, "IS&C"},
        {28, "TOSHIBA NEMA NM"},
        {29, "FUJI DICOM"},
        {30, "LEAD Technologies optical scanner"},
        {32, "Lumisys"},
        {33, "Lumisys compressed"},
        {45, "SIEMENS SIENET"},
        {46, "SIEMENS SIENET (byte swapped)"},
        {50, "SIEMENS NUMARIS 1"},
        {51, "SIEMENS NUMARIS 2"},
        {52, "SIEMENS SOMATOM PLUS"},
        {53, "SIEMENS SOMATOM PLUS 4"},
        {54, "SIEMENS SOMATOM AR"},
        {55, "SIEMENS SOMATOM DR"},
        {56, "SIEMENS SOMATOM DR"},
        {57, "SIEMENS VISION"},
        {58, "SPI"},
        {60, "SIEMENS SPI (compressed)"},
        {61, "SIEMENS SPI (compressed with Lempel-Ziv)"},
        {62, "ELSCINT"},
        {63, "ELSCINT DICOM Lossless Rice"},
        {64, "ELSCINT Esteen MR"},
        {65, "Hitachi MPR/AIRIS"},
        {67, "Toshiba VF"},
        {68, "Toshiba PD"},
        {70, "Philips HDL1"},
        {71, "Philips MRH1"},
        {72, "Philips CT Tomoscan (JUSTFF)"},
        {73, "Philips DICOM PMSCT"},
        {75, "SHIMADZU SCT-5000"},
        {77, "SHIMADZU MR"},
        {78, "SIRONA CBCT"},
        {79, "J.Morita CBCT"},
        {80, "PICKER IQ/PQ"},
        {81, "Picker IIF"},
        {82, "SMIS NMR"},
        {83, "NRRD"},
        {84, "FONAR"},
        {85, "IMATRON"},
        {86, "pQCT"},
        {90, "INTERFILE 3.2"},
        {91, "INTERFILE 3.3"},
        {95, "PEGASUS"},
        {100, "PAPYRUS 2"},
        {101, "PAPYRUS 3.0"},
        {102, "PAPYRUS 3.1"},
        {104, "Analyze 7.5"},
        {105, "Analyze 7.5"},
        {106, "Materialise"},
        {108, "Varian"},
        {110, "DEFF"},
        {111, "DSR"},
        {112, "MEDISON"},
        {113, "SIEMENS US"},
        {115, "Kretz File"},
        {116, "MVL (Medison)"},
        {117, "MVL (Samsung)"},
        {118, "Camtronics XA"},
        {119, "Optimed XA"},
        {120, "TIFF"},
        {121, "TARGA"},
        {122, "GIF"},
        {123, "JPEG"},
        {124, "JPEG-2000 file box"},
        {125, "JPEG-2000 code stream"},
        {128, "PNG"},
        {129, "TIFF"},
        {135, "GE GEMS PET"},
        {136, "SIEMENS ECAT"},
        {137, "ADAC"},
    };
    for (const auto& n : kNames) Name(n.code, n.name);
  }

  // Record readers fill the first record in place; list readers may replace the list. Several
  // codes share one reader, such as the five TIFF-family codes on TIFF_Read_Header.
  void Headers() {
    Record({FORMAT_RAW}, "Raw_Read_Header", Raw_Read_Header);
    Record({FORMAT_IGB}, "IGB_Read_Header", IGB_Read_Header);
    Record({FORMAT_GE_SIGNA_3}, "GE_SIGNA_3_Read_Header", GE_SIGNA_3_Read_Header);
    Record({FORMAT_GE_SIGNA_5}, "GE_SIGNA_5_Read_Header", GE_SIGNA_5_Read_Header);
    Record({FORMAT_GE_PACE}, "GE_PACE_Read_Header", GE_PACE_Read_Header);
    Record({FORMAT_GE_SYTEC}, "GE_Sytec_Read_Header", GE_Sytec_Read_Header);
    Record({FORMAT_GE_CT9800}, "GE_CT9800_Read_Header", GE_CT9800_Read_Header);
    Record({FORMAT_LEAD}, "Lead_Read_Header", Lead_Read_Header);
    Record({FORMAT_LUMISYS}, "Lumisys_Read_Header", Lumisys_Read_Header);
    Record({FORMAT_NUMARIS_1}, "Siemens_NUMARIS_1_Read_Header", Siemens_NUMARIS_1_Read_Header);
    Record({FORMAT_NUMARIS_2}, "Siemens_NUMARIS_2_Read_Header", Siemens_NUMARIS_2_Read_Header);
    Record({FORMAT_SOMATOM_PLUS}, "Siemens_SomatomPlus_Read_Header", Siemens_SomatomPlus_Read_Header);
    Record({FORMAT_SOMATOM_PLUS_4}, "Siemens_SomatomPlus4_Read_Header", Siemens_SomatomPlus4_Read_Header);
    Record({FORMAT_SOMATOM_AR, FORMAT_VISION}, "Siemens_Vision_Read_Header", Siemens_Vision_Read_Header);
    Record({FORMAT_SOMATOM_DR, FORMAT_SOMATOM_DR_2}, "Siemens_Somatom_DR_Read_Header", Siemens_Somatom_DR_Read_Header);
    Record({FORMAT_ELSCINT}, "Elscint_Read_Header", Elscint_Read_Header);
    Record({FORMAT_ELSCINT_ESTEEN}, "Elscint_Esteen_Read_Header", Elscint_Esteen_Read_Header);
    Record({FORMAT_HITACHI_MPR, FORMAT_PHILIPS_HDL1}, "Philips_HDL1_Read_Header", Philips_HDL1_Read_Header);
    Record({FORMAT_PHILIPS_MRH1}, "Philips_MRH1_Read_Header", Philips_MRH1_Read_Header);
    Record({FORMAT_PHILIPS_JUSTFF}, "Philips_JUSTFF_Read_Header", Philips_JUSTFF_Read_Header);
    Record({FORMAT_SHIMADZU_SCT}, "Shimadzu_Read_Header", Shimadzu_Read_Header);
    Record({FORMAT_SIRONA}, "Sirona_Read_Header", Sirona_Read_Header);
    Record({FORMAT_JMORITA}, "JMorita_Read_Header", JMorita_Read_Header);
    Record({FORMAT_PICKER_IQ}, "Picker_Read_Header", Picker_Read_Header);
    Record({FORMAT_SMIS}, "SMIS_Read_Header", SMIS_Read_Header);
    Record({FORMAT_NRRD}, "NRRD_Read_Header", NRRD_Read_Header);
    Record({FORMAT_IMATRON}, "Imatron_Read_Header", Imatron_Read_Header);
    Record({FORMAT_PQCT}, "Dichte_pQCT_Read_Header", Dichte_pQCT_Read_Header);
    Record({FORMAT_ANALYZE, FORMAT_ANALYZE_2}, "Analyze_Read_Header", Analyze_Read_Header);
    Record({FORMAT_MATERIALISE}, "Materialise_Read_Header", Materialise_Read_Header);
    Record({FORMAT_VARIAN}, "Varian_Read_Header", Varian_Read_Header);
    Record({FORMAT_DEFF, FORMAT_DSR, FORMAT_SIEMENS_US, FORMAT_TIFF, FORMAT_TIFF_PICTURE}, "TIFF_Read_Header",
           TIFF_Read_Header);
    Record({FORMAT_MEDISON}, "Medison_Read_Header", Medison_Read_Header);
    Record({FORMAT_KRETZ}, "KretzFile_Read_Header", KretzFile_Read_Header);
    Record({FORMAT_MVL_MEDISON}, "MVL_Medison_Read_Header", MVL_Medison_Read_Header);
    Record({FORMAT_GIF, FORMAT_BMP, FORMAT_PNG}, "PNG_Read_Header", PNG_Read_Header);
    Record({FORMAT_JPEG, FORMAT_JP2, FORMAT_J2K}, "JPEG_Read_Header", JPEG_Read_Header);
    Record({FORMAT_SIEMENS_SPF}, "Siemens_SPF_Read_Header", Siemens_SPF_Read_Header);
    Record({FORMAT_PHILIPS_QLAB}, "Philips_QLAB_Read_Header", Philips_QLAB_Read_Header);
    Record({FORMAT_GE_LUNAR}, "GE_Lunar_Read_Header", GE_Lunar_Read_Header);
    Record({FORMAT_SIEMENS_RDA}, "Siemens_RDA_Read_Header", Siemens_RDA_Read_Header);

    List({FORMAT_TAR}, "TAR_Read_Header", TAR_Read_Header);
    List({FORMAT_ATL}, "ATL_Image_Read_Header", ATL_Image_Read_Header);
    List({FORMAT_BRUKER}, "Bruker_Read_Header", Bruker_Read_Header);
    // Only this call passes further = true, so only these seven codes read further data sets of
    // the same input; the SIENET and SPI codes below share the reader without it.
    List({FORMAT_NEMA_1, FORMAT_NEMA_2, FORMAT_DICOM, FORMAT_DICOM_FILE, FORMAT_FUJI_DICOM, FORMAT_PAPYRUS_30,
          FORMAT_PAPYRUS_31},
         "NEMA_Read_Header", NEMA_Read_Header, true);
    List({FORMAT_SIENET, FORMAT_SIENET_SWAPPED, FORMAT_SPI, FORMAT_SPI_COMPRESSED, FORMAT_SPI_LEMPEL_ZIV},
         "NEMA_Read_Header", NEMA_Read_Header);
    List({FORMAT_TOSHIBA_NM}, "Toshiba_NM_Read_Header", Toshiba_NM_Read_Header);
    List({FORMAT_TOSHIBA_VF}, "Toshiba_VF_Read_Header", Toshiba_VF_Read_Header);
    List({FORMAT_TOSHIBA_PD}, "Toshiba_PD_Read_Header", Toshiba_PD_Read_Header);
    List({FORMAT_SHIMADZU_MR}, "Shimadzu_MR_Read_Header", Shimadzu_MR_Read_Header);
    List({FORMAT_PICKER_IIF}, "Picker_IIF_Read_Header", Picker_IIF_Read_Header);
    List({FORMAT_FONAR}, "Fonar_Read_Header", Fonar_Read_Header);
    List({FORMAT_INTERFILE_33}, "Interfile_Read_Header", Interfile_Read_Header);
    List({FORMAT_PEGASUS}, "Pegasus_Read_Header", Pegasus_Read_Header);
    List({FORMAT_MVL_SAMSUNG}, "MVL_Samsung_Read_Header", MVL_Samsung_Read_Header);
    List({FORMAT_CAMTRONICS_XA}, "Camtronics_XA_Read_Header", Camtronics_XA_Read_Header);
    List({FORMAT_OPTIMED_XA}, "Optimed_XA_Compressed_Read_Header", Optimed_XA_Compressed_Read_Header);
    List({FORMAT_TIFF_UNCOMPRESSED}, "TIFF_Read_Header_Uncompressed", TIFF_Read_Header_Uncompressed);
    List({FORMAT_GE_GEMS_PET}, "GE_GEMS_PET_Read_Header", GE_GEMS_PET_Read_Header);
    List({FORMAT_SIEMENS_ECAT}, "Siemens_ECAT_Read_Header", Siemens_ECAT_Read_Header);
    List({FORMAT_ADAC}, "ADAC_Read_Header", ADAC_Read_Header);
  }

  // Image names are set even where a row reuses another's reader, and the name is what the
  // missing-reader report prints.
  void Images() {
    Image({FORMAT_ATL}, "ATL_Image_Read_Image", ATL_Image_Read_Image);
    Image({FORMAT_BRUKER}, "Bruker_Read_Image", Bruker_Read_Image);
    Image({FORMAT_GE_SIGNA_5}, "GE_SIGNA_5_Read_Image", GE_SIGNA_5_Read_Image);
    Image({FORMAT_GE_PACE}, "GE_PACE_Read_Image", GE_PACE_Read_Image);
    Image({FORMAT_GE_CT9800}, "GE_CT9800_Read_Image", GE_CT9800_Read_Image);
    // Toshiba NM containers hold ACR-NEMA data sets: their records read as the DICOM family's.
    Image({FORMAT_NEMA_1, FORMAT_NEMA_2, FORMAT_DICOM, FORMAT_DICOM_FILE, FORMAT_TOSHIBA_NM}, "NEMA_Read_Image",
          DICOM_Image);
    Image({FORMAT_ISAC}, "ISAC_Read_Image", ISAC_Read_Image);
    // The row names JPEG_Read_Image while running Fuji_Image, which reaches the JPEG reader
    // through the JPEG row.
    Image({FORMAT_FUJI_DICOM}, "JPEG_Read_Image", Fuji_Image);
    Image({FORMAT_LEAD}, "Lead_Read_Image", Lead_Read_Image);
    Image({FORMAT_SIENET, FORMAT_SIENET_SWAPPED}, "SIENET_Read_Image", SIENET_Read_Image);
    Image({FORMAT_SOMATOM_DR, FORMAT_SOMATOM_DR_2}, "Siemens_Somatom_DR_Read_Image", Siemens_Somatom_DR_Read_Image);
    // These codes call NEMA_Read_Image directly, so unlike the rows wired to DICOM_Image they
    // never go to the JPEG reader by transfer nibble.
    Image({FORMAT_SPI, FORMAT_PAPYRUS_30, FORMAT_PAPYRUS_31}, "NEMA_Read_Image", NEMA_Read_Image);
    Image({FORMAT_SPI_COMPRESSED}, "SPI_Read_Image", SPI_Read_Image);
    Image({FORMAT_SPI_LEMPEL_ZIV}, "SPI_Read_Image_Lempel_Ziv", SPI_Read_Image_Lempel_Ziv);
    Image({FORMAT_ELSCINT}, "Elscint_Read_Image", Elscint_Read_Image);
    Image({FORMAT_ELSCINT_RICE}, "RICE_Read_Image", RICE_Read_Image);
    Image({FORMAT_HITACHI_MPR, FORMAT_PHILIPS_HDL1}, "Philips_HDL1_Read_Image", Philips_HDL1_Read_Image);
    Image({FORMAT_PHILIPS_MRH1}, "Philips_MRH1_Read_Image", Philips_MRH1_Read_Image);
    Image({FORMAT_PHILIPS_PMSCT}, "PMSCT_RLE1_Read_Image", PMSCT_RLE1_Read_Image);
    Image({FORMAT_SHIMADZU_SCT}, "Shimadzu_Read_Image", Shimadzu_Read_Image);
    Image({FORMAT_SIRONA}, "Sirona_Read_Image", Sirona_Read_Image);
    Image({FORMAT_PICKER_IQ}, "Picker_Read_Image", Picker_Read_Image);
    Image({FORMAT_PQCT}, "Dichte_pQCT_Read_Image", Dichte_pQCT_Read_Image);
    Image({FORMAT_PEGASUS}, "Pegasus_Read_Image", Pegasus_Read_Image);
    Image({FORMAT_VARIAN}, "Varian_Read_Image", Varian_Read_Image);
    Image({FORMAT_DEFF, FORMAT_DSR, FORMAT_SIEMENS_US, FORMAT_TIFF}, "TIFF_Read_Image", TIFF_Read_Image);
    Image({FORMAT_CAMTRONICS_XA}, "Camtronics_XA_Read_Image", Camtronics_XA_Read_Image);
    Image({FORMAT_OPTIMED_XA}, "Optimed_XA_Compressed_Read_Image", Optimed_XA_Compressed_Read_Image);
    Image({FORMAT_GIF, FORMAT_BMP, FORMAT_PNG, FORMAT_TIFF_PICTURE}, "GDI_Read_Image", GDI_Read_Image);
    Image({FORMAT_JPEG, FORMAT_JP2, FORMAT_J2K}, "JPEG_Read_Image", JPEG_Read_Image);
    Image({FORMAT_TIFF_UNCOMPRESSED}, "TIFF_Read_Image_Uncompressed", TIFF_Read_Image_Uncompressed);

    // Compressed records: read by the image reader, after a preparation
    // where the format needs one; the others are refused.
    Read_Compressed({FORMAT_ATL, FORMAT_BRUKER, FORMAT_GE_SIGNA_5, FORMAT_GE_PACE, FORMAT_GE_SYTEC, FORMAT_GE_CT9800,
                     FORMAT_LEAD, FORMAT_SIENET, FORMAT_SIENET_SWAPPED, FORMAT_SOMATOM_DR, FORMAT_SOMATOM_DR_2,
                     FORMAT_SPI, FORMAT_SPI_COMPRESSED, FORMAT_SPI_LEMPEL_ZIV, FORMAT_ELSCINT_RICE,
                     FORMAT_HITACHI_MPR, FORMAT_PHILIPS_HDL1, FORMAT_PHILIPS_MRH1, FORMAT_PHILIPS_PMSCT,
                     FORMAT_SHIMADZU_SCT, FORMAT_SIRONA, FORMAT_JMORITA, FORMAT_PICKER_IQ, FORMAT_PQCT,
                     FORMAT_PEGASUS, FORMAT_VARIAN, FORMAT_CAMTRONICS_XA, FORMAT_OPTIMED_XA, FORMAT_GIF,
                     FORMAT_JPEG, FORMAT_JP2, FORMAT_J2K, FORMAT_BMP, FORMAT_PNG, FORMAT_TIFF_PICTURE,
                     FORMAT_TIFF_UNCOMPRESSED, FORMAT_TOSHIBA_NM});
    // The NEMA preparation covers the DICOM family and PAPYRUS codes; FORMAT_TOSHIBA_NM, though
    // read by DICOM_Image, is let through by Read_Compressed without this preparation.
    Prepare({FORMAT_NEMA_1, FORMAT_NEMA_2, FORMAT_DICOM, FORMAT_NEMA_COMPRESSED, FORMAT_DICOM_FILE, FORMAT_ISAC,
             FORMAT_PAPYRUS_30, FORMAT_PAPYRUS_31},
            "Image_PreProc_NEMA", Image_PreProc_NEMA);
    Prepare({FORMAT_FUJI_DICOM}, "Image_PreProc_Fuji", Image_PreProc_Fuji);
    Prepare({FORMAT_ELSCINT}, "Elscint_PreProc", Elscint_PreProc);
    Prepare({FORMAT_DEFF, FORMAT_DSR, FORMAT_SIEMENS_US, FORMAT_TIFF}, "TIFF_PreProc", TIFF_PreProc);
    Prepare({FORMAT_KRETZ}, "Image_PreProc_Kretz", Image_PreProc_Kretz);
    // Refused families keep COMPRESSED_REFUSED; every code not named in Read_Compressed or Prepare
    // is refused too, but with the generic text since its refused_family is null.
    Refuse({FORMAT_GE_SIGNA_3}, "SIGNA_3");
    Refuse({FORMAT_NUMARIS_1, FORMAT_NUMARIS_2, FORMAT_SOMATOM_PLUS, FORMAT_SOMATOM_PLUS_4, FORMAT_SOMATOM_AR,
            FORMAT_VISION},
           "SIEMENS NATIVE");
    Refuse({FORMAT_INTERFILE_33}, "Interfile");
    Refuse({FORMAT_IGB}, "IGB");
  }

  // Codes without a Storage call keep null free and copy slots.
  void Storages() {
    Storage({FORMAT_GE_SIGNA_5}, "GE_SIGNA_5_Free", GE_SIGNA_5_Free, GE_SIGNA_5_Copy_Compression);
    Storage({FORMAT_GE_CT9800}, "GE_CT9800_Free_Header", GE_CT9800_Free_Header, GE_CT9800_Copy_Compression);
    // Every other code whose header the DICOM reader reads carries its frame table.
    Storage({FORMAT_NEMA_1, FORMAT_NEMA_2, FORMAT_DICOM, FORMAT_DICOM_FILE, FORMAT_FUJI_DICOM, FORMAT_SIENET,
             FORMAT_SIENET_SWAPPED, FORMAT_SPI, FORMAT_PAPYRUS_30, FORMAT_PAPYRUS_31, FORMAT_TOSHIBA_NM},
            "NEMA_Free_Header", NEMA_Free_Header, NEMA_Copy_Compression);
    Storage({FORMAT_SPI_COMPRESSED, FORMAT_SPI_LEMPEL_ZIV}, "SPI_Free_Header", SPI_Free_Header,
            SPI_Copy_Compression);
    Storage({FORMAT_ELSCINT}, "Elscint_Free", Elscint_Free, Elscint_Copy_Compression);
    // Data sets whose vendor coding turned them into these codes keep the
    // frame table the DICOM reader hung on them.
    Storage({FORMAT_ISAC, FORMAT_ELSCINT_RICE, FORMAT_PHILIPS_PMSCT}, "NEMA_Free_Header", NEMA_Free_Header,
            NEMA_Copy_Compression);
    Storage({FORMAT_PQCT}, "Dichte_pQCT_Free_Header", Dichte_pQCT_Free_Header, Dichte_pQCT_Copy_Compression);
    Storage({FORMAT_DEFF, FORMAT_DSR, FORMAT_SIEMENS_US, FORMAT_TIFF, FORMAT_TIFF_PICTURE, FORMAT_TIFF_UNCOMPRESSED},
            "TIFF_Free_Header", TIFF_Free_Header, TIFF_Copy_Compression);
  }
};

// A function-local static, built on the first call from any accessor or guard and shared by all of
// them; C++ runs that first construction once even under concurrent calls.
Table& The_Table() {
  static Table table;
  return table;
}

}  // namespace

const Reader_Row& Reader_Row_Of(int code) {
  // One shared, never-changed row with code 0 and every slot null, returned for codes past the
  // table.
  static const Reader_Row kEmpty{};
  // Masking keeps the low twelve bits: 0x1017 gives 23, while 0x0200 gives 512, which is past the
  // table and gets the empty row.
  const int c = code & 0x0FFF;
  if (c < 0 || c >= kRows) return kEmpty;
  return The_Table().rows[static_cast<size_t>(c)];
}

// The pointer refers to the shared table's vector and stays valid for the program's life; count
// may be null when only the pointer is wanted.
const uint16_t* Reader_Table_Codes(int* count) {
  const Table& t = The_Table();
  if (count) *count = static_cast<int>(t.codes.size());
  return t.codes.data();
}

const Reader_Probes& Reader_Probes_Get() { return The_Table().probes; }

// A null reader name is printed as "?".
void Reader_Report_Missing(HWND owner, const char* reader) {
  Error_Fct(owner, Error_Kind, MK_ERROR_NORMAL "%s is not built yet", reader ? reader : "?");
}

// list[0] is read for record readers, so the list must hold at least one record.
Image_Header_List Reader_Read_Header(HWND owner, const Reader_Row& row, Image_Header_List list) {
  if (row.header_kind == HEADER_RECORD && row.record_header) {
    // A record reader's success keeps the given list; its failure falls through to release it.
    if (row.record_header(owner, list[0])) return list;
  } else if (row.header_kind == HEADER_LIST && row.list_header) {
    return row.list_header(owner, list);  // a failing list reader released the list
  } else {
    // Also reached with an unset header_kind, whose header_name is usually null and prints as "?";
    // the list is then released below.
    Reader_Report_Missing(owner, row.header_name);
  }
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// Returns 0 after the missing-reader report, which callers read as failure since image readers
// give above 0 on success.
int Reader_Read_Image(HWND owner, const Reader_Row& row, Image_Header* ima) {
  if (row.image) return row.image(owner, ima);
  Reader_Report_Missing(owner, row.image_name);
  return 0;
}

// Both the saved copy and code_ use the masked code, so the guard and Reader_Row_Of agree on which
// row it is.
Reader_Row_Swap::Reader_Row_Swap(int code) : code_(code & 0x0FFF), saved_(Reader_Row_Of(code)) {
  if (code_ >= 0 && code_ < kRows) The_Table().At(code_);  // a row of its own code, also when empty
}

// Copies the whole saved row back, code field included, so a row that was empty returns to code 0.
// With two guards on one code, destroying the outer first would let the inner one put back the
// outer's edits.
Reader_Row_Swap::~Reader_Row_Swap() {
  if (code_ >= 0 && code_ < kRows) The_Table().rows[static_cast<size_t>(code_)] = saved_;
}

// Codes 512 to 4095 edit one static scratch row shared by all such guards, which no lookup ever
// reads.
Reader_Row& Reader_Row_Swap::row() {
  static Reader_Row scratch;
  if (code_ < 0 || code_ >= kRows) return scratch;
  return The_Table().rows[static_cast<size_t>(code_)];
}

// Copies the probes at construction; probes() edits the live ones and the destructor writes the
// copy back.
Reader_Probes_Swap::Reader_Probes_Swap() : saved_(The_Table().probes) {}
Reader_Probes_Swap::~Reader_Probes_Swap() { The_Table().probes = saved_; }
Reader_Probes& Reader_Probes_Swap::probes() { return The_Table().probes; }
