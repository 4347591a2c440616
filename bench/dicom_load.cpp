// Loads DICOM files through the pipeline's header and image reads, N times in
// one process (header, pixels, free), and prints files/s and MB/s of decoded
// pixels. Where the peer toolkit's development files were found at build
// time, the same job is done by it in the same run (its load decompresses
// the pixels too) and the ratio printed (above 1: we are faster).
//
// Each side first loads the files once untimed; then R repeats of N rounds
// run, the sides taking turns within each repeat, and the least and the
// median time of the repeats are shown. A last line times reading the files'
// bytes alone, the least any load that copies them can take.
//
//   dicom_load --make FOLDER             writes the bench files into FOLDER
//   dicom_load --make-side FOLDER SIDE   writes FOLDER/big_SIDE.dcm, SIDE x SIDE 16-bit
//   dicom_load --make-frames FOLDER N SIDE
//                                        writes FOLDER/enhanced_mr_N_SIDE.dcm, an
//                                        enhanced MR of N frames of SIDE x SIDE
//   dicom_load [-n N] [-r R] FILE...     times the files
//   dicom_load --split [-n N] [-r R] FILE...
//                                        our load alone, in its three steps:
//                                        header read, image reads (with the
//                                        passes over the pixels), free
//   dicom_load --only ours|header [-n N] FILE...
//                                        our load (or its header read and
//                                        free) alone, untimed: for a profiler
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "convert/core/reader_table.h"
#include "fixtures/dicom_fixtures.h"
#include "util/message.h"
#include "util/program.h"

#ifdef BRANTHOLME_BENCH_PEER
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>
#endif

namespace {

int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// ---- the bench files -------------------------------------------------------

void Meta_And_Patient(Dicom_Writer& w, const char* sop_class, const std::string& instance) {
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0016, "UI", sop_class, '\0');
  w.Text(0x0008, 0x0018, "UI", instance, '\0');
  w.Text(0x0008, 0x0020, "DA", "20261214");
  w.Text(0x0008, 0x0060, "CS", "MR");
  w.Text(0x0010, 0x0010, "PN", "Bench^Series");
  w.Text(0x0010, 0x0020, "LO", "B0001");
  w.Text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1143.1", '\0');
  w.Text(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1143.2", '\0');
}

void Pixel_Module(Dicom_Writer& w, int samples, const char* photometric, int rows, int columns, int bits,
                  const char* frames) {
  w.US(0x0028, 0x0002, static_cast<uint16_t>(samples));
  w.Text(0x0028, 0x0004, "CS", photometric);
  if (samples > 1) w.US(0x0028, 0x0006, 0);
  if (frames) w.Text(0x0028, 0x0008, "IS", frames);
  w.US(0x0028, 0x0010, static_cast<uint16_t>(rows));
  w.US(0x0028, 0x0011, static_cast<uint16_t>(columns));
  w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
  w.US(0x0028, 0x0100, static_cast<uint16_t>(bits));
  w.US(0x0028, 0x0101, static_cast<uint16_t>(bits == 16 ? 12 : 8));
  w.US(0x0028, 0x0102, static_cast<uint16_t>(bits == 16 ? 11 : 7));
  w.US(0x0028, 0x0103, 0);
}

std::vector<uint8_t> Pixels(size_t n, int seed) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 7 + (i >> 9) * 3 + seed) & 0xFF);
  for (size_t i = 1; i < n; i += 2) p[i] &= 0x0F;  // 12 bits in 16
  return p;
}

bool Save(const std::string& path, const Dicom_Writer& w) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
  return fclose(f) == 0 && ok;
}

Dicom_Writer Grey_File(int side, int index) {
  Dicom_Writer w;
  Meta_And_Patient(w, "1.2.840.10008.5.1.4.1.1.4", "1.2.826.0.1.3680043.2.1143.3." + std::to_string(index));
  w.Text(0x0020, 0x0013, "IS", std::to_string(index + 1));
  w.Text(0x0020, 0x0032, "DS", "-64\\-64\\" + std::to_string(index));
  w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  Pixel_Module(w, 1, "MONOCHROME2", side, side, 16, nullptr);
  w.Bytes(0x7FE0, 0x0010, "OW", Pixels(static_cast<size_t>(side) * side * 2, index));
  return w;
}

// An enhanced MR data set: shared and per-frame functional groups, one item
// of position, orientation and pixel measures per frame.
Dicom_Writer Multi_Frame(int frames, int side) {
  Dicom_Writer w;
  Meta_And_Patient(w, "1.2.840.10008.5.1.4.1.1.4.1", "1.2.826.0.1.3680043.2.1143.4");
  Pixel_Module(w, 1, "MONOCHROME2", side, side, 16, std::to_string(frames).c_str());
  w.Undefined(0x5200, 0x9229, "SQ");
  w.Item(0xFFFFFFFFu);
  w.Undefined(0x0020, 0x9116, "SQ");
  w.Item(0xFFFFFFFFu);
  w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  w.Item_End();
  w.Sequence_End();
  w.Item_End();
  w.Sequence_End();
  w.Undefined(0x5200, 0x9230, "SQ");
  for (int f = 0; f < frames; ++f) {
    w.Item(0xFFFFFFFFu);
    w.Undefined(0x0020, 0x9111, "SQ");
    w.Item(0xFFFFFFFFu);
    w.US(0x0020, 0x9057, static_cast<uint16_t>(f + 1));
    w.Item_End();
    w.Sequence_End();
    w.Undefined(0x0020, 0x9113, "SQ");
    w.Item(0xFFFFFFFFu);
    w.Text(0x0020, 0x0032, "DS", "-64\\-64\\" + std::to_string(f));
    w.Item_End();
    w.Sequence_End();
    w.Undefined(0x0028, 0x9110, "SQ");
    w.Item(0xFFFFFFFFu);
    w.Text(0x0018, 0x0050, "DS", "1");
    w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
    w.Item_End();
    w.Sequence_End();
    w.Item_End();
  }
  w.Sequence_End();
  w.Bytes(0x7FE0, 0x0010, "OW", Pixels(static_cast<size_t>(side) * side * 2 * frames, 5));
  return w;
}

Dicom_Writer Colour(int columns, int rows) {
  Dicom_Writer w;
  Meta_And_Patient(w, "1.2.840.10008.5.1.4.1.1.6.1", "1.2.826.0.1.3680043.2.1143.5");
  Pixel_Module(w, 3, "RGB", rows, columns, 8, nullptr);
  std::vector<uint8_t> p(static_cast<size_t>(columns) * rows * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 5 + (i >> 11));
  w.Bytes(0x7FE0, 0x0010, "OB", p);
  return w;
}

int Make(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/series").c_str(), 0755);
  for (int i = 0; i < 100; ++i) {
    char name[64];
    snprintf(name, sizeof name, "/series/s_%03d.dcm", i);
    if (!Save(folder + name, Grey_File(512, i))) return 1;
  }
  for (int side : {512, 1024, 2048, 4096})
    if (!Save(folder + "/big_" + std::to_string(side) + ".dcm", Grey_File(side, 0))) return 1;
  if (!Save(folder + "/enhanced_mr_176.dcm", Multi_Frame(176, 256))) return 1;
  if (!Save(folder + "/us_rgb_640x480.dcm", Colour(640, 480))) return 1;
  printf("wrote %s/series/ (100 files), big_512/1024/2048/4096.dcm, enhanced_mr_176.dcm, us_rgb_640x480.dcm\n",
         folder.c_str());
  return 0;
}

int Make_Frames(const std::string& folder, int frames, int side) {
  if (frames < 1 || frames > 65535 || side < 1 || side > 4096) return 2;
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/enhanced_mr_" + std::to_string(frames) + "_" + std::to_string(side) + ".dcm";
  if (!Save(path, Multi_Frame(frames, side))) return 1;
  printf("wrote %s\n", path.c_str());
  return 0;
}

int Make_Side(const std::string& folder, int side) {
  if (side < 1 || side > 16384) return 2;
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/big_" + std::to_string(side) + ".dcm";
  if (!Save(path, Grey_File(side, 0))) return 1;
  printf("wrote %s\n", path.c_str());
  return 0;
}

// ---- the timing ------------------------------------------------------------

// Pixel bytes of one load, or -1 when the load failed.
int64_t Load_Ours(const std::string& path) {
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (!list) return -1;
  int64_t bytes = 0;
  for (int k = 0; list[k]; ++k) {
    Image_Header* ima = list[k];
    if (Vald_Image_Get_Image(nullptr, ima) && ima->data)
      bytes += static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t * ((ima->g2.pix_store + 7) / 8) *
               (ima->g2.pix_plane > 1 ? ima->g2.pix_plane : 1);
    else
      bytes = -1;
    if (bytes < 0) break;
  }
  Vald_Image_Header_Free_List(nullptr, list);
  return bytes;
}

// The same load without the pipeline's passes over the loaded pixels (value
// range, checksum, byte-order test): the header read and the format's own
// image read, which is what the peer's load does.
int64_t Load_Reader(const std::string& path) {
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (!list) return -1;
  int64_t bytes = 0;
  for (int k = 0; list[k] && bytes >= 0; ++k) {
    Image_Header* ima = list[k];
    if (Reader_Read_Image(nullptr, Reader_Row_Of(ima->format), ima) && ima->data)
      bytes += static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t * ((ima->g2.pix_store + 7) / 8) *
               (ima->g2.pix_plane > 1 ? ima->g2.pix_plane : 1);
    else
      bytes = -1;
  }
  Vald_Image_Header_Free_List(nullptr, list);
  return bytes;
}

// The floor of any load that copies the file's bytes: the whole file read
// into a buffer of its size, freed after, as a load frees its pixels.
int64_t Load_Bytes_Only(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    fclose(f);
    return -1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  auto* buffer = static_cast<uint8_t*>(malloc(size ? size : 1));
  const size_t got = buffer ? fread(buffer, 1, size, f) : 0;
  fclose(f);
  free(buffer);
  return buffer && got == size ? static_cast<int64_t>(got) : -1;
}

#ifdef BRANTHOLME_BENCH_PEER
// The file, its pixels decompressed where they are encapsulated.
int64_t Load_Peer(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return -1;
  DcmDataset* data = file.getDataset();
  if (DcmXfer(data->getOriginalXfer()).isEncapsulated() &&
      data->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
    return -1;
  DcmElement* pixels = nullptr;
  if (data->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels) return -1;
  Uint8* bytes = nullptr;
  if (pixels->getUint8Array(bytes).bad() || !bytes) return -1;
  return pixels->getLength();
}
#endif

struct Timing {
  double seconds = 0;
  int64_t bytes = 0;
  long faults = 0;  // minor page faults
  bool ok = true;
};

long Minor_Faults() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

Timing Time(const std::vector<std::string>& files, int rounds, const std::function<int64_t(const std::string&)>& load) {
  Timing t;
  const long faults = Minor_Faults();
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const std::string& f : files) {
      const int64_t b = load(f);
      if (b < 0) t.ok = false;
      else t.bytes += b;
    }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.faults = Minor_Faults() - faults;
  return t;
}

// The repeats of one side.
struct Side {
  const char* name;
  std::function<int64_t(const std::string&)> load;
  std::vector<double> seconds;
  int64_t bytes = 0;
  long faults = 0;
  bool ok = true;
  double Least() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Median() const {
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }
};

// Least time of a load's steps over the repeats, in microseconds a load.
int Split(const std::vector<std::string>& files, int rounds, int repeats) {
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  Time(files, 1, Load_Ours);
  double least[3] = {1e300, 1e300, 1e300};
  bool ok = true;
  for (int r = 0; r < repeats; ++r) {
    double step[3] = {0, 0, 0};
    for (int k = 0; k < rounds; ++k)
      for (const std::string& path : files) {
        const auto a = Clock::now();
        Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
        const auto b = Clock::now();
        for (int i = 0; list && list[i]; ++i) ok = Vald_Image_Get_Image(nullptr, list[i]) && ok;
        const auto c = Clock::now();
        Vald_Image_Header_Free_List(nullptr, list);
        const auto d = Clock::now();
        ok = ok && list;
        step[0] += us(b - a);
        step[1] += us(c - b);
        step[2] += us(d - c);
      }
    for (int i = 0; i < 3; ++i) least[i] = std::min(least[i], step[i] / (static_cast<double>(rounds) * files.size()));
  }
  printf("our load, least of %d repeats, microseconds a file: header %.1f, images %.1f, free %.1f%s\n", repeats,
         least[0], least[1], least[2], ok ? "" : " (some loads failed)");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--make") == 0) return Make(argv[2]);
  if (argc == 4 && strcmp(argv[1], "--make-side") == 0) return Make_Side(argv[2], atoi(argv[3]));
  if (argc == 5 && strcmp(argv[1], "--make-frames") == 0) return Make_Frames(argv[2], atoi(argv[3]), atoi(argv[4]));
  int rounds = 10, repeats = 5;
  bool split = false;
  const char* only = nullptr;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--split") == 0) split = true;
    else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) rounds = std::max(1, atoi(argv[++i]));
    else if (strcmp(argv[i], "-r") == 0 && i + 1 < argc) repeats = std::max(1, atoi(argv[++i]));
    else files.push_back(argv[i]);
  }
  if (files.empty()) {
    fprintf(stderr,
            "usage: dicom_load --make FOLDER | --make-side FOLDER SIDE | --make-frames FOLDER N SIDE |\n"
            "       [--split | --only ours|header] [-n N] [-r R] FILE...\n");
    return 2;
  }
  Error_Callback = &Quiet;
  Trace_Mode = 0;
  // The allocator as the viewer sets it up; the peer's loads run under it too.
  Program_Keep_Freed_Memory();
  if (split) return Split(files, rounds, repeats);
  if (only) {
    const bool header = strcmp(only, "header") == 0;
    if (!header && strcmp(only, "ours") != 0) return 2;
    auto header_only = [](const std::string& path) -> int64_t {
      Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
      Vald_Image_Header_Free_List(nullptr, list);
      return list ? 0 : -1;
    };
    return Time(files, rounds, header ? std::function<int64_t(const std::string&)>(header_only) : Load_Ours).ok ? 0 : 1;
  }
#ifdef BRANTHOLME_BENCH_PEER
  OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
  DJDecoderRegistration::registerCodecs();
  DJLSDecoderRegistration::registerCodecs();
  DcmRLEDecoderRegistration::registerCodecs();
#endif
  std::vector<Side> sides = {{"ours", Load_Ours, {}}, {"ours, reader only", Load_Reader, {}}};
#ifdef BRANTHOLME_BENCH_PEER
  sides.push_back({"peer", Load_Peer, {}});
#endif
  // Not a load: the file's bytes alone (MB/s counts file bytes).
  sides.push_back({"file bytes read", Load_Bytes_Only, {}});
  // One untimed round per side: the page cache, the peer's dictionary.
  for (Side& side : sides) side.ok = Time(files, 1, side.load).ok;
  for (int r = 0; r < repeats; ++r)
    for (Side& side : sides) {
      const Timing t = Time(files, rounds, side.load);
      side.seconds.push_back(t.seconds);
      side.bytes = t.bytes;
      side.faults += t.faults;
      side.ok = side.ok && t.ok;
    }
  const double n = static_cast<double>(files.size()) * rounds;
  printf("%zu files x %d rounds, %d repeats (least / median):\n", files.size(), rounds, repeats);
  for (const Side& side : sides)
    printf("  %-18s %9.1f / %9.1f files/s, %8.1f / %8.1f MB/s of pixels, %.1f page faults a load%s\n", side.name,
           n / side.Least(), n / side.Median(), side.bytes / side.Least() / 1e6, side.bytes / side.Median() / 1e6,
           static_cast<double>(side.faults) / (n * repeats), side.ok ? "" : " (some loads failed)");
#ifdef BRANTHOLME_BENCH_PEER
  const Side& peer = sides[2];
  printf("ratio (peer time / our time, least / median): %.2f / %.2f whole load, %.2f / %.2f reader only\n",
         peer.Least() / sides[0].Least(), peer.Median() / sides[0].Median(), peer.Least() / sides[1].Least(),
         peer.Median() / sides[1].Median());
#else
  printf("peer: not built (its development package was not found)\n");
#endif
  return sides[0].ok ? 0 : 1;
}
