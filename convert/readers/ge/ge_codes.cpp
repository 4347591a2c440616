// Code names of the Signa image headers: each code is one whole value, so a
// value that combines the bits of two entries has no name of its own.
#include <cstdint>

#include "convert/readers/ge/ge_signa.h"

namespace {

// A code and its display text; codes are compared as whole values, never as bit masks.
struct Code_Name {
  int32_t code;
  const char* text;
};

// A linear scan returns the text of the first entry equal to the code, or a fixed fallback text
// for any other code, so the result is never null. N comes from the array reference, so only a
// real array can be passed.
template <size_t N>
const char* Look_Up(const Code_Name (&table)[N], int32_t code) {
  for (const Code_Name& entry : table)
    if (entry.code == code) return entry.text;
  return "Unknow";
}

constexpr Code_Name kSfovTypes[] = {
    {1, "Ped Head"}, {2, "Adult Head"}, {4, "Small"}, {8, "Medium"}, {16, "Large"}, {32, "No SfovType"},
};

// 18, 20 and 24 are 16 plus the axial, sagittal or coronal bit, yet each has its own entry; any
// other combination, such as 6, gets the fallback.
constexpr Code_Name kPlanes[] = {
    {1, "Scout"},           {2, "Axial"},   {4, "Sagittal"},    {8, "Coronal"},
    {16, "Oblique"},        {18, "Oblique Axial"},              {20, "Oblique Sagittal"},
    {24, "Oblique Coronal"}, {32, "ParAxial"}, {64, "Reformated"}, {128, "Projected"},
    {256, "Mixed"},
};

constexpr Code_Name kReconAlgos[] = {
    {1, "Smooth"}, {2, "Soft"}, {4, "Stand"}, {8, "Detail"}, {16, "Bone"}, {32, "Edge"}, {64, "Sharp"},
    {128, "Experimental"},
};

constexpr Code_Name kScanModes[] = {
    {1, "Axial mode"},        {2, "Dynamic mode"},     {4, "Scout mode"},     {8, "Axial Xron mode"},
    {16, "Axial Xroff mode"}, {32, "Static Xroff mode"}, {64, "Static Xron mode"}, {128, "Tube Heat mode"},
    {256, "Das mode"},        {512, "Tube Cal mode"},  {1024, "Biopsy mode"}, {2048, "Cine mode"},
    {4096, "Helical mode"},   {8192, "Rotgencal mode"},
};

}  // namespace

// Each name function returns a pointer into static data, which the caller must not free.
const char* GE_SIGNA_5_SFOV_Type_Name(int32_t code) { return Look_Up(kSfovTypes, code); }
const char* GE_SIGNA_5_Plane_Name(int32_t code) { return Look_Up(kPlanes, code); }
const char* GE_SIGNA_5_Recon_Algo_Name(int32_t code) { return Look_Up(kReconAlgos, code); }
const char* GE_SIGNA_5_Scan_Mode_Name(int32_t code) { return Look_Up(kScanModes, code); }
