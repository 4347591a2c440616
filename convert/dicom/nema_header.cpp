// The DICOM header read: the data set's elements read into a tag tree, the
// parsers run over it, and the image read, copy and free of the frame table.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/dicom/nema_private_vendors.h"
#include "dicom/value_source.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_format.h"
#include "dicom/dicom_parse.h"
#include "dicom/dicom_stool.h"
#include "dicom/dicom_cleanup.h"
#include "dicom/dicom_complete.h"
#include "dicom/dicom_module.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "local_NEMA.cpp";
// Bytes from an element's start that the walk may read at once: its header
// and a value of up to 1024 bytes (larger ones are skipped, and loaded from
// the file when asked for).
constexpr int64_t kElementWindow = 2048;
// Bytes from the start that the probe of a data set's offset may read: ten
// elements of up to 10240 bytes after a vendor header of up to 1024.
constexpr int64_t kProbeWindow = 128 * 1024;

// The data set's bytes in memory: a file's bytes read on demand at their own
// offsets, or the caller's stream. Element reads then cost no system call
// each.
struct Data_Set_Input {
  Conv_File_View file;
  const uint8_t* bytes = nullptr;
  int64_t size = 0;
  int32_t pos = 0;
  const char* name = nullptr;
  NEMA_Handle handle() {
    NEMA_Handle h = NEMA_Memory_Handle(&pos, size);
    h.name = name;
    return h;
  }
  // Makes [pos, pos + n) present; a stream is there whole.
  bool Fill(int64_t at, int64_t n) { return Conv_File_View_Fill(&file, at, n); }
  ~Data_Set_Input() { Conv_Release_File_View(&file); }
};

bool Open_Input(HWND owner, Image_Header* ima, Data_Set_Input& in) {
  if (ima->input_type == INPUT_FILE) {
    const char* path = ima->input ? ima->input : "";
    if (access(path, R_OK) != 0) {
      Conv_Report_Open_Failure(owner, kSource, __LINE__, path, errno);
      return false;
    }
    // The data set seen in memory (its own messages on a failure): the walk
    // reads the bytes of the elements it meets, and a large value it skips,
    // such as the pixels, is left for the image read.
    if (!Conv_Open_File_View(owner, path, &in.file)) return false;
    in.bytes = in.file.bytes;
    in.size = in.file.size;
    in.name = ima->input;
  } else {
    in.bytes = (const uint8_t*)ima->input;
    in.size = ima->file_size;
  }
  if (in.size > ima->file_size && ima->file_size > 0) in.size = ima->file_size;
  if (!in.bytes) return false;
  return true;
}

void Banner(HWND owner, const Image_Header* ima) {
  const bool big = ima->NEMA_transfert & 1;
  const char* text;
  switch (ima->format) {
    case 21:
      text = big ? MK_BLACK MK_BOLD "------ ------ ACR-NEMA 1.0 Header (Big Endian) ------ ------"
                 : MK_BLACK MK_BOLD "------ ------ ACR-NEMA 1.0 Header (Little Endian) ------ ------";
      break;
    case 22:
      text = big ? MK_BLACK MK_BOLD "------ ------ ACR-NEMA 2.0 Header (Big Endian) ------ ------"
                 : MK_BLACK MK_BOLD "------ ------ ACR-NEMA 2.0 Header (Little Endian) ------ ------";
      break;
    case 25: text = MK_BLACK MK_BOLD "------ ------ DICOM FILE Header ------ ------"; break;
    case 28:
      text = big ? MK_BLACK MK_BOLD "------ ------ ACR-NEMA 1.0 Toshiba NM Header (Big Endian) ------ ------"
                 : MK_BLACK MK_BOLD "------ ------ ACR-NEMA 1.0 Toshiba NM Header (Little Endian) ------ ------";
      break;
    case 29: text = MK_BLACK MK_BOLD "------ ------ Fuji DICOM FILE Header ------ ------"; break;
    case 45: text = MK_BLACK MK_BOLD "------ ------ SIENET Header ------ ------"; break;
    case 46: text = MK_BLACK MK_BOLD "------ ------ SIENET (swapped byte) Header ------ ------"; break;
    case 58: text = MK_BLACK MK_BOLD "------ ------ SPI Header ------ ------"; break;
    case 60: text = MK_BLACK MK_BOLD "------ ------ SPI Header (Compressed) ------ ------"; break;
    case 63: text = MK_BLACK MK_BOLD "------ ------ Elscint \x22Lossless Rice\x22 FILE Header ------ ------"; break;
    case 73: text = MK_BLACK MK_BOLD "------ ------ Philips \x22PMSCT\x22 FILE Header ------ ------"; break;
    default: text = MK_BLACK MK_BOLD "------ ------ DICOM Header ------ ------"; break;
  }
  Error_Fct(owner, Dump_Kind, "%s", text);
}

void Stage(HWND owner, const char* title) {
  if (Trace_Mode < 3) return;
  static const char kDashes[] =
      "-------------------------------------------------------------------------------";
  Error_Fct(owner, KIND_TRACE1, "\n\n\n");
  Error_Fct(owner, KIND_TRACE1, "%s", kDashes);
  Error_Fct(owner, KIND_TRACE1, "%s", title);
  Error_Fct(owner, KIND_TRACE1, "%s", kDashes);
}


// Reads the elements of the data set into a flat list. Stops at the end of
// the input, at an element that cannot be read, or after SPI pixel groups.
DICOM_Attribute* Read_Elements(HWND owner, Image_Header* ima, Image_Header_List list, Data_Set_Input& in) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute* flat = nullptr;
  DICOM_Private_Creators creators;
  const int64_t file_size = in.size;
  int64_t flipped = 0;
  uint8_t flipped_mode = 0;
  bool fragments = false;
  bool spi = false;
  NEMA_Handle h = in.handle();
  const void* input = in.bytes;
  in.pos = (int32_t)ima->data_set_offset;

  for (;;) {
    DICOM_Attribute el;
    memset(&el, 0, sizeof el);
    el.pos = in.pos;
    if ((int64_t)el.pos + 4 > file_size) {
      Error_Fct(owner, KIND_TRACE3, "--> ****** end of file ******");
      break;
    }
    // An element's header and a value short enough to be read here.
    if (!in.Fill(el.pos, kElementWindow)) {
      Conv_Report_Read_Failure(owner, kSource, __LINE__, in.name, el.pos, file_size, errno);
      break;
    }
    const bool in_flip = flipped < 0 || (flipped > 0 && el.pos < flipped);
    el.mode = in_flip ? flipped_mode : ima->NEMA_transfert;
    el.flags = in_flip ? 0x11 : TAG_FROM_DICOM;
    uint16_t VR = 0;
    int ok = ima->format == 29
                 ? NEMA_Get_Data_Element_Fuji(owner, 2, h, input, el.mode, &el.group, &el.element, &VR, &el.length,
                                              file_size)
                 : NEMA_Get_Data_Element(owner, 2, h, input, el.mode, &el.group, &el.element, &VR, &el.length,
                                         file_size);
    if (!ok) {
      Error_Fct(owner, KIND_TRACE3, "--> ****** NEMA_Get_Data_Element()==0 ******");
      if (ima->format == 29) {
        // Going on from where the reader stopped; a reader that consumed
        // nothing would loop for ever.
        if (in.pos <= el.pos) break;
      } else if (el.group == 0xFEFF && el.element == 0x00E0) {
        el.flags |= TAG_SYNTAX_ERROR;
        flipped_mode = el.mode ^ NEMA_BIG_ENDIAN;
        in.pos = el.pos;
        if (NEMA_Get_Data_Element(owner, 2, h, input, flipped_mode, &el.group, &el.element, &VR, &el.length,
                                  file_size)) {
          el.mode = flipped_mode;
          flipped = el.length == -1 ? -1 : (int64_t)el.pos + 8 + el.length;
          Error_Fct(owner, Warning_Kind,
                    MK_WARNING "Sequence with flipped endian tags! " MK_BLUE "%d" MK_BLACK " bytes at pos=" MK_BLUE
                               "%d",
                    el.length, el.pos);
        } else {
          Error_Fct(owner, Warning_Kind, MK_WARNING "Invalid tag at pos=" MK_BLUE " 0x%08X", (unsigned)el.pos);
          break;
        }
      } else {
        Error_Fct(owner, Warning_Kind, MK_WARNING "Invalid tag at pos=" MK_BLUE " 0x%08X", (unsigned)el.pos);
        break;
      }
    }
    el.VR = VR;
    if (el.group == 0xFFFF && el.element == 0xFFFF) el.flags |= TAG_INVALID;
    if (flipped < 0) {
      const uint16_t v = el.VR;
      if (v == VR_SQ && el.length == -1) --flipped;
      if (el.group == 0xFFFE && el.element == 0xE0DD) ++flipped;
    } else if (flipped > 0 && in.pos >= flipped) {
      flipped = 0;
    }
    Error_Fct(owner, KIND_TRACE5, "(%04x,%04x) VR:%c%c length:%d pos:%d of %d", el.group, el.element,
              el.VR ? el.VR >> 8 : '0', el.VR ? el.VR & 0xFF : '0', el.length, el.pos, (int)file_size);
    el.offset = in.pos;

    if (!(el.group == 0 && el.element == 0) && el.length == 0 && el.offset > file_size) {
      Error_Fct(owner, KIND_TRACE3, "--> ****** end of file ******");
      break;
    }
    if (el.group == 0 && el.element == 0 && el.VR == 0 && el.length == 0) {
      Error_Fct(owner, KIND_TRACE3, "--> ****** NULL element ******");
      if (ima->format != 28 && file_size - el.pos > 132 && memcmp(in.bytes + el.pos + 128, "DICM", 4) == 0) {
        ima->next_data_set_offset = (uint32_t)(el.pos + 132);
        Error_Fct(owner, Warning_Kind, MK_WARNING "Multiple \x22part 10\x22 images in one file");
      }
      break;
    }
    NEMA_Element_Cut(owner, &el, file_size);

    el.entry = NEMA_db_Get(el.group, el.element);
    if (!el.entry && ima->format == 58 && el.group == 0x1000) {
      el.flags |= TAG_PRIVATE;
    } else if (!el.entry && (ima->format == 22 || ima->format == 23 || ima->format == 58) && el.group >= 0x7F00 &&
               el.group <= 0x7FDF) {
      el.flags |= TAG_PRIVATE;
      spi = true;
    } else {
      NEMA_Element_Complete(owner, &el, creators, false);
      // A private element of unknown VR is read as implicit.
      if (!el.entry && (el.group & 1) && el.VR == VR_UN) {
        el.VR = 0;
        el.flags |= TAG_NO_VR;
      }
    }

    if (spi && el.group < 0x7F00) {
      const int64_t r = file_size - el.pos;
      if (r > 1024)
        Error_Fct(owner, Warning_Kind, MK_WARNING "skipping last " MK_BLUE "%-d Kb", (int)(r / 1024));
      else
        Error_Fct(owner, Warning_Kind, MK_WARNING "skipping last " MK_BLUE "%-d bytes", (int)r);
      free(el.description);
      break;
    }

    bool read_value = NEMA_Element_Has_Value(&el, &fragments);
    bool stop = false;
    if (read_value && el.group == 0x7FE1 && el.length > 8 && (el.flags & TAG_NO_VR)) {
      if (el.offset + 4 > file_size) {
        Error_Fct(owner, KIND_TRACE5, "NEMA_Read_Header() --> failed to read 2 bytes");
        stop = true;
      } else if (NEMA_Get_UShort(el.mode, in.bytes + el.offset) == 0xFFFE &&
                 NEMA_Get_UShort(el.mode, in.bytes + el.offset + 2) == 0xE000) {
        el.VR = VR_SQ;
        read_value = false;
      }
    }
    if (!stop && read_value) {
      if (el.length > 1024) {
        stop = !NEMA_Skip(owner, 2, h, input, el.length);
      } else {
        el.data = NEMA_Read_Buffer(owner, 2, h, input, el.mode, el.length);
        stop = el.data == nullptr;
        el.mode &= (uint8_t)~NEMA_SWAP_PAIRS;
      }
      if (!stop && el.group == 0x0905 && el.element == 0x1030 && el.data && el.length > 0) {
        const uint8_t last = el.data[el.length - 1];
        if (last < 0x20 || last > 0x7E) {
          el.length -= 1;
          in.pos = el.offset + el.length;
        }
      }
    }
    if (stop) {
      free(el.data);
      free(el.description);
      break;
    }
    // The list takes the element's value and description over, except where
    // a parser still reads the element below.
    const bool syntax = el.group == 0x0002 && el.element == 0x0010;
    const bool class_or_modality =
        el.group == 0x0008 && (el.element == 0x0016 || el.element == 0x0060 || el.element == 0x0070);
    DICOM_Attribute* added = syntax || class_or_modality ? DICOM_Attribute_Insert(owner, &root, &flat, &el, 0)
                                                         : DICOM_Attribute_Insert_Taking(owner, &root, &flat, &el, 0);
    if (added) creators.Note(added);

    bool failed = false;
    if (syntax)
      failed = NEMA_Parse_0002(owner, &root, &el, list) == nullptr;
    else if (class_or_modality)
      failed = NEMA_Parse_0008(owner, &root, &el, list) == nullptr;
    free(el.data);
    free(el.description);
    if (failed) break;
  }
  return flat;
}

void List_Tree(HWND owner, DICOM_Attribute* tree) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Stool(owner, &root, tree, KIND_TRACE1);
}

// The samples of a DICOM data set are as it states them when its transfer
// syntax names their byte order (or the decoder of their coding gives it) and
// Pixel Representation their sign: the image read then keeps them whatever
// range they show. Without either, and for the vendor formats that private
// elements made of a record, the byte-order and sign repair stays open.
void Samples_Stated(HWND owner, Image_Header* ima, Image_Header_List list, int first) {
  bool stated = (ima->flags & IMA_SAMPLES_STATED) != 0;
  if (stated) {
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    const DICOM_Attribute* sign = DICOM_Attribute_Get(owner, &root, ima->attribute_list, 0x0028, 0x0103, 0);
    stated = sign && sign->length > 0;
  }
  for (int k = first; list[k]; ++k) {
    Image_Header* r = list[k];
    const bool dicom = r->format == FORMAT_DICOM || r->format == FORMAT_DICOM_FILE ||
                       r->format == FORMAT_PAPYRUS_30 || r->format == FORMAT_PAPYRUS_31;
    if (stated && dicom)
      r->flags |= IMA_BYTE_ORDER_KNOWN | IMA_SAMPLES_STATED;
    else
      r->flags &= ~(uint32_t)IMA_SAMPLES_STATED;
  }
}

// Records of the DICOM formats whose pixel-data element was never reached
// (the data set breaks off before it, or has none) are said to take their
// pixels through the element's frame table, which they do not have: their
// image read refuses them with a message, where a plain read would take the
// file's first bytes for the image. Their header stays readable.
void Mark_Records_Without_Pixels(Image_Header_List list) {
  for (int k = 0; list[k]; ++k) {
    Image_Header* r = list[k];
    const bool dicom = r->format == FORMAT_NEMA_1 || r->format == FORMAT_NEMA_2 || r->format == FORMAT_DICOM ||
                       r->format == FORMAT_NEMA_COMPRESSED || r->format == FORMAT_DICOM_FILE;
    if (dicom && r->g2.compression == 0 && r->ima_offset == 0 && !r->g2.storage) r->g2.compression = 0x80;
  }
}

// Data sets that start after a vendor header: the pixels are the last bytes
// of the file, when the pixel element has a defined length.
void Data_Offset_Rule(HWND owner, Image_Header* ima) {
  if (ima->data_set_offset < 257 || ima->data_set_offset > 2047) return;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute* pixels = DICOM_Attribute_Get(owner, &root, ima->attribute_list, 0x7FE0, 0x0010, 0);
  if (!pixels || pixels->length < 0) return;
  ima->g2.compression = 0;
  const int64_t p = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;
  const int64_t b = (int64_t)ima->z * ima->t * ima->y * ima->x * p * (ima->g2.pix_store / 8);
  const int64_t size = ima->file_size;
  if (size - b < ima->ima_offset || b > size) {
    Error_Fct(owner, Warning_Kind,
              MK_WARNING "File is incomplete (" MK_BLUE "%d" MK_BLACK "/vs/" MK_BLUE "%d" MK_BLACK " bytes)",
              ima->file_size, (int)(ima->ima_offset + b));
    return;
  }
  if (ima->ima_offset != 0)
    Error_Fct(owner, Warning_Kind,
              MK_WARNING "Adjusting image offset (" MK_BLUE "%d" MK_BLACK "/vs/" MK_BLUE "%d" MK_BLACK ")",
              (int)(size - b), ima->ima_offset);
  else
    Error_Fct(owner, Warning_Kind, MK_WARNING "Fixing image offset at " MK_BLUE "%d" MK_BLACK, (int)(size - b));
  ima->ima_offset = (int32_t)(size - b);
}

void Register_Parsers(HWND owner, Image_Header* ima) {
  DICOM_Attribute_Parse_Add_Group(0x0002, NEMA_Parse_0002);
  DICOM_Attribute_Parse_Add_Group(0x0008, NEMA_Parse_0008);
  DICOM_Attribute_Parse_Add_Group(0x0010, NEMA_Parse_0010);
  DICOM_Attribute_Parse_Add_Group(0x0018, NEMA_Parse_0018);
  DICOM_Attribute_Parse_Add_Group(0x0020, NEMA_Parse_0020);
  DICOM_Attribute_Parse_Add_Group(0x0028, NEMA_Parse_0028);
  DICOM_Attribute_Parse_Add_Group(0x0054, NEMA_Parse_0054);
  DICOM_Attribute_Parse_Add_Group(0x5200, NEMA_Parse_5200);
  DICOM_Attribute_Parse_Add_Group(0x7FE0, NEMA_Parse_7FE0);
  DICOM_Attribute_Parse_Add_Private("ALOKA:1.2.392.200039.105.2", Private_Parse_ALOKA_1_2_392_200039_105_2);
  DICOM_Attribute_Parse_Add_Private("AMICAS0", Private_Parse_AMICAS0);
  DICOM_Attribute_Parse_Add_Private("ELSCINT1", Private_Parse_ELSCINT1);
  DICOM_Attribute_Parse_Add_Private("Fischer Imaging", Private_Parse_FISCHER);
  NEMA_Register_SPI(owner, ima->attribute_list);
  DICOM_Attribute_Parse_Add_Private("PAPYRUS 3.0", Private_Parse_PAPYRUS_3);
  DICOM_Attribute_Parse_Add_Private("PHILIPS MR", Private_Parse_PHILIPS_MR);
  DICOM_Attribute_Parse_Add_Private("TOSHIBA_MEC_CT_1.0", Private_Parse_TOSHIBA_MEC_CT);
  DICOM_Attribute_Parse_Add_Private("TOSHIBA_MEC_1.0", Private_Parse_TOSHIBA_MEC_1);
  DICOM_Attribute_Parse_Add_Private("SCANCO calibration", Private_Parse_SCANCO_calibration);
  DICOM_Attribute_Parse_Add_Private("SCANCO statistic", Private_Parse_SCANCO_statistic);
  DICOM_Attribute_Parse_Add_Private("SIEMENS MED SMS USG", Private_Parse_SIEMENS_MED_SMS_USG);
  DICOM_Attribute_Parse_Add_Private("SIEMENS MED", Private_Parse_SIEMENS_MED);
  DICOM_Attribute_Parse_Add_Private("SIEMENS CM VA0", Private_Parse_SIEMENS_CM_VA0);
  DICOM_Attribute_Parse_Add_Private("SIEMENS CSA NON-IMAGE", Private_Parse_SIEMENS_CSA_N_IMA);
  DICOM_Attribute_Parse_Add_Private("SIEMENS CSA HEADER", Private_Parse_SIEMENS_CSA_HEADER);
  DICOM_Attribute_Parse_Add_Private("SIEMENS SMS-AX", Private_Parse_SIEMENS_SMS_AX);
  DICOM_Attribute_Parse_Add_Private("SIENET", Private_Parse_SIENET);
  DICOM_Attribute_Parse_Add_Private("Philips MR Imaging DD 001", Private_Parse_Philips_MR_Imaging_DD_001);
  DICOM_Attribute_Parse_Add_Private("Philips MR Imaging DD 005", Private_Parse_Philips_MR_Imaging_DD_005);
  DICOM_Attribute_Parse_Add_Private("Philips3D", Private_Parse_Philips3D);
  NEMA_Private_US_Register();
  (void)owner;
  (void)ima;
}

}  // namespace

Image_Header_List NEMA_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in NEMA_Read_Header()");
  if (!list || !list[0]) return nullptr;
  int last = 0;
  while (list[last + 1]) ++last;
  Image_Header* ima = list[last];

  Data_Set_Input in;
  if (!Open_Input(owner, ima, in)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  auto fail = [&]() -> Image_Header_List {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  };

  if (ima->data_set_offset == 0) {
    const bool part10 = ima->format == 25 || ima->format == 101 || ima->format == 102;
    in.Fill(0, part10 ? 264 : kProbeWindow);
    if (part10) {
      if (in.size >= 132 && memcmp(in.bytes + 128, "DICM", 4) == 0)
        ima->data_set_offset = 132;
      else if (in.size >= 260 && memcmp(in.bytes + 256, "DICM", 4) == 0)
        ima->data_set_offset = 260;
      else
        return fail();
      ima->flags |= IMA_BYTE_ORDER_KNOWN;
      ima->NEMA_transfert = 8;
      ima->g2.pix_swap = 0;
    } else if (ima->format == 45 || ima->format == 46) {
      Error_Fct(owner, Warning_Kind,
                MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " You have a SIENET Swapped Image: Please contact Brantholme");
      return fail();
    } else {
      int32_t offset = 0;
      uint8_t mode = 0;
      // Probe over the bytes in memory through a stream position of our own.
      int ring = Stream_Position_Take();
      Stream_Position_Ring[ring] = 0;
      if (!NEMA_Get_Offset(owner, INPUT_STREAM, ring, (const char*)in.bytes, in.size, &offset, &mode)) return fail();
      ima->data_set_offset = (uint32_t)offset;
      ima->NEMA_transfert = mode;
    }
  }
  if ((int64_t)ima->data_set_offset > in.size) return fail();
  ima->g2.pix_swap = ima->NEMA_transfert & 1;
  Banner(owner, ima);

  NEMA_Input_Type = ima->input_type;
  NEMA_Input = ima->input;
  NEMA_Input_Size = ima->file_size;
  Stage(owner, "-----                       Reading DICOM File                           ----- ");
  Error_Fct(owner, KIND_TRACE4, "---------- Reading DICOM tags -------------");

  DICOM_Attribute* flat = Read_Elements(owner, ima, list, in);
  if (Trace_Mode >= 4) List_Tree(owner, flat);

  Stage(owner, "-----                        Creating Seq. Structure                         ----- ");
  // The tree takes the flat list's values and blocks over as it grows.
  DICOM_Attribute* tree = DICOM_Attribute_Format_Consuming(owner, &flat);
  DICOM_Sequence_Root root;
  if (!tree) {
    Error_Fct(owner, KIND_TRACE1, "Failed in DICOM_Attribute_Format()");
    return fail();
  }
  ima->attribute_list = tree;
  // Values left in the input load from this input later, whatever is read since.
  NEMA_Value_Source_Bind(tree, ima->input_type == INPUT_FILE ? NEMA_INPUT_FILE : NEMA_INPUT_MEMORY, ima->input,
                         ima->file_size);
  if (Trace_Mode >= 4) List_Tree(owner, tree);

  Stage(owner, "-----                        Checking DICOM Tags                         ----- ");
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Cleanup(owner, &root, ima->attribute_list);

  if (Trace_Mode >= 4) List_Tree(owner, ima->attribute_list);

  Stage(owner, "-----           Complementing the info for Private DICOM tags            ----- ");
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Complement(owner, &root, ima->attribute_list);
  if (Trace_Mode >= 4) List_Tree(owner, ima->attribute_list);

  Stage(owner, "-----                         Analysing DICOM tags                       ----- ");
  Register_Parsers(owner, ima);
  DICOM_Attribute_Sequence_Reset(owner, &root);
  NEMA_Parse_List = list;
  Image_Header_List result = DICOM_Attribute_Parse(owner, &root, ima->attribute_list, list);
  DICOM_Attribute_Parse_Free();
  if (!result) {
    // The list a parser last held (it may have grown the list) goes.
    NEMA_Private_US_After_Walk(owner, NEMA_Parse_List, false);
    Vald_Image_Header_Free_List(owner, NEMA_Parse_List);
    NEMA_Parse_List = nullptr;
    return nullptr;
  }
  NEMA_Parse_List = nullptr;
  // The ultrasound movie records are completed once every parser ran.
  list = NEMA_Private_US_After_Walk(owner, result, true);
  if (!NEMA_Org_Vect_Complete(owner, list)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  Samples_Stated(owner, ima, list, last);

  Stage(owner, "-----                         Read IOD definition                       ----- ");
  {
    const Image_Header* first = list[0];
    const char* module = DICOM_Module_Get_Name(owner, first->modality, (int)first->z * first->t);
    ima->module_list = module ? DICOM_Module_Read(owner, module) : nullptr;
    if (ima->module_list) {
      DICOM_Attribute_Sequence_Reset(owner, &root);
      DICOM_Attribute_Complement_Module(owner, &root, ima->module_list, ima->attribute_list);
    }
  }

  if (Dump_Kind != 0) {
    int n = 0;
    while (list[n]) ++n;
    for (int k = 0; k < n; ++k) {
      if (n > 1) Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ Frame[%d] ------ ------", k);
      DICOM_Attribute_Sequence_Reset(owner, &root);
      DICOM_Attribute_Stool(owner, &root, list[k]->attribute_list, Dump_Kind);
      Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ ------ ------ ------");
    }
  }

  Stage(owner, "-----                         Deleting DICOM tags                        ----- ");
  Image_Attributes_Remove_Shared(owner, list, REMOVE_GROUP_LENGTH | REMOVE_ITEMS);
  for (int k = 0; list[k]; ++k) {
    if (!Image_Attributes_Frame_Shared(list[k]))
      DICOM_Attribute_Remove(owner, &list[k]->attribute_list, REMOVE_GROUP_LENGTH | REMOVE_ITEMS);
    if (Trace_Mode >= 4) List_Tree(owner, list[k]->attribute_list);
  }
  if (Trace_Mode >= 3)
    for (int k = 0; k < 3; ++k)
      Error_Fct(owner, KIND_TRACE1, "-------------------------------------------------------------------------------");
  Data_Offset_Rule(owner, list[0]);
  Mark_Records_Without_Pixels(list);
  // The image read goes on from the same open file, and finds the pixel
  // element's header among the bytes just read.
  if (ima->input_type == INPUT_FILE && in.name)
    Conv_Release_File_View_Keeping(&in.file, in.name, ima->ima_offset);
  return list;
}
