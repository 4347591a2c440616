// Writes the sample series the viewer opens from its build tree: a synthetic
// CT phantom of a few slices (a water cylinder with a bone ring and inserts of
// other densities), one explicit little-endian DICOM file per slice.
//
//   make_phantom FOLDER [SLICES]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/dicom_fixtures.h"

namespace {

// Pixels per side of each slice. At 1 mm spacing the image spans 256 mm, centred on the origin by
// the -128\-128 position written below.
constexpr int kSide = 256;
constexpr double kSpacing = 1.0;     // mm
constexpr double kThickness = 5.0;   // mm

// Hounsfield units of the phantom at (x, y) of slice z, in mm from the centre.
double Density(double x, double y, int z) {
  const double r = std::hypot(x, y);
  if (r > 110) return -1000;            // air
  if (r > 100) return 900;              // bone ring
  // Each insert is its centre x and centre y in mm, then its HU.
  const double inserts[4][3] = {{45, 0, -100}, {-45, 0, 60}, {0, 45, 300}, {0, -45, 1200}};
  for (const auto& in : inserts) {
    // The radius is 14 mm on slice 0 and 6 mm on slice 4. From slice 7 on it is 0 or less, so no
    // pixel falls inside an insert and only water, ring and air remain.
    const double radius = 14.0 - 2.0 * z;  // inserts narrow from slice to slice
    if (std::hypot(x - in[0], y - in[1]) < radius) return in[2];
  }
  return 0;                             // water
}

std::string Number(double v) {
  char text[32];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: make_phantom FOLDER [SLICES]\n");
    return 2;
  }
  const std::string folder = argv[1];
  // A SLICES argument that atoi reads as 0 or less writes no file and still exits with 0.
  const int slices = argc > 2 ? atoi(argv[2]) : 5;
  std::filesystem::create_directories(folder);
  for (int z = 0; z < slices; ++z) {
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    w.Text(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL");
    w.Text(0x0008, 0x0020, "DA", "20261214");
    w.Text(0x0008, 0x0030, "TM", "100000");
    w.Text(0x0008, 0x0060, "CS", "CT");
    w.Text(0x0008, 0x0070, "LO", "Brantholme sample");
    w.Text(0x0008, 0x103E, "LO", "Synthetic phantom");
    w.Text(0x0010, 0x0010, "PN", "PHANTOM^SAMPLE");
    w.Text(0x0010, 0x0020, "LO", "SAMPLE-001");
    w.Text(0x0018, 0x0050, "DS", Number(kThickness));
    w.Text(0x0018, 0x0060, "DS", "120");
    w.Text(0x0018, 0x5100, "CS", "HFS");
    w.Text(0x0020, 0x000D, "UI", "2.25.318745001.1");
    w.Text(0x0020, 0x000E, "UI", "2.25.318745001.1.1");
    w.Text(0x0020, 0x0011, "IS", "1");
    w.Text(0x0020, 0x0013, "IS", std::to_string(z + 1));
    w.Text(0x0020, 0x0032, "DS", Number(-kSide / 2.0) + "\\" + Number(-kSide / 2.0) + "\\" + Number(z * kThickness));
    w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    w.Text(0x0020, 0x1041, "DS", Number(z * kThickness));
    w.US(0x0028, 0x0002, 1);
    w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
    w.US(0x0028, 0x0010, kSide);
    w.US(0x0028, 0x0011, kSide);
    w.Text(0x0028, 0x0030, "DS", Number(kSpacing) + "\\" + Number(kSpacing));
    w.US(0x0028, 0x0100, 16);
    w.US(0x0028, 0x0101, 12);
    w.US(0x0028, 0x0102, 11);
    w.US(0x0028, 0x0103, 0);
    w.Text(0x0028, 0x1050, "DS", "40");
    w.Text(0x0028, 0x1051, "DS", "400");
    w.Text(0x0028, 0x1052, "DS", "-1024");
    w.Text(0x0028, 0x1053, "DS", "1");
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 2);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // The +0.5 samples pixel centres: x = 0 maps to -127.5 mm and x = 255 to 127.5 mm.
        const double hu = Density((x - kSide / 2 + 0.5) * kSpacing, (y - kSide / 2 + 0.5) * kSpacing, z);
        // The stored value is HU + 1024 plus noise of -4..4 from (7x + 13y + z) mod 9, clamped to
        // 0..4095. At x = y = 128 on slice 0, the point (0.5, 0.5) is water and 2560 mod 9 = 4
        // gives noise 0, so 1024 is stored. A reader applying the -1024 and 1 written above gets 0
        // HU back.
        const int stored = std::clamp(static_cast<int>(hu + 1024 + ((x * 7 + y * 13 + z) % 9) - 4), 0, 4095);
        // Low byte first, for the little-endian files this writes.
        pixels[2 * (static_cast<size_t>(y) * kSide + x)] = static_cast<uint8_t>(stored & 0xFF);
        pixels[2 * (static_cast<size_t>(y) * kSide + x) + 1] = static_cast<uint8_t>(stored >> 8);
      }
    w.Bytes(0x7FE0, 0x0010, "OW", pixels);
    char name[64];
    snprintf(name, sizeof name, "/phantom_%02d.dcm", z + 1);
    std::ofstream out(folder + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    // A file that could not be opened also leaves the stream failed, so this one check covers both
    // opening and writing.
    if (!out) {
      fprintf(stderr, "make_phantom: cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
