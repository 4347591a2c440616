// Dump tables of the Signa generation-5 and 5B header blocks.
#include "convert/readers/ge/signa5_dump.h"

namespace ge_dump {

namespace {

// Three rotation names, covering the same 0 to 2 range that Decode_Image_CT copies into the
// header.
constexpr const char* kRotations[] = {"?", "Clockwise", "Conter Clockwise"};
// Names for the CT compute type at offset 322, with a placeholder in position 0.
constexpr const char* kComputeTypes[] = {"?", "Axial", "calcheck", "scout", "ppscan", "view svs channels"};
constexpr const char* kProcessing[] = {"?", "Raw", "oOffset Corrected", "Normalized"};
// This table and the next three hold an empty string in position 0 and names from position 1 on.
// They serve the focal spot, rotor speed and trigger entries at 482 to 502.
constexpr const char* kFocalSizes[] = {"", "small", "large"};
constexpr const char* kFocalPositions[] = {"", "left", "center", "right"};
constexpr const char* kRotorSpeeds[] = {"", "Off", "Low", "Medium", "High"};
constexpr const char* kTriggerModes[] = {"", "Normal", "Xrayoff", "TXXT", "XXTT"};
// Two entries, shared by the integrity flag in both the CT and MR image tables.
constexpr const char* kIntegrity[] = {"GE Image", "Imported Image"};
// Eight names for the imaging mode at 298, with a placeholder in position 0.
constexpr const char* kImagingModes[] = {"?",           "Two D",       "Three D Volume", "Three D Fourier",
                                         "CineAngiography", "Spectroscopy", "Fluoroscopy", "Research IMode"};
// Pulse sequences whose names the format's documents give; the others show
// their number.
constexpr const char* kPulseSequences[] = {"SE",    "IR",    "RM",    "RMGE",  "GRE",   "MPGR",  nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, "SPECSTEAM", "SPECPRESS"};
// Names for the pulse sequence mode at 306, empty in position 0.
constexpr const char* kPulseModes[] = {"", "Product", "Research Mode", "Research Mode GE"};
constexpr const char* kCoilTypes[] = {"?", "Head", "Body", "Surface"};
constexpr const char* kSat[] = {"None", "Fat", "Water"};
// Twelve labels for the SAT selection field at 552 in the MR table.
constexpr const char* kSatBitmap[] = {"S", "I", "R", "L", "A", "P", "ES", "EI", "ER", "EL", "EA", "EP"};
// Names sit in positions 0, 1, 2, 4, 7 and 8. The empty strings only fill positions 3, 5 and 6.
constexpr const char* kFlowAxes[] = {"FLAX", "FLAXSI", "FLAXAP", "", "FLAXRL", "", "", "FLAXALL", "FLAXSLC"};
constexpr const char* kPrescans[] = {"None", "AF", "AS", "M", "AFM", "ASM"};
// Five image type names with no placeholder, so position 0 is a real name.
constexpr const char* kImageTypes[] = {"Magnitude", "Phase", "Imaginary", "Real", "Spectro"};
// Fourteen entries: Off, then On 1 through On 13.
constexpr const char* kVasCollapse[] = {"Off",  "On 1",  "On 2",  "On 3",  "On 4",  "On 5",  "On 6",
                                        "On 7", "On 8",  "On 9",  "On 10", "On 11", "On 12", "On 13"};
constexpr const char* kProjections[] = {"None", "Prototype", "Min Pixel", "Max Pixel"};
constexpr const char* kFractionalEchoes[] = {"Off", "Fractional", "Effective", "Fract. Effective"};
constexpr const char* kPrepPulses[] = {"None", "IR", "DE"};
// This and the vascular-mode table serve the last two MR entries, at 742 and 744.
constexpr const char* kFrequencyDirections[] = {"Unknown", "Row", "Column"};
constexpr const char* kVascularModes[] = {"None", "TOF", "PC"};

}  // namespace

// Each entry gives a byte offset in the block, a value kind, a label, a printf format for plain
// kinds and, for coded kinds, a name table. There is only one suite table, and
// GE_SIGNA_5_Header_Suite prints it for both generations.
const Field kSuite5[] = {
    {0, TEXT, "Suite ID", "%-4.4s"},
    {6, INT8, "Disk ID", "%d"},
    {7, TEXT, "Product ID", "%-13.13s"},
    {20, TEXT, "Advantage Version (cre)", "%-2.2s"},
    {22, TEXT, "Advantage Version (cur)", "%-2.2s"},
};
// Counts derived with sizeof follow the table when entries are added or removed.
const size_t kSuite5Count = sizeof kSuite5 / sizeof kSuite5[0];

// Exam fields shared by both generations, with D set to 0 for 5 and 2 for 5B. Offsets up to the
// hospital stay put, and tube and DAS type move by D. Patient ID through exam format move by 2D,
// and the creator and last-change fields by 5D. With D = 2, the patient ID lands on 88 and the
// last change on 338, matching kExam5B's patient_id in signa5_blocks.cpp.
#define GE_EXAM_FIELDS(D)                                                                             \
  {0, TEXT, "Suite ID", "%-4.4s"}, {6, INT8, "Disk ID", "%d"}, {8, INT16, "Exam number", "%hu"},        \
      {10, TEXT, "Hospital", "%-33.33s"}, {66 + D, CODE16, "Tube Type", nullptr, kTubeType},           \
      {68 + D, CODE16, "DAS Type", nullptr, kDasType}, {84 + 2 * D, TEXT, "Patient ID", "%-13.13s"},   \
      {97 + 2 * D, TEXT, "Patient Name", "%-25.25s"}, {122 + 2 * D, AGE, "Patient age", nullptr, kAgeUnit}, \
      {126 + 2 * D, CODE16, "Patient sex", nullptr, kSex}, {128 + 2 * D, FLOAT, "Patient weight", "%.2f"},  \
      {132 + 2 * D, CODE16, "Trauma Flag", nullptr, kOffOn},                                            \
      {134 + 2 * D, TEXT_BLOCK, "Patient History", "          %-61.61s"},                               \
      {195 + 2 * D, TEXT, "Requisition Number", "%-13.13s"}, {208 + 2 * D, DATE, "Exam date", nullptr}, \
      {212 + 2 * D, TEXT, "Referring Physician", "%-33.33s"},                                           \
      {245 + 2 * D, TEXT, "Diagnostic/Radiologist", "%-33.33s"}, {278 + 2 * D, TEXT, "Operator", "%-4.4s"}, \
      {282 + 2 * D, TEXT, "Exam Description", "%-23.23s"}, {305 + 2 * D, TEXT, "Exam Type", "%-3.3s"},   \
      {308 + 2 * D, CODE16, "Exam Format", nullptr, kExamFormat},                                       \
      {318 + 5 * D, TEXT, "Creator Suite and Host", "%-9.9s"}, {328 + 5 * D, DATE, "Last Change", nullptr}

// Generation 5 adds the Advantage versions at 352 and 354 and the patient status at 436.
const Field kExam5[] = {GE_EXAM_FIELDS(0),
                        {352, TEXT, "Advantage Version (cre)", "%-2.2s"},
                        {354, TEXT, "Advantage Version (cur)", "%-2.2s"},
                        {436, CODE16, "Patient Status", nullptr, kPatientStatus}};
const size_t kExam5Count = sizeof kExam5 / sizeof kExam5[0];
// 5B has its Advantage versions 12 bytes later, at 364 and 366, and no patient status entry.
const Field kExam5B[] = {GE_EXAM_FIELDS(2),
                         {364, TEXT, "Advantage Version (cre)", "%-2.2s"},
                         {366, TEXT, "Advantage Version (cur)", "%-2.2s"}};
const size_t kExam5BCount = sizeof kExam5B / sizeof kExam5B[0];
#undef GE_EXAM_FIELDS

// CT detector fields and the MR magnet, by the exam type; `D` is 0 for
// generation 5 and 2 for 5B.
#define GE_DETECTOR_FIELDS(D)                                                                              \
  {44 + D, CODE16, "Detector Type", nullptr, kDetector}, {46 + D, INT32, "Number of cells in det", "%-d"}, \
      {50 + D, FLOAT, "Cell number at Theta", "%.2f"}, {54 + D, FLOAT, "Cell spacing", "%.2f"},            \
      {58 + D, FLOAT, "Distance source-detect.", "%.2f"}, {62 + D, FLOAT, "Distance source-iso", "%.2f"}
// With D = 2 every detector field moves 2 bytes, so the detector type goes from 44 to 46.
const Field kExamCT5[] = {GE_DETECTOR_FIELDS(0)};
const Field kExamCT5B[] = {GE_DETECTOR_FIELDS(2)};
#undef GE_DETECTOR_FIELDS
// Written as a literal rather than derived with sizeof, and used for both CT tables. It has to
// match the six entries GE_DETECTOR_FIELDS expands to.
const size_t kExamCTCount = 6;
// A single entry per generation. Decode_Exam prints it with a count of 1 and reads the field
// strength from the same offset, 80 or 82.
const Field kExamMR5[] = {{80, MAGNET, "Magnet Strength", nullptr}};
const Field kExamMR5B[] = {{82, MAGNET, "Magnet Strength", nullptr}};

// Only the anatomical reference and protocol move with D. Position and entry are listed as 32-bit
// codes at 76 and 80, while Decode_Serie reads 16 bits at 78 and 82.
#define GE_SERIE_FIELDS(D)                                                                                         \
  {0, TEXT, "Serie ID", "%-4.4s"}, {10, INT16, "Serie number", "%-d"}, {20, TEXT, "Serie descript", "%-30.30s"},   \
      {68, CODE16, "Serie Type", nullptr, kSerieType}, {50, TEXT, "Primary Receiver Suite", "%-9.9s"},             \
      {59, TEXT, "Archive Suite", "%-9.9s"}, {74, CODE16, "Scan Type", nullptr, kScanType},                        \
      {76, CODE32_LOW, "Patient Position", nullptr, kPosition}, {80, CODE32_LOW, "Patient Entry", nullptr, kEntry}, \
      {84 + D, TEXT, "Anatomical ref", "%-3.3s"}, {92 + D, TEXT, "Scan protocol", "%-25.25s"}
const Field kSerie5[] = {GE_SERIE_FIELDS(0)};
const Field kSerie5B[] = {GE_SERIE_FIELDS(2)};
#undef GE_SERIE_FIELDS
// Written out like kExamCTCount. It must equal the eleven entries of GE_SERIE_FIELDS and serves
// both series tables.
const size_t kSerieCount = 11;

// The common part of the image block; generation 5B stands 2 bytes on from
// the image date, 4 from the location letter and 6 from the corners.
#define GE_IMAGE_FIELDS(A, B, C)                                                                                    \
  {0, TEXT, "Image ID", "%-4.4s"}, {12, INT16, "Image number", "%-3d"}, {18 + A, DATE, "Image date", nullptr},      \
      {22 + A, FLOAT, "Duration of scan", "%-.2f (sec)"}, {26 + A, FLOAT, "Image thickness", "%-.2f (mm)"},        \
      {30 + A, INT16, "Image mat size x", "%-4d"}, {32 + A, INT16, "Image mat size y", "%-4d"},                    \
      {34 + A, FLOAT, "Display FOV X", "%-10.2f (mm)"}, {38 + A, FLOAT, "Display FOV Y (if different)", "%-10.2f (mm)"}, \
      {42 + A, FLOAT, "Image dim x", "%-10.2f (mm)"}, {46 + A, FLOAT, "Image dim y", "%-10.2f (mm)"},              \
      {50 + A, FLOAT, "Pixel size x", "%-10.5f (mm)"}, {54 + A, FLOAT, "Pixel size y", "%-10.5f (mm)"},            \
      {58 + A, TEXT, "Pixel Data ID", "%-14.14s"}, {72 + A, TEXT, "IV Contrast Agent", "%-17.17s"},                \
      {87 + A, TEXT, "Oral Contrast Agent", "%-17.17s"},                                                           \
      {106 + A, CODE16, "Image Contrast Mode", nullptr, kContrastMode},                                            \
      {108 + A, INT16, "Series from wich prescribed", "%-d"}, {110 + A, INT16, "Image from which prescribed", "%-d"}, \
      {112 + A, INT16, "Screen Format (8/16 bit)", "%-d (bits)"}, {114 + A, PLANE, "Plane Type", nullptr},         \
      {116 + A, FLOAT, "Spacing between scans", "%-.2f (mm?)"},                                                    \
      {122 + A, CODE16, "Scout Type (AP/Lateral)", nullptr, kScoutType},                                           \
      {124 + B, TEXT, "RAS letter of image location", "%-1.1s"}, {126 + B, FLOAT, "Image location", "%-.2f"},      \
      {130 + C, FLOAT, "Center R coord of plane image", "%8.2f"},                                                  \
      {134 + C, FLOAT, "Center A coord of plane image", "%8.2f"},                                                  \
      {138 + C, FLOAT, "Center S coord of plane image", "%8.2f"}, {142 + C, FLOAT, "Normal R coord", "%-.2f"},     \
      {146 + C, FLOAT, "Normal A coord", "%-.2f"}, {150 + C, FLOAT, "Normal S coord", "%-.2f"},                    \
      {154 + C, FLOAT, "R Coord of Top LH Corner", "%8.2f"}, {158 + C, FLOAT, "A Coord of Top LH Corner", "%8.2f"}, \
      {162 + C, FLOAT, "S Coord of Top LH Corner", "%8.2f"}, {166 + C, FLOAT, "R Coord of Top RH Corner", "%8.2f"}, \
      {170 + C, FLOAT, "A Coord of Top RH Corner", "%8.2f"}, {174 + C, FLOAT, "S Coord of Top RH Corner", "%8.2f"}, \
      {178 + C, FLOAT, "R Coord of Bottom RH Corner", "%8.2f"},                                                    \
      {182 + C, FLOAT, "A Coord of Bottom RH Corner", "%8.2f"},                                                    \
      {186 + C, FLOAT, "S Coord of Bottom RH Corner", "%8.2f"}, {190 + C, TEXT, "S Foreign Image Revision", "%-4.4s"}
// With A, B and C all 0, the offsets are those of kImage5. In 5B, with 2, 4 and 6, the image date
// lands on 20, the location on 130 and the top-left R coordinate on 160. These match kImage5B's
// date, location and top_left in signa5_blocks.cpp.
const Field kImage5[] = {GE_IMAGE_FIELDS(0, 0, 0)};
const Field kImage5B[] = {GE_IMAGE_FIELDS(2, 4, 6)};
#undef GE_IMAGE_FIELDS
// Taken from kImage5 and also used for kImage5B. Both expand the same macro, so they hold the same
// number of entries.
const size_t kImageCount = sizeof kImage5 / sizeof kImage5[0];

// Offsets run from 194 to 792. Decode_Image_CT reads only table height, the two generator
// settings, tilt, scan field of view at 332 and rotation direction at 498. The two generator
// entries share a label and differ only by the unit in their format.
const Field kImageCT5[] = {
    {194, FLOAT, "Scout start", "%-10.2f"},
    {198, FLOAT, "Scout end", "%-10.2f"},
    {202, FLOAT, "Table speed", "%-10.2f"},
    {206, FLOAT, "Table height", "%-10.2f"},
    {216, INT32, "Generator setting", "%-d (KVolt)"},
    {220, INT32, "Generator setting", "%-d (MAmp)"},
    {224, FLOAT, "Gantry Tilt", "%-.2f (deg)"},
    {228, INT32, "Azimuth", "%-d (deg)"},
    {240, FLOAT, "Trigger on Position", "%-.2f"},
    {244, FLOAT, "Degrees of rotation", "%-.2f"},
    {248, FLOAT, "X-Ray On Position", "%-.2f"},
    {252, FLOAT, "X-Ray Off Position", "%-.2f"},
    {256, INT32, "Number of Triggers", "%-d"},
    {260, INT16, "Total input views", "%-d"},
    {262, FLOAT, "Angle of first view", "%-.2f"},
    {266, FLOAT, "Trigger Frequency", "%-.2f"},
    {278, SCAN_MODE, "Scan Type", nullptr},
    {306, SFOV, "Axial Type", nullptr},
    {314, RECON, "Recon Algo", nullptr},
    {316, CODE16, "Peristaltic Flag", nullptr, kNoYes},
    {318, CODE16, "IterBone Flag", nullptr, kNoYes},
    {322, CODE16, "Compute Type", nullptr, Table(kComputeTypes)},
    {324, INT16, "Segment Number", "%-d"},
    {326, INT16, "Total number of Segment Req.", "%-d"},
    {328, FLOAT, "Inter scan delay", "%-.2f (secs)"},
    {332, FLOAT, "Scan field of view", "%-.2f (mm)"},
    {336, INT16, "Scan Number", "%-d"},
    {342, INT16, "Total Output Views", "%-d"},
    {344, INT16, "Number of Overranges", "%-d"},
    {374, FLOAT, "IBH Image scale factor", "%-.2f"},
    {378, INT16, "CT Water Number", "%-d"},
    {380, INT16, "CT Bone Number", "%-d"},
    {382, FLOAT, "BBH Coefficient 1", "%-.2f"},
    {386, FLOAT, "BBH Coefficient 2", "%-.2f"},
    {390, FLOAT, "BBH Coefficient 3", "%-.2f"},
    {394, INT16, "Number of BBH channels blend", "%-d"},
    {396, INT32, "Starting channel", "%-d"},
    {400, INT32, "Number of channels", "%-d"},
    {404, INT32, "Increment between Channels", "%-d"},
    {408, INT32, "Starting view", "%-d"},
    {412, INT32, "Number of views", "%-d"},
    {416, INT32, "Increment between views", "%-d"},
    {420, INT32, "Window Range", "%-d"},
    {424, FLOAT, "Min Scaling of image data", "%-.2f"},
    {428, FLOAT, "Max Scaling of image data", "%-.2f"},
    {432, CODE16, "Amount of processing to do", nullptr, Table(kProcessing)},
    {436, TEXT, "Source of the qcal vector", "%-13.13s"},
    {449, TEXT, "Source of the cal vector", "%-13.13s"},
    {482, CODE16, "Tube focal spot size", nullptr, Table(kFocalSizes)},
    {484, CODE16, "Tube focal spot position", nullptr, Table(kFocalPositions)},
    {498, CODE16, "Gantry Rotation Direction", nullptr, Table(kRotations)},
    {500, CODE16, "Tube Rotor Speed", nullptr, Table(kRotorSpeeds)},
    {502, CODE16, "TGGC Trigger Mode", nullptr, Table(kTriggerModes)},
    {508, FLOAT, "R/L coord for target recon", "%-.2f"},
    {512, FLOAT, "A/P coord for target recon", "%-.2f"},
    {612, INT16, "Window Value", "%-d"},
    {614, INT16, "Level Value", "%-d"},
    {616, INT32, "Interger Slop Field 1", "%-d"},
    {620, INT32, "Interger Slop Field 2", "%-d"},
    {624, INT32, "Interger Slop Field 3", "%-d"},
    {628, INT32, "Interger Slop Field 4", "%-d"},
    {632, INT32, "Interger Slop Field 5", "%-d"},
    {636, FLOAT, "Float Slop Field 1", "%-.2f"},
    {640, FLOAT, "Float Slop Field 2", "%-.2f"},
    {644, FLOAT, "Float Slop Field 3", "%-.2f"},
    {648, FLOAT, "Float Slop Field 4", "%-.2f"},
    {652, FLOAT, "Float Slop Field 5", "%-.2f"},
    {656, TEXT, "String Slop Field 1", "%-16.16s"},
    {672, TEXT, "String Slop Field 2", "%-16.16s"},
    {714, CODE16, "GE Image Integrity", nullptr, Table(kIntegrity)},
    {716, TEXT, "Scan Pitch Ration", "%-8.8s"},
    {788, FLOAT, "Start Scan To Xray On", "%-.2f"},
    {792, FLOAT, "Duration of Xray On", "%-.2f"},
};
const size_t kImageCT5Count = sizeof kImageCT5 / sizeof kImageCT5[0];

// TR, TI and TE are labelled in microseconds, and Decode_Image_MR divides them by 1000. It also
// reads the echo count at 210 and echo number at 212. The second echo time and everything after
// the echo number are printed only.
const Field kImageMR5[] = {
    {194, INT32, "Repetition time:  (TR)", "%-d (usec)"},
    {198, INT32, "Invertion time:   (TI)", "%-d (usec)"},
    {202, INT32, "Echo time:        (TE)", "%-d (usec)"},
    {206, INT32, "Second Echo time: (TE2)", "%-d (usec)"},
    {210, INT16, "number of echos", "%-d"},
    {212, INT16, "Echo number", "%-d"},
    {214, FLOAT, "Table Delta", "%-.2f"},
    {218, FLOAT, "Number of Excitations", "%-.2f"},
    {222, CODE16, "Continuous Slices Flag", nullptr, kNoYes},
    {224, INT16, "Cardiac Heart Rate", "%-d (bpm)"},
    {230, FLOAT, "Average SAR", "%-.2f"},
    {234, FLOAT, "Peak SAR", "%-.2f"},
    {238, INT16, "Monitor SAR Flag", "%-d"},
    {240, INT16, "Trigger win", "%-d (of R-R interval)"},
    {242, FLOAT, "Cardiac repetition time", "%-.2f"},
    {246, INT16, "Images per cardiac cycle", "%-d"},
    {248, TENTH16, "Actual Transmit Gain", "%-.2f (db)"},
    {250, TENTH16, "Actual Receive Gain Analog", "%-.2f (db)"},
    {252, TENTH16, "Actual Receive Gain Digital", "%-.2f (db)"},
    {254, INT16, "Flip Angle for GRASS scans", "%-d (deg)"},
    {256, INT32, "Min. Delay after Trigger", "%-d (usec)"},
    {260, INT16, "Total Cardiac Phase presc.", "%-d"},
    {262, INT16, "Swap Phase/Frequency Axis", "%-d"},
    {264, INT16, "Pause Interval", "%-d (slices)"},
    {266, FLOAT, "Pause Time", "%-.2f"},
    {270, INT32, "Oblique Plane", "%-d"},
    {274, INT32, "Slice Offsets on Freq. axis", "%-d"},
    {278, TENTH32, "Center Frequency", "%-.2f (Hz)"},
    {282, TENTH32, "Auto Center Frequency", "%-.2f (Hz)"},
    {286, TENTH16, "Auto Transmit Gain", "%-.2f (db)"},
    {288, INT16, "PreScan R1 - Analog", "%-d"},
    {290, INT16, "PreScan R1 - Digital", "%-d"},
    {298, CODE16, "Imaging Mode", nullptr, Table(kImagingModes)},
    {304, CODE16, "Pulse Sequence", nullptr, Table(kPulseSequences)},
    {306, CODE16, "Pulse Sequence Mode", nullptr, Table(kPulseModes)},
    {308, TEXT, "Pulse Sequence Name", "%-33.33s"},
    {345, TEXT, "PSD name from inside PSD", "%-13.13s"},
    {360, CODE16, "Coil Type", nullptr, Table(kCoilTypes)},
    {362, TEXT, "Coil Name", "%-17.17s"},
    {379, INT16, "Surface Coil Type", "%-d"},
    {381, INT16, "Extremity Coil Flag", "%-d"},
    {387, TIMES10, "Cal. Field Strenght", "%-d (uGauss)"},
    {391, CODE16, "SAT fat/water/none", nullptr, Table(kSat)},
    {393, FLOAT, "Variable Bandwidth", "%-.2f (Hz)"},
    {397, INT16, "Number of slices in group", "%-d"},
    {401, INT32, "Interimage/interloc delay", "%-d (uSec)"},
    {552, CODE16, "Bitmap of SAT selection", nullptr, Table(kSatBitmap)},
    {554, CODE16, "Surface Coil Intens. Corr.", nullptr, kOffOn},
    {556, INT16, "R side SAT pulse loc. (x)", "%-d"},
    {558, INT16, "L side SAT pulse loc. (x)", "%-d"},
    {560, INT16, "A side SAT pulse loc. (y)", "%-d"},
    {562, INT16, "P side SAT pulse loc. (y)", "%-d"},
    {564, INT16, "S side SAT pulse loc. (z)", "%-d"},
    {566, INT16, "I side SAT pulse loc. (z)", "%-d"},
    {568, INT16, "Thickness of X axis SAT pulse", "%-d"},
    {570, INT16, "Thickness of Y axis SAT pulse", "%-d"},
    {572, INT16, "Thickness of Z axis SAT pulse", "%-d"},
    {574, CODE16, "Phase contrast flow axis", nullptr, Table(kFlowAxes)},
    {576, INT16, "Phase contrast velocity", "%d"},
    {580, CODE16, "Auto/Manual Prescan flag", nullptr, Table(kPrescans)},
    {584, CODE16, "Image Type", nullptr, Table(kImageTypes)},
    {586, CODE16, "VAS collapse Image", nullptr, Table(kVasCollapse)},
    {596, CODE16, "Projection Algorithm", nullptr, Table(kProjections)},
    {598, TEXT, "Projection Algorithm Name", "%-13.13s"},
    {612, FLOAT, "X Axis Rotation", "%-.2f"},
    {616, FLOAT, "Y Axis Rotation", "%-.2f"},
    {620, FLOAT, "Z Axis Rotation", "%-.2f"},
    {624, INT32, "Lower Range of Pixels", "%-d"},
    {628, INT32, "Upper Range of Pixels", "%-d"},
    {640, INT16, "Echo Train Lnght", "%d"},
    {642, CODE16, "Fractional Echo", nullptr, Table(kFractionalEchoes)},
    {644, CODE16, "Preporatory Pulse Option", nullptr, Table(kPrepPulses)},
    {648, CODE16, "Variable Echo Flag", nullptr, kNoYes},
    {652, INT16, "Window Value", "%-d"},
    {654, INT16, "Level Value", "%-d"},
    {656, INT32, "Interger Slop Field 1", "%-d"},
    {660, INT32, "Interger Slop Field 2", "%-d"},
    {664, INT32, "Interger Slop Field 3", "%-d"},
    {668, INT32, "Interger Slop Field 4", "%-d"},
    {672, INT32, "Interger Slop Field 5", "%-d"},
    {676, FLOAT, "Float Slop Field 1", "%-.2f"},
    {680, FLOAT, "Float Slop Field 2", "%-.2f"},
    {684, FLOAT, "Float Slop Field 3", "%-.2f"},
    {688, FLOAT, "Float Slop Field 4", "%-.2f"},
    {692, FLOAT, "Float Slop Field 5", "%-.2f"},
    {696, TEXT, "String Slop Field 1", "%-16.16s"},
    {712, TEXT, "String Slop Field 2", "%-16.16s"},
    {736, CODE16, "GE Image Integrity", nullptr, Table(kIntegrity)},
    {738, INT32, "Number of Phases", "%-d"},
    {742, CODE16, "Frequency Direction", nullptr, Table(kFrequencyDirections)},
    {744, CODE16, "Vascular Mode", nullptr, Table(kVascularModes)},
};
const size_t kImageMR5Count = sizeof kImageMR5 / sizeof kImageMR5[0];

// Only the first eight CT fields exist for 5B. Scout start through table height sit 6 bytes on
// from generation 5, and the generator settings through azimuth 8 bytes on. Nothing past azimuth
// at 236 is listed, which matches kCT5B having no scan field of view or rotation.
const Field kImageCT5B[] = {
    {200, FLOAT, "Scout start", "%-10.2f"},         {204, FLOAT, "Scout end", "%-10.2f"},
    {208, FLOAT, "Table speed", "%-10.2f"},         {212, FLOAT, "Table height", "%-10.2f"},
    {224, INT32, "Generator setting", "%-d (KVolt)"}, {228, INT32, "Generator setting", "%-d (MAmp)"},
    {232, FLOAT, "Gantry Tilt", "%-.2f (deg)"},     {236, INT32, "Azimuth", "%-d (deg)"},
};
const size_t kImageCT5BCount = sizeof kImageCT5B / sizeof kImageCT5B[0];

// The first nine MR fields, each 6 bytes on from kImageMR5, ending with the continuous-slices flag
// at 228.
const Field kImageMR5B[] = {
    {200, INT32, "Repetition time:  (TR)", "%-d (usec)"},  {204, INT32, "Invertion time:   (TI)", "%-d (usec)"},
    {208, INT32, "Echo time:        (TE)", "%-d (usec)"},  {212, INT32, "Second Echo time: (TE2)", "%-d (usec)"},
    {216, INT16, "number of echos", "%-d"},                {218, INT16, "Echo number", "%-d"},
    {220, FLOAT, "Table Delta", "%-.2f"},                  {224, FLOAT, "Number of Excitations", "%-.2f"},
    {228, CODE16, "Continuous Slices Flag", nullptr, kNoYes},
};
const size_t kImageMR5BCount = sizeof kImageMR5B / sizeof kImageMR5B[0];

}  // namespace ge_dump
