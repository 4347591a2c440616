// Dump tables of the Signa generation-4 header blocks (packed: numbers at
// odd offsets).
#include "convert/readers/ge/signa4_dump.h"

namespace ge_dump {

// Each entry gives a byte offset, a dump kind, a label, a printf format and, for coded kinds, a
// code table. Numbers stand at odd offsets such as 7 because the block is packed.
const Field kSuite4[] = {
    {0, TEXT, "Suite ID", "%-4.4s"},
    {6, INT8, "Disk ID", "%d"},
    {7, TEXT, "Product ID", "%-13.13s"},
    {19, TEXT, "Advantage Version (cre)", "%-2.2s"},
    {21, TEXT, "Advantage Version (cur)", "%-2.2s"},
};
// Each count is derived from its array's size, so adding an entry needs no other change.
const size_t kSuite4Count = sizeof kSuite4 / sizeof kSuite4[0];

// Offsets 7, 9, 81, 93, 117, 121, 205, 237, 272 and 294 are also written as literals in
// GE_SIGNA_4_Header_Exam. Editing this table changes only the dump, so the two places must be kept
// aligned by hand.
const Field kExam4[] = {
    {0, TEXT, "Suite ID", "%-4.4s"},
    {7, INT16, "Exam number", "%hu"},
    {9, TEXT, "Hospital", "%-32.32s"},
    {81, TEXT, "Patient ID", "%-12.12s"},
    {93, TEXT, "Patient Name", "%-25.25s"},
    {117, AGE, "Patient age", nullptr, kAgeUnit},
    {121, CODE16, "Patient sex", nullptr, kSex},
    {123, INT32, "Patient weight", "%-d"},
    {127, CODE16, "Trauma Flag", nullptr, kOffOn},
    {129, TEXT_BLOCK, "Patient History", "           %-61.61s"},
    {201, DATE, "Exam date", nullptr},
    {205, TEXT, "Referring Physician", "%-32.32s"},
    {237, TEXT, "Diagnostic/Radiologist", "%-32.32s"},
    {269, TEXT, "Operator", "%-3.3s"},
    {272, TEXT, "Exam Description", "%-22.22s"},
    {294, TEXT, "Exam Type", "%-2.2s"},
    {296, CODE16, "Exam Format", nullptr, kExamFormat},
    {306, TEXT, "Creator Suite and Host", "%-7.7s"},
    {314, DATE, "Last Change", nullptr},
    {320, TEXT, "Memory allocated by", "%-13.13s"},
    {338, TEXT, "Advantage Version (cre)", "%-2.2s"},
    {340, TEXT, "Advantage Version (cur)", "%-2.2s"},
};
// Exported through signa4_dump.h, as are the other counts except the MR exam one.
const size_t kExam4Count = sizeof kExam4 / sizeof kExam4[0];

// Dumped only when the exam type at 294 marks a CT exam. None of these values are copied into the
// header.
const Field kExamCT4[] = {
    {41, CODE16, "Detector Type", nullptr, kDetector}, {43, INT32, "Number of cells in det", "%-d"},
    {47, FLOAT, "Cell number at Theta", "%.2f"},        {51, FLOAT, "Cell spacing", "%.2f"},
    {55, FLOAT, "Distance source-detect.", "%.2f"},     {59, FLOAT, "Distance source-iso", "%.2f"},
};
const size_t kExamCT4Count = sizeof kExamCT4 / sizeof kExamCT4[0];
// A single entry, dumped by passing the count 1 directly.
const Field kExamMR4[] = {{77, MAGNET, "Magnet Strength", nullptr}};

// Offsets 9, 15, 19, 70, 72, 76, 80 and 86 match the literals that GE_SIGNA_4_Header_Serie reads.
// The hosts at 48 and 56 and the type at 64 are dumped only.
const Field kSerie4[] = {
    {0, TEXT, "Serie ID", "%-4.4s"},
    {9, INT16, "Serie number", "%-d"},
    {15, DATE, "Serie date", nullptr},
    {19, TEXT, "Serie descript", "%-29.29s"},
    {48, TEXT, "Primary receiver host", "%-8.8s"},
    {56, TEXT, "Archive host", "%-8.8s"},
    {64, CODE16, "Serie Type", nullptr, kSerieType},
    {70, CODE16, "Scan Type", nullptr, kScanType},
    {72, CODE32_LOW, "Patient Position", nullptr, kPosition},
    {76, CODE32_LOW, "Patient Entry", nullptr, kEntry},
    {80, TEXT, "Anatomical ref", "%-3.3s"},
    {86, TEXT, "Scan protocol", "%-25.25s"},
};
// Passed with this table to Dump by the series decoder.
const size_t kSerie4Count = sizeof kSerie4 / sizeof kSerie4[0];

// Entries common to CT and MR images. The image decoder reads 11, 17, 21, 25, 29, 31, 49, 53, 69,
// 84, 103, 111, 113 and 119, and Set_Corners starts at 150. The nine corner floats span bytes 150
// to 185. The FLOAT_HEX formats carry two conversions, one for the value and one for its hex form.
const Field kImage4[] = {
    {0, TEXT, "Image ID", "%-4.4s"},
    {11, INT16, "Image number", "%-3d"},
    {17, DATE, "Image date", nullptr},
    {21, FLOAT, "Duration of scan", "%-.2f (sec)"},
    {25, FLOAT, "Image thickness", "%-10.2f"},
    {29, INT16, "Image mat size x", "%-4d"},
    {31, INT16, "Image mat size y", "%-4d"},
    {33, FLOAT, "FOV x (mm)", "%-10.2f"},
    {37, FLOAT, "FOV y (if different)", "%-10.2f"},
    {41, FLOAT, "Image dim x", "%-10.2f"},
    {45, FLOAT, "Image dim y", "%-10.2f"},
    {49, FLOAT_HEX, "Pixel size x", "%-10.5f (0x%08x)"},
    {53, FLOAT_HEX, "Pixel size y", "%-10.5f (0x%08x)"},
    {69, TEXT, "IV Contrast Agent", "%-17.17s"},
    {84, TEXT, "Oral Contrast Agent", "%-17.17s"},
    {103, CODE16, "Image Contrast Mode", nullptr, kContrastMode},
    {111, PLANE, "Plane Type", nullptr},
    {113, FLOAT, "Scan spacing (mm)", "%-10.2f"},
    {117, INT16, "Image compression", "%-4d"},
    {119, CODE16, "Scout Type", nullptr, kScoutType},
    {121, TEXT, "RAS image location", "%-1.1s"},
    {122, FLOAT, "Image location", "%-10.2f"},
    {126, FLOAT, "Center R coord of plane image", "%8.2f"},
    {130, FLOAT, "Center A coord of plane image", "%8.2f"},
    {134, FLOAT, "Center S coord of plane image", "%8.2f"},
    {138, FLOAT, "Normal R coord", "%-.2f"},
    {142, FLOAT, "Normal A coord", "%-.2f"},
    {146, FLOAT, "Normal S coord", "%-.2f"},
    {150, FLOAT, "R Coord of Top LH Corner", "%8.2f"},
    {154, FLOAT, "A Coord of Top LH Corner", "%8.2f"},
    {158, FLOAT, "S Coord of Top LH Corner", "%8.2f"},
    {162, FLOAT, "R Coord of Top RH Corner", "%8.2f"},
    {166, FLOAT, "A Coord of Top RH Corner", "%8.2f"},
    {170, FLOAT, "S Coord of Top RH Corner", "%8.2f"},
    {174, FLOAT_HEX, "R Coord of Bottom RH Corner", "%8.2f, 0x%08x"},
    {178, FLOAT_HEX, "A Coord of Bottom RH Corner", "%8.2f, 0x%08x"},
    {182, FLOAT_HEX, "S Coord of Bottom RH Corner", "%8.2f, 0x%08x"},
    {186, TEXT, "Foreign image revision", "%-3.3s"},
};
// The CT or MR table is dumped after this one, chosen by the modality already set.
const size_t kImage4Count = sizeof kImage4 / sizeof kImage4[0];

// The gantry velocity has no field of its own in this layout: the line
// shows the gantry tilt's field.
const Field kImageCT4[] = {
    {189, FLOAT, "Scout start location", "%8.2f"}, {193, FLOAT, "Scout end location", "%8.2f"},
    {197, FLOAT, "Table speed", "%8.2f"},          {201, FLOAT, "Table Height", "%8.2f"},
    {211, INT32, "Generator setting", "%-d (KVolt)"}, {215, INT32, "Generator setting", "%-d (MAmp"},
    {219, FLOAT, "Gantry Tilt", "%-.2f (deg)"},    {223, INT32, "Azimuth", "%-d (deg)"},
    {219, FLOAT, "Gantry Velocity", "%-.2f"},      {273, SCAN_MODE, "Scan Type", nullptr},
    {301, SFOV, "Axial Type", nullptr},            {309, RECON, "Recon Algo", nullptr},
};
// The CT decoder reads table height at 201, the two generator settings at 211 and 215 (kVp and
// tube current) and the tilt at 219. The other entries are dumped only, and 219 appears twice.
const size_t kImageCT4Count = sizeof kImageCT4 / sizeof kImageCT4[0];

// Shares offsets 189 to 235 with the CT table because the same bytes mean different things per
// modality. The decoder reads TR, TI and TE at 189, 193 and 197 and the echo number at 207. TE2 at
// 201 and the echo count at 205 are only dumped.
const Field kImageMR4[] = {
    {189, INT32, "Repetition time:  (TR)", "%-d (usec)"},
    {193, INT32, "Invertion time:   (TI)", "%-d (usec)"},
    {197, INT32, "Echo time:        (TE)", "%-d (usec)"},
    {201, INT32, "Second Echo time: (TE2)", "%-d (usec)"},
    {205, INT16, "number of echos", "%-d"},
    {207, INT16, "Echo number", "%-d"},
    {209, FLOAT, "Table Delta", "%-.2f"},
    {213, FLOAT, "Number of Excitations", "%-.2f"},
    {217, CODE16, "Continuous Slices Flag", nullptr, kNoYes},
    {219, INT16, "Cardiac Heart Rate", "%-d (bpm)"},
    {225, FLOAT, "Average SAR", "%-.2f"},
    {229, FLOAT, "Peak SAR", "%-.2f"},
    {233, INT16, "Monitor SAR Flag", "%-d"},
    {235, INT16, "Trigger win", "%-d (of R-R interval)"},
};
// Passed by the image decoder when the modality is not CT.
const size_t kImageMR4Count = sizeof kImageMR4 / sizeof kImageMR4[0];

}  // namespace ge_dump
