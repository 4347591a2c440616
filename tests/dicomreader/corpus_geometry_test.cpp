// The image probe's geometry fields of real files against the values of the
// files' own elements: (0028,0030) pixel spacing, (0020,0032) position,
// (0020,0037) orientation, (0018,0050) slice thickness, (0020,0011) series and
// (0020,0013) image number, written here from the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"

namespace {

std::string Corpus(const std::string& folder) { return std::string(BRANTHOLME_CORPUS_DIR) + "/" + folder + "/"; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> f;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return f;
}

std::vector<double> Numbers(const std::string& text, char separator) {
  std::vector<double> v;
  std::stringstream ss(text);
  std::string cell;
  while (std::getline(ss, cell, separator)) v.push_back(atof(cell.c_str()));
  return v;
}

// Compares a probe value list ("a,b,c") with a file value list ("a\b\c").
void Expect_Values(const std::string& probe, const char* file, const char* what) {
  const std::vector<double> got = Numbers(probe, ','), want = Numbers(file, '\\');
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-4 * std::max(1.0, std::fabs(want[i]))) << what << " value " << i;
}

// One file; "" where the file has no such element (or an empty one).
struct Geometry_Row {
  const char* file;
  const char* spacing;    // (0028,0030) row\column spacing
  const char* position;   // (0020,0032)
  const char* cosines;    // (0020,0037)
  const char* thickness;  // (0018,0050)
  const char* series;     // (0020,0011)
  const char* image;      // (0020,0013)
};

constexpr const char* kCtSpacing = "0.661468\\0.661468";
constexpr const char* kCtPosition = "-158.135803\\-179.035797\\-75.699997";
constexpr const char* kCtCosines = "1.000000\\0.000000\\0.000000\\0.000000\\1.000000\\0.000000";
constexpr const char* kMrSpacing = "0.3125\\0.3125";
constexpr const char* kMrPosition = "-83.9063\\-91.2000\\6.6406";
constexpr const char* kMrCosines = "1.0000\\0.0000\\0.0000\\0.0000\\1.0000\\0.0000";
constexpr const char* kSiemensCosines = "1.000000\\0.000000\\0.000000\\0.000000\\0.999986\\-0.005236";

const Geometry_Row kRows[] = {
    {"CT_small.dcm", kCtSpacing, kCtPosition, kCtCosines, "5.000000", "1", "1"},
    {"CT_small_acrnema.dcm", kCtSpacing, kCtPosition, kCtCosines, "5.000000", "1", "1"},
    {"CT_small_j2k.dcm", kCtSpacing, kCtPosition, kCtCosines, "5.000000", "1", "1"},
    {"CT_small_jpll_sv1.dcm", kCtSpacing, kCtPosition, kCtCosines, "5.000000", "1", "1"},
    {"CT_small_rle.dcm", kCtSpacing, kCtPosition, kCtCosines, "5.000000", "1", "1"},
    {"ExplVR_BigEnd.dcm", "", "", "", "", "0", "1"},
    {"ExplVR_LitEndNoMeta.dcm", "", "", "", "", "1", "1"},
    {"JPEG2000.dcm", "2.260000\\2.260000", "", "", "", "1", "3"},
    {"JPGExtended.dcm", "2.260000\\2.260000", "", "", "", "1", "5"},
    {"MR_small.dcm", kMrSpacing, kMrPosition, kMrCosines, "0.8000", "1", "1"},
    {"MR_small_RLE.dcm", kMrSpacing, kMrPosition, kMrCosines, "0.8000", "1", "1"},
    {"MR_small_bigendian.dcm", kMrSpacing, kMrPosition, kMrCosines, "0.8000", "1", "1"},
    {"MR_small_implicit.dcm", kMrSpacing, kMrPosition, kMrCosines, "0.8000", "1", "1"},
    {"MR_small_jp2klossless.dcm", kMrSpacing, kMrPosition, kMrCosines, "0.8000", "1", "1"},
    {"MR_small_jpll_p14.dcm", kMrSpacing, kMrPosition, kMrCosines, "0.8000", "1", "1"},
    {"SC_baseline_from_ybr.dcm", "1.0\\1.0", "", "", "", "1", "1"},
    {"SC_rgb_jpeg_dcmtk.dcm", "1.0\\1.0", "", "", "", "1", "1"},
    {"SC_rgb_rle.dcm", "1.0\\1.0", "", "", "", "1", "1"},
    {"SC_rgb_rle_2frame.dcm", "1.0\\1.0", "", "", "", "1", "1"},
    {"SC_ybr_full_422_uncompressed.dcm", "1.0\\1.0", "", "", "", "1", "1"},
    {"image_dfl.dcm", "", "", "", "", "", ""},
    {"no_meta.dcm", kCtSpacing, kCtPosition, kCtCosines, "5.000000", "1", "1"},
    {"rtdose.dcm", "10.0000000000000\\10.0000000000000", "189.431250000000\\199.431250000000\\-761.87000000000",
     "1.00000000000000\\0.0\\0.0\\0.0\\1.00000000000000\\0.0", "", "1", ""},
    {"siemens_dwi_0.dcm", "1.796875\\1.796875", "-805.000000\\-825.019119\\-75.097641", kSiemensCosines, "2.500000",
     "12", "1"},
    {"siemens_mosaic.dcm", "1.796875\\1.796875", "-805.0\\-825.019119\\-75.097641", kSiemensCosines, "2.500000", "12",
     "1"},
};

// The probe's fields of the first record of a file's header read (the
// pixels are not needed for them, so files whose decoders are not linked
// here are compared too). false when the file's headers do not load.
bool Header_Fields(const std::string& path, std::map<std::string, std::string>* f) {
  if (Vald_Image_Format_Get(nullptr, 0, path.c_str()) <= 2) return false;
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (!list) return false;
  Image_Header_Orient(nullptr, list[0]);
  *f = Fields(Probe_Fields(list[0]));
  Vald_Image_Header_Free_List(nullptr, list);
  return true;
}

class Corpus_Geometry : public Message_Capture {};

TEST_F(Corpus_Geometry, ProbeFieldsEqualTheFilesElements) {
  if (!Exists(Corpus("dicom"))) GTEST_SKIP() << "corpus not present";
  std::vector<std::string> not_loaded;
  for (const Geometry_Row& row : kRows) {
    SCOPED_TRACE(row.file);
    const std::string path = Corpus("dicom") + row.file;
    std::map<std::string, std::string> f;
    if (!Header_Fields(path, &f)) {
      not_loaded.push_back(row.file);
      continue;
    }
    if (*row.spacing) {
      // (0028,0030) gives the row spacing (between rows: y) first.
      Expect_Values(f["spacing_y"] + "," + f["spacing_x"], row.spacing, "pixel spacing");
    } else {
      EXPECT_EQ(f["spacing_x"], "1e+21") << "no spacing given";
    }
    if (*row.position) Expect_Values(f["origin"], row.position, "origin");
    if (*row.cosines) Expect_Values(f["orient_row"] + "," + f["orient_col"], row.cosines, "orientation");
    if (*row.thickness) Expect_Values(f["slice_thickness"], row.thickness, "slice thickness");
    else EXPECT_EQ(f["slice_thickness"], "1e+21");
    if (*row.series) {
      EXPECT_EQ(f["series_num"], row.series);
    }
    if (*row.image) {
      EXPECT_EQ(f["image_num"], row.image);
    }
  }
  // Files whose headers the pipeline does not read yet (deflated data sets,
  // data sets without a preamble) are listed, not compared.
  for (const std::string& name : not_loaded) std::cout << "[ note ] not loaded: " << name << "\n";
  EXPECT_LE(not_loaded.size(), 3u);
}

// Enhanced multi-frame: each record takes its own frame's plane position,
// spacing and thickness from its per-frame item. The vendor's own frame
// data inside that item (its private per-frame sequence, walked after the
// standard groups) has the last word on the position.
TEST_F(Corpus_Geometry, PerFramePositionsOfAnEnhancedFile) {
  const std::string path = Corpus("dicom-vendor") + "philips_achieva_enhanced_fmap.dcm";
  if (!Exists(path)) GTEST_SKIP() << "corpus not present";
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, true));
  ASSERT_EQ(lines.size(), 64u);
  const std::pair<size_t, const char*> frames[] = {
      {0, "-129.24297738075\\-121.77660465240\\-38.354645685758"},
      {11, "-129.24418497085\\-121.77660465240\\5.64535431424155"},
      {12, "-129.24429488182\\-121.77660465240\\9.64535431424155"},
      {63, "-129.24638080596\\-121.77660465240\\85.6453543142415"},
  };
  for (const auto& [k, position] : frames) {
    SCOPED_TRACE(k);
    std::map<std::string, std::string> f = Fields(lines[k]);
    Expect_Values(f["origin"], position, "origin");
    Expect_Values(f["spacing_y"] + "," + f["spacing_x"], "4\\4", "pixel spacing");
    Expect_Values(f["slice_thickness"], "4", "slice thickness");
    Expect_Values(f["orient_row"] + "," + f["orient_col"], "1\\0\\2.7425248845E-05\\0\\1\\0", "orientation");
    EXPECT_EQ(f["series_num"], "801");
  }
}

}  // namespace
