// dicom_mutate FOLDER ROUNDS [SEED]: reads every .dcm file of FOLDER, then
// ROUNDS times takes one at random, damages it (flipped bits, random bytes,
// lengths set to large or undefined values, bytes the reader looks for, a
// cut) and runs the header read and the image read on it from memory. Built
// with the sanitizers, it finds reads outside a buffer, leaks and crashes on
// damaged files; messages are swallowed. Exit status 0 when every round ran.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/readers.h"
#include "util/message.h"

namespace {

int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

std::vector<std::vector<uint8_t>> Read_Folder(const std::string& folder) {
  std::vector<std::vector<uint8_t>> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dcm") != 0) continue;
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) files.push_back(std::move(bytes));
  }
  closedir(dir);
  return files;
}

void Damage(std::vector<uint8_t>& b, std::mt19937& rng) {
  static const uint8_t kMarks[] = {0x00, 0xFF, 0xFE, 0xE0, 0xDD, 0x0D, 0x7F, 0x10, 0x28};
  const int kind = (int)(rng() % 4);
  const int count = 1 + (int)(rng() % 8);
  for (int m = 0; m < count; ++m) {
    const size_t at = rng() % b.size();
    switch (kind) {
      case 0: b[at] ^= (uint8_t)(1u << (rng() % 8)); break;
      case 1: b[at] = (uint8_t)rng(); break;
      case 2:
        if (at + 4 <= b.size()) {
          const uint32_t length = rng() % 3 == 0 ? 0xFFFFFFFFu : (uint32_t)(rng() % 100000);
          memcpy(&b[at], &length, 4);
        }
        break;
      default: b[at] = kMarks[rng() % sizeof kMarks]; break;
    }
  }
  if (rng() % 5 == 0) b.resize(1 + rng() % b.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: dicom_mutate FOLDER ROUNDS [SEED]\n");
    return 2;
  }
  const std::vector<std::vector<uint8_t>> files = Read_Folder(argv[1]);
  if (files.empty()) {
    fprintf(stderr, "dicom_mutate: no .dcm file in %s\n", argv[1]);
    return 2;
  }
  const long rounds = atol(argv[2]);
  std::mt19937 rng(argc > 3 ? (unsigned)atol(argv[3]) : 1u);
  Error_Callback = &Quiet;
  for (long round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = files[rng() % files.size()];
    Damage(bytes, rng);
    Image_Header_List list = Vald_Image_Header_Read(nullptr, (int32_t)bytes.size(), (const char*)bytes.data(), 0);
    if (!list) continue;
    for (int k = 0; list[k]; ++k) NEMA_Read_Image(nullptr, list[k]);
    Vald_Image_Header_Free_List(nullptr, list);
  }
  printf("dicom_mutate: %ld rounds over %zu files\n", rounds, files.size());
  return 0;
}
