/*
 * Conv_State_Reset clears every hook pointer to null and sets the trace path, the reader flags,
 * the multiframe counters, the memory-stream input and each reader's once-only warning mark to
 * fixed values. It also resets the private ultrasound state through NEMA_Private_US_Reset, so that
 * a later conversion starts from the same globals whatever an earlier one left behind.
 */
#include "convert/core/program_state.h"

#include "convert/codecs/nema_photometric.h"
#include "convert/core/header_read.h"
#include "convert/core/hooks.h"
#include "convert/core/image_header.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/readers/adac/stratec.h"
#include "convert/readers/elscint/elscint_esteen.h"
#include "convert/readers/fonar/fonar.h"
#include "convert/readers/toshiba/toshiba.h"
#include "convert/readers/toshiba_vf/toshiba_vf.h"
#include "convert/readers/xa/xa.h"
#include "dicom/dicom_complete.h"
#include "dicom/nema_input.h"
#include "util/message.h"

void Conv_State_Reset() {
  Get_File_Hook = nullptr;
  Free_File_Hook = nullptr;
  Progress_Callback = nullptr;
  Image_Count_Hook = nullptr;
  Image_Added_Hook = nullptr;
  Pre_Image_Hook = nullptr;
  Copy_Header_Hook = nullptr;
  Free_Header_Hook = nullptr;
  Post_Header_Hook = nullptr;
  Post_Image_Hook = nullptr;

  Input_Trace_Path[0] = '\0';
  Header_First_Done = 0;
  Format_Warning_Done = 0;
  // Table_Position_Sign and Multiframe_Acquisition_Counter start at 1; the other flags and
  // counters start at 0.
  Table_Position_Sign = 1;
  Dump_Kind = 0;
  Keep_Palette_Index = 0;
  Keep_Private_Tags = 0;

  Multiframe_Image_Counter = 0;
  Multiframe_Acquisition_Counter = 1;
  NEMA_Input_Type = 0;
  NEMA_Input = nullptr;
  NEMA_Input_Size = 0;

  // Each *_Multipart_Done mark goes back to 0; Reader_Multipart_Warning writes its warning only
  // while the mark it is given is 0.
  Esteen_Warnings_On = 0;
  Esteen_Multipart_Done = 0;
  Toshiba_NM_Multipart_Done = 0;
  Toshiba_PD_Multipart_Done = 0;
  Camtronics_Multipart_Done = 0;
  Optimed_Multipart_Done = 0;
  Fonar_Multipart_Done = 0;
  Dichte_pQCT_Multipart_Done = 0;
  Toshiba_VF.stream_warned = 0;
  NEMA_Private_US_Reset();
}
