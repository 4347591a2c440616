// Times the decoders of compressed DICOM pixel data on the corpus files, as
// the reader runs them (header read and image read, no pass over the loaded
// pixels), beside the peer toolkit on the same files in the same run where
// its development package was found at build time: lossless JPEG, 12-bit
// extended JPEG and palette RLE. For the JPEG-2000 files it times the frame
// glue against a bare OpenJPEG decode of the same frame bytes, which shows
// the glue's own cost per image.
//
// Each side is timed in `repeats` interleaved runs of `loads` loads each;
// prints the minimum and the median time per load, and the peer's time over
// ours (above 1: we are faster).
//
//   decoder_peers [-r REPEATS] [-n LOADS] [GROUP...]   groups: lossless extended palette j2k
//   decoder_peers --ours FILE N                        our load of FILE N times, nothing timed
#include <openjpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_table.h"
#include "util/message.h"
#include "util/program.h"

#ifdef BRANTHOLME_BENCH_PEER
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

double Seconds_Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread {
  double min = 0, median = 0;
};

Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? Spread{} : Spread{v.front(), v[v.size() / 2]};
}

// Header and image read of every image record of the file: false when one fails.
bool Read_Ours(const std::string& path) {
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (!list) return false;
  bool ok = list[0] != nullptr;
  for (int k = 0; ok && list[k]; ++k)
    ok = Reader_Read_Image(nullptr, Reader_Row_Of(list[k]->format), list[k]) && list[k]->data;
  Vald_Image_Header_Free_List(nullptr, list);
  return ok;
}

// The header read alone: the part of Read_Ours before any pixel is decoded.
bool Read_Header(const std::string& path) {
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (!list) return false;
  Vald_Image_Header_Free_List(nullptr, list);
  return true;
}

#ifdef BRANTHOLME_BENCH_PEER
// The peer's load: the file, then its pixel data decompressed in memory.
bool Read_Peer(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return false;
  DcmDataset* set = file.getDataset();
  if (set->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) return false;
  const Uint8* pixels = nullptr;
  return set->findAndGetUint8Array(DCM_PixelData, pixels).good() && pixels;
}
#endif

// Seconds per call of `job` over `loads` calls; negative when a call failed.
double Time_Loads(const std::function<bool()>& job, int loads) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < loads; ++i)
    if (!job()) return -1;
  return Seconds_Since(start) / loads;
}

void Print_Row(const char* name, const char* a_name, const Spread& a, const char* b_name, const Spread& b) {
  std::printf("%-44s %s %8.3f / %8.3f ms", name, a_name, a.min * 1e3, a.median * 1e3);
  if (b.min > 0)
    std::printf("   %s %8.3f / %8.3f ms   ratio %5.2f / %5.2f", b_name, b.min * 1e3, b.median * 1e3, b.min / a.min,
                b.median / a.median);
  std::printf("\n");
}

void Compare_Files(const char* title, const std::vector<std::string>& files, int repeats, int loads) {
  std::printf("%s (min / median of %d runs of %d loads, per load)\n", title, repeats, loads);
  for (const std::string& name : files) {
    const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + name;
    std::vector<double> ours, peer, header;
    bool failed = !Read_Ours(path);  // untimed warm-up of both sides
#ifdef BRANTHOLME_BENCH_PEER
    bool peer_failed = !Read_Peer(path);
#endif
    for (int r = 0; r < repeats && !failed; ++r) {
      const double t = Time_Loads([&] { return Read_Ours(path); }, loads);
      if (t < 0) failed = true;
      ours.push_back(t);
      header.push_back(Time_Loads([&] { return Read_Header(path); }, loads));
#ifdef BRANTHOLME_BENCH_PEER
      if (peer_failed) continue;
      const double p = Time_Loads([&] { return Read_Peer(path); }, loads);
      if (p < 0) peer_failed = true;
      peer.push_back(p);
#endif
    }
    if (failed) {
      std::printf("%-44s does not load\n", name.c_str());
      continue;
    }
#ifdef BRANTHOLME_BENCH_PEER
    if (peer_failed) peer.clear();
#endif
    Print_Row(name.c_str(), "ours", Of(ours), "peer", Of(peer));
    const Spread h = Of(header);
    std::printf("%-44s of which the header read %.3f / %.3f ms\n", "", h.min * 1e3, h.median * 1e3);
  }
}

// ---- JPEG-2000: the glue against a bare OpenJPEG decode --------------------

struct Memory {
  const uint8_t* data;
  OPJ_SIZE_T size, pos;
};

OPJ_SIZE_T Memory_Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  n = std::min(n, m->size - m->pos);
  std::memcpy(buffer, m->data + m->pos, n);
  m->pos += n;
  return n;
}

OPJ_OFF_T Memory_Skip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  const OPJ_SIZE_T ahead = std::min<OPJ_SIZE_T>(static_cast<OPJ_SIZE_T>(n), m->size - m->pos);
  m->pos += ahead;
  return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL Memory_Seek(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (to < 0 || static_cast<OPJ_SIZE_T>(to) > m->size) return OPJ_FALSE;
  m->pos = static_cast<OPJ_SIZE_T>(to);
  return OPJ_TRUE;
}

// The library alone: stream, codec, header, decode, image released.
bool Bare_OpenJPEG(const uint8_t* data, int32_t size) {
  const bool jp2 = size >= 8 && std::memcmp(data + 4, "jP  ", 4) == 0;
  Memory memory{data, static_cast<OPJ_SIZE_T>(size), 0};
  opj_stream_t* stream = opj_stream_default_create(OPJ_TRUE);
  opj_stream_set_user_data(stream, &memory, nullptr);
  opj_stream_set_user_data_length(stream, memory.size);
  opj_stream_set_read_function(stream, Memory_Read);
  opj_stream_set_skip_function(stream, Memory_Skip);
  opj_stream_set_seek_function(stream, Memory_Seek);
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* image = nullptr;
  const bool ok = opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) &&
                  opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
  if (image) opj_image_destroy(image);
  opj_destroy_codec(codec);
  opj_stream_destroy(stream);
  return ok;
}

int g_repeats = 5, g_loads = 20;
NEMA_Decoder_Fct g_real_jpg = nullptr;
Spread g_bare;  // the bare decode of the last frame timed

// The first frame's code stream in the pixel data: from its JP2 signature box
// or its SOC and SIZ markers to the end.
const uint8_t* First_Stream(const uint8_t* buffer, int32_t size, int32_t* length) {
  static const uint8_t jp2[8] = {0, 0, 0, 12, 'j', 'P', ' ', ' '}, j2k[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const uint8_t* end = buffer + size;
  const uint8_t* at = std::search(buffer, end, jp2, jp2 + 8);
  if (at == end) at = std::search(buffer, end, j2k, j2k + 4);
  *length = static_cast<int32_t>(end - at);
  return at == end ? nullptr : at;
}

// Stands in the decoder table for the reader's call: times the frame glue
// and the bare library on the first frame's bytes, then hands the pixel data
// to the real decoder.
uint8_t* Timed_Jpeg2000(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size) {
  int32_t length = 0;
  const uint8_t* stream = buffer ? First_Stream(buffer, size, &length) : nullptr;
  if (!stream) {
    std::printf("  no JPEG-2000 code stream found\n");
    return g_real_jpg(owner, ima, buffer, size);
  }
  const auto glue_once = [&] {
    uint8_t* out = NEMA_Decompress_JasPer(owner, ima, const_cast<uint8_t*>(stream), length);
    free(out);
    return out != nullptr;
  };
  const auto bare_once = [&] { return Bare_OpenJPEG(stream, length); };
  glue_once();
  bare_once();
  std::vector<double> glue, bare;
  for (int r = 0; r < g_repeats; ++r) {
    glue.push_back(Time_Loads(glue_once, g_loads));
    bare.push_back(Time_Loads(bare_once, g_loads));
  }
  char name[64];
  std::snprintf(name, sizeof name, "  frame %dx%d, %d bytes", ima->x, ima->y, length);
  const Spread g = Of(glue), b = Of(bare);
  g_bare = b;
  Print_Row(name, "glue", g, "bare", b);
  std::printf("%-44s glue - bare: %.3f / %.3f ms\n", "", (g.min - b.min) * 1e3, (g.median - b.median) * 1e3);
  return g_real_jpg(owner, ima, buffer, size);
}

void Compare_Jpeg2000(const std::vector<std::string>& files) {
  std::printf("JPEG-2000 frames: glue against bare OpenJPEG, then the reader's whole load of the file against\n"
              "the bare decode (min / median of %d runs of %d, per decode)\n",
              g_repeats, g_loads);
  for (const std::string& name : files) {
    const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + name;
    std::printf("%s\n", name.c_str());
    g_bare = Spread{};
    {
      NEMA_Decoders_Swap swap;
      g_real_jpg = swap.decoders().jpg;
      swap.decoders().jpg = &Timed_Jpeg2000;
      if (!Read_Ours(path)) {
        std::printf("  does not load\n");
        continue;
      }
    }
    std::vector<double> ours;
    for (int r = 0; r < g_repeats; ++r) ours.push_back(Time_Loads([&] { return Read_Ours(path); }, g_loads));
    Print_Row("  reader load", "ours", Of(ours), "bare", g_bare);
  }
}

bool Wanted(const std::vector<std::string>& groups, const char* group) {
  return groups.empty() || std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> groups;
  if (argc == 4 && std::strcmp(argv[1], "--ours") == 0) {
    // Our load of one file, again and again (for a profiler).
    Error_Callback = &Quiet;
    Trace_Mode = 0;
    Program_Keep_Freed_Memory();
    for (int i = std::max(1, std::atoi(argv[3])); i > 0; --i)
      if (!Read_Ours(argv[2])) return 1;
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) g_repeats = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) g_loads = std::max(1, std::atoi(argv[++i]));
    else groups.push_back(argv[i]);
  }
  Error_Callback = &Quiet;
  Trace_Mode = 0;
  Program_Keep_Freed_Memory();
#ifdef BRANTHOLME_BENCH_PEER
  OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
  DJDecoderRegistration::registerCodecs();
  DcmRLEDecoderRegistration::registerCodecs();
#else
  std::printf("peer: not built (its development package was not found)\n");
#endif
  if (Wanted(groups, "lossless"))
    Compare_Files("Lossless JPEG", {"/dicom/CT_small_jpll_sv1.dcm", "/dicom/MR_small_jpll_p14.dcm",
                                    "/dicom-vendor/elscint_ct_jpegll.dcm",
                                    "/dicom-vendor/enhanced_ct_2frame_jpegll16_fragmented.dcm"},
                  g_repeats, g_loads);
  if (Wanted(groups, "extended"))
    Compare_Files("12-bit extended JPEG", {"/dicom/JPGExtended.dcm", "/dicom-vendor/ge_genie_nm_jpeg12bit.dcm"},
                  g_repeats, g_loads);
  if (Wanted(groups, "palette"))
    Compare_Files("Palette RLE", {"/dicom-vendor/philips_cx50_us_rle_2frame.dcm", "/dicom-vendor/us_palette_10frame_rle.dcm"},
                  g_repeats, g_loads);
  if (Wanted(groups, "j2k"))
    Compare_Jpeg2000({"/dicom/CT_small_j2k.dcm", "/dicom/MR_small_jp2klossless.dcm", "/dicom/JPEG2000.dcm",
                      "/dicom-vendor/philips_brilliance_ct_marotech_jp2.dcm"});
  return 0;
}
