/*
 * Loads image files into Image_List. Image_Read_File checks that the file can be read, recognises
 * its format, reads its headers and pixel data, and splits multi-frame records into one record per
 * slot starting at a given slot. Every frame of a record gets the record's shared value range. A
 * file that is not recognised is scanned for line-ending damage, and Load_One then opens a raw
 * image window for it. The command-line, dialog and drop loaders all go through Load_One, which
 * enforces the file and image limits and removes a file's records when they would pass the list's
 * end. The open-file dialog is set up here as well.
 */
#include "viewer/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "convert/core/image_split.h"
#include "convert/core/orientation.h"
#include "platform/win_error.h"
#include "platform/win_shell.h"
#include "util/error_text.h"
#include "util/message.h"
#include "viewer/image_list.h"
#include "viewer/raw_window.h"

// File_Dialog_Init fills the fixed fields; File_Dialog_Open sets the owner, buffers and flags on
// each call.
OPENFILENAMEA File_Dialog = {};
char File_Dialog_File[FILE_DIALOG_FILE_SIZE] = {};
char File_Dialog_Title[FILE_DIALOG_TITLE_SIZE] = {};

namespace {

void File_Line(const char* path) { Error_Fct(Error_Window, KIND_WARNING, "\xF1\x02\t\t file: \x01%s ", path); }

// An unrecognised file: warns when no line feed before the last byte is
// followed by anything but a carriage return. Read in blocks, so a file of
// any size is scanned without holding it. -1, or 0 when it cannot be read.
int Check_Unrecognised(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02 Unable to open file !");
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x01\t\t file: \x01%s ", path);
    Error_Fct(Error_Window, KIND_WARNING, "\x02\t\t %s", Error_Text_Errno(error));
    return 0;
  }
  // A line feed at the end of one block is carried in pending_lf and judged against the first byte
  // of the next. Example: "a\nb" sets good_lf, while "\n\r\n" at the end of the file never does
  // and draws the warning.
  std::vector<unsigned char> block(1 << 16);
  bool pending_lf = false;  // the previous block ended in a line feed
  bool good_lf = false;
  for (;;) {
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0) {
      const int error = errno;
      close(fd);
      Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02 Unable to read file !");
      Error_Fct(Error_Window, KIND_ERRLOG, "while reading");
      Error_Fct(Error_Window, KIND_WARNING, "\x02\t\t %s", Error_Text_Errno(error));
      return 0;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got && !good_lf; ++i) {
      if (pending_lf && block[i] != 0x0D) good_lf = true;
      pending_lf = block[i] == 0x0A;
    }
    if (good_lf) break;
  }
  close(fd);
  if (!good_lf) {
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x05WARNING:\x02 CR/LF data corruption error!");
    Error_Fct(Error_Window, KIND_WARNING, "\x02The \x22" "CR\x22 characters have been expanded to \x22" "CR/LF\x22");
    Error_Fct(Error_Window, KIND_WARNING, "\x02probably when transfering the images to a DOS");
    Error_Fct(Error_Window, KIND_WARNING, "\x02system.  Please correct this problem before");
    Error_Fct(Error_Window, KIND_WARNING, "\x02" "attempting to view the images.");
  }
  // -1 is returned whether or not the warning was written.
  return -1;
}

// The message style of a loader: the command line's or the dialog's and drop's.
enum class Loader { Command_Line, Interactive };

// Frees the records of slots first..last and empties them.
void Free_Slots(int first, int last) {
  // An empty range, last below first, frees nothing.
  for (int i = first; i <= last; ++i) {
    Vald_Image_Free_Header(Error_Window, Image_List[i]);
    Image_List[i] = nullptr;
  }
}

// One name of a loader; false when the loader stops.
bool Load_One(HWND window, HINSTANCE instance, Loader style, int* last, const char* path) {
  // Checked before reading, so the file index last+1 always stays below LOAD_FILE_LIMIT.
  if (*last + 1 >= LOAD_FILE_LIMIT) {
    Error_Fct(window, KIND_ERROR, "\xF1\x04" "ERROR:\x01 The program will not open more than %d files at a time !",
              LOAD_FILE_LIMIT);
    return false;
  }
  Error_Fct(window, KIND_REPORT, "\x02reading file[%d]:\x01 %s", *last + 1, path);
  // n is the number of images placed from slot last+1, 0 on failure, or -1 for a file that is not
  // recognised.
  int n = Image_Read_File(path, *last + 1);
  // An unrecognised file opens a raw image info window, which adds its images later.
  if (n == -1) {
    // The raw window adds its images later, so this file counts as zero images now.
    n = 0;
    if (Raw_Window_Open(nullptr, instance, path) < 0) {
      Error_Fct(window, KIND_ERRLOG, "file:%s line:%d", "scan_proc_tools", __LINE__);
      Error_Fct(window, KIND_ERRLOG, "in CreateWindow()");
      Error_Fct(window, KIND_ERRLOG, "%s", Error_Text_Windows(GetLastError()));
      return false;
    }
  }
  if (n > 1)
    Error_Fct(window, KIND_REPORT, style == Loader::Command_Line ? "This file has %d images" : "this file has %d images",
              n);
  // Example: last 7990 with n 10 fills slots 7991..8000. That reaches 8000, so the records are
  // freed and loading stops; the spare list slots past IMAGE_LIST_MAX leave room for those records
  // to be placed first.
  if (*last + n >= IMAGE_LIST_MAX) {
    Free_Slots(*last + 1, *last + n);  // the list stays as it was before the file
    if (style == Loader::Command_Line)
      Error_Fct(window, KIND_REPORT, "Maximum of %d images at a time!", IMAGE_LIST_MAX);
    else
      Error_Fct(window, KIND_WARNING, "\xF1\x05WARNING:\x01 Maximum of %d images at a time!", IMAGE_LIST_MAX);
    return false;
  }
  *last += n;
  // The open-file dialog opens where the last file came from.
  if (n > 0) SHAddToRecentDocs(SHARD_PATHA, path);
  return true;
}

}  // namespace

// Returns the frame total, 0 on any error, or -1 for an unrecognised format.
int Image_Read_File(const char* path, int slot) {
  Error_Fct(Error_Window, KIND_TRACE4, "in Image_Read_File(%s)", path);
  // Asked without opening the file, which the recognition opens next.
  if (access(path, R_OK) != 0) {
    const int error = errno;
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02 Unable to open file !");
    File_Line(path);
    Error_Fct(Error_Window, KIND_WARNING, "\x01\t\t %s", Error_Text_Errno(error));
    return 0;
  }
  // Format 0 means a header error, 2 means not an image, 1 means unrecognised; any other value is
  // read.
  const int format = Vald_Image_Format_Get(Error_Window, 0, path);
  if (format == 0) {
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02\t in header of image !\xF0");
    File_Line(path);
    return 0;
  }
  Error_Fct(Error_Window, KIND_TRACE4, "--> format:%d (%s) image:(%s)", format, Image_Format_Name(format), path);
  if (format == 2) {
    Error_Fct(Error_Window, KIND_REPORT, "Not an image");
    return 0;
  }
  if (format == 1) return Check_Unrecognised(path);

  // The file is recognised once: the header read takes the format found.
  Image_Header_List records = Vald_Image_Header_Read(Error_Window, 0, path, format);
  if (!records) {
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02 Unable to read image header !");
    File_Line(path);
    return 0;
  }
  // total counts frames, placed counts filled slots, and i is shared with fail, so fail frees only
  // the records not yet placed.
  int total = 0, placed = 0;
  size_t i = 0;
  // A failure part-way releases what the file placed and what is left of it.
  auto fail = [&]() {
    Free_Slots(slot, slot + placed - 1);
    for (; records[i]; ++i) Vald_Image_Free_Header(Error_Window, records[i]);
    std::free(records);
    return 0;
  };
  auto too_many = [&]() {
    Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02\t too many images! (Maximum of %d images at a time)\xF0",
              IMAGE_LIST_MAX);
    return fail();
  };
  // The images the header gives are counted before any is read.
  int64_t announced = 0;
  // Each z·t product is taken in 64 bits, so a file that declares too many frames is refused
  // before any pixel data is read.
  for (size_t k = 0; records[k]; ++k) announced += static_cast<int64_t>(records[k]->z) * records[k]->t;
  if (announced > IMAGE_LIST_MAX || slot + announced > IMAGE_LIST_SLOTS) return too_many();
  for (; records[i]; ++i) {
    Image_Header* ima = records[i];
    Image_Header_Orient(Error_Window, ima);
    if (Vald_Image_Get_Image(Error_Window, ima) <= 0) {
      Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02 Unable to read image data !");
      File_Line(path);
      return fail();
    }
    const int n = ima->z * ima->t;
    total += n;
    // The cap is checked again with each record's counts after its data is read.
    if (total > IMAGE_LIST_MAX || slot + total > IMAGE_LIST_SLOTS) return too_many();
    Image_Header** target = Image_List + slot + placed;
    if (n > 1) {
      // The split writes n records from target. On a count mismatch those slots are freed and
      // emptied, and fail frees record i.
      const int made = Vald_Image_Image_Split(Error_Window, ima, target);
      if (made != n) {
        Error_Fct(Error_Window, KIND_WARNING, "\xF1\x04" "ERROR:\x02\t Spliting Image in %d! (ret=%d)\xF0", n, made);
        for (int k = 0; k < n; ++k) {
          Vald_Image_Free_Header(Error_Window, target[k]);
          target[k] = nullptr;
        }
        return fail();
      }
      // Once split, the original multi-frame record is released; its slots now hold the split
      // records.
      Vald_Image_Free_Header(Error_Window, ima);
    } else {
      target[0] = ima;
    }
    // The range covers only this record's frames. Example: frames with minimums 0 and -10 and
    // maximums 100 and 200 all get -10..200.
    int32_t lo = target[0]->g2.pix_min, hi = target[0]->g2.pix_max;
    for (int k = 1; k < n; ++k) {
      if (target[k]->g2.pix_min < lo) lo = target[k]->g2.pix_min;
      if (target[k]->g2.pix_max > hi) hi = target[k]->g2.pix_max;
    }
    for (int k = 0; k < (n > 1 ? n : 1); ++k) {
      target[k]->g2.series_min = lo;
      target[k]->g2.series_max = hi;
    }
    placed += n > 1 ? n : 1;
  }
  std::free(records);
  Error_Fct(Error_Window, KIND_TRACE4, "--> Donne");
  return total;
}

// names is a list ended by a null pointer; loading stops at the first file Load_One refuses.
// Returns the new last slot.
int Image_Read_List(HWND window, HINSTANCE instance, int last, Image_Header**, char** names) {
  if (!names) return last;
  for (char** name = names; *name; ++name)
    if (!Load_One(window, instance, Loader::Command_Line, &last, *name)) break;
  return last;
}

int Image_Read_Selection(HWND window, HINSTANCE instance, int last, const char* file, const char* title, char separator,
                         Image_Header**) {
  Error_Fct(window, KIND_REPORT, "");
  if (title && *title) {
    Load_One(window, instance, Loader::Interactive, &last, file);
    return last;
  }
  // The folder, then the names, each ended by the separator; an empty name ends them.
  std::string folder = file;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const char* name = file + std::char_traits<char>::length(file) + 1;
  while (*name) {
    const char* end = name;
    while (*end && *end != separator) ++end;
    const std::string path = folder + std::string(name, end);
    if (!Load_One(window, instance, Loader::Interactive, &last, path.c_str())) break;
    name = *end == separator ? end + 1 : end;
  }
  return last;
}

int Image_Read_Drop(HWND window, HINSTANCE instance, int last, HDROP drop, Image_Header**) {
  Error_Fct(window, KIND_REPORT, "");
  // Index 0xFFFFFFFF asks for the number of dropped files.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Each name at its own length.
    const UINT length = DragQueryFileA(drop, i, nullptr, 0);
    // Room for the terminator is made for the call, then dropped from the string.
    std::string name(length + 1, '\0');
    DragQueryFileA(drop, i, name.data(), length + 1);
    name.resize(length);
    if (!Load_One(window, instance, Loader::Interactive, &last, name.c_str())) break;
  }
  // The drop handle is released even when loading stops early.
  DragFinish(drop);
  return last;
}

void File_Dialog_Init(HWND window) {
  // Pairs of label and pattern, each ended by a NUL; the literal's own final NUL ends the list.
  static const char filter[] =
      "All Files (*.*)\0*.*\0DICOM Files (*.dcm)\0*.dcm\0PAPYRUS 3 Files (*.pa3)\0*.pa3\0";
  File_Dialog = OPENFILENAMEA{};
  File_Dialog.lStructSize = sizeof(OPENFILENAMEA);
  File_Dialog.hwndOwner = window;
  File_Dialog.lpstrFilter = filter;
  File_Dialog.nFilterIndex = 1;
  File_Dialog.nMaxFile = FILE_DIALOG_FILE_SIZE;
  File_Dialog.nMaxFileTitle = FILE_DIALOG_TITLE_SIZE;
}

int File_Dialog_Open(HWND window, char* file, char* title) {
  File_Dialog.hwndOwner = window;
  File_Dialog.lpstrFile = file;
  File_Dialog.lpstrFileTitle = title;
  // With OFN_EXPLORER and multi-select, a multiple choice arrives as the folder and then NUL-ended
  // names, the layout Image_Read_Selection reads. The return value is nonzero when files were
  // chosen.
  File_Dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT |
                      OFN_HIDEREADONLY;
  return GetOpenFileNameA(&File_Dialog);
}
