/*
 * Tests the builders of error texts. A Windows code gets a bracketed name from a code table
 * followed by the system text, and a code whose facility field is Win32 also gets a facility
 * prefix. Code 0 reads the thread's last error. Further tests cover the size and sample entries of
 * the name table, the file dialog's extended error, OpenGL codes and errno texts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win_commdlg.h"
#include "platform/win_error.h"
#include "util/error_text.h"

namespace {

TEST(ErrorText, WindowsCodesGetFacilityNameAndSystemText) {
  const std::string not_found = std::strerror(ENOENT);
  const std::string denied = std::strerror(EACCES);
  // The expected system texts are built from strerror, because here they match the C library's
  // texts for ENOENT and EACCES.
  EXPECT_EQ(std::string(Error_Text_Windows(2)), "[ERROR_FILE_NOT_FOUND] " + not_found);
  // The plain code 5 shifted into facility 7 and the full 0x80070005 form give the same text, both
  // prefixed with the facility name.
  EXPECT_EQ(std::string(Error_Text_Windows((7u << 16) + 5)), "(facility=Win32) [ERROR_ACCESS_DENIED] " + denied);
  EXPECT_EQ(std::string(Error_Text_Windows(0x80070005u)), "(facility=Win32) [ERROR_ACCESS_DENIED] " + denied);
  // A known name without a system text, and codes of other facilities.
  EXPECT_STREQ(Error_Text_Windows(1060), "--- ? ---");
  EXPECT_STREQ(Error_Text_Windows(1400), "--- ? ---");
  // A code from another facility gets the same fallback as a name without a system text.
  EXPECT_STREQ(Error_Text_Windows((3u << 16) + 2), "--- ? ---");
  // Code 0 is the thread's last error.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(std::string(Error_Text_Windows(0)), "[ERROR_ACCESS_DENIED] " + denied);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(std::string(Error_Text_Windows(0)), "[ERROR_SUCCESS] " + std::string(std::strerror(0)));
}

TEST(ErrorText, NameTable) {
  int count = 0;
  // Scanning every 16-bit code counts the named entries, so adding or removing a table row changes
  // the expected 295.
  for (uint32_t code = 0; code < 0x10000; ++code) count += Error_Code_Name(code) != nullptr;
  EXPECT_EQ(count, 295);
  // Names keep the table's own spelling, lower-case "64k" included, and entries from 2000 on carry
  // an "OpenGL" prefix.
  const std::pair<uint32_t, const char*> rows[] = {
      {0, "[ERROR_SUCCESS]"},
      {194, "[ERROR_ITERATED_DATA_EXCEEDS_64k]"},
      {199, "[ERROR_AUTODATASEG_EXCEEDS_64k]"},
      {1460, "[ERROR_TIMEOUT]"},
      {2000, "OpenGL [ERROR_INVALID_PIXEL_FORMAT]"},
      {2005, "OpenGL [ERROR_CLIPPING_NOT_SUPPORTED]"},
  };
  for (const auto& [code, name] : rows) EXPECT_STREQ(Error_Code_Name(code), name);
  EXPECT_EQ(Error_Code_Name(35), nullptr);
  EXPECT_EQ(Error_Code_Name(1060), nullptr);
}

TEST(ErrorText, DialogAndOpenGL) {
  // A choice too long for the dialog's buffer, then a cancel.
  char file[8] = "";
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  // The file chooser is scripted: Clear drops any queued replies and Queue sets the next one. An
  // eight-byte buffer cannot hold the queued path, so the call fails with BUFFERTOOSMALL.
  platform::Clear_File_Chooser();
  platform::Queue_File_Chooser_Answer({"/a/rather/long/path.dcm"});
  EXPECT_EQ(GetOpenFileNameA(&dialog), FALSE);
  EXPECT_STREQ(Error_Text_Dialog(), "[WindowExtended] BUFFERTOOSMALL");
  // A wrong lStructSize fails with STRUCTSIZE.
  dialog.lStructSize = 1;
  EXPECT_EQ(GetOpenFileNameA(&dialog), FALSE);
  EXPECT_STREQ(Error_Text_Dialog(), "[WindowExtended] STRUCTSIZE");
  dialog.lStructSize = sizeof dialog;
  // An empty reply acts as a cancel, which fails without any extended error, so the dialog text is
  // null.
  platform::Queue_File_Chooser_Answer({});
  EXPECT_EQ(GetOpenFileNameA(&dialog), FALSE);
  EXPECT_EQ(Error_Text_Dialog(), nullptr);

  EXPECT_STREQ(Error_Text_OpenGL(0x502), "[GL_INVALID_OPERATION] Operation illegal in current state");
  // A code missing from the table is reported with its decimal value, here 0x506 as 1286.
  EXPECT_STREQ(Error_Text_OpenGL(0x506), "Unknown OpenGL error (err_no=1286)");
}

TEST(ErrorText, Errno) {
  EXPECT_STREQ(Error_Text_Errno(ENOENT), std::strerror(ENOENT));
  errno = EACCES;
  // An argument of 0 means the current errno.
  EXPECT_STREQ(Error_Text_Errno(0), std::strerror(EACCES));
  // Earlier results stay valid for a few calls.
  const char* first = Error_Text_Errno(ENOENT);
  Error_Text_Errno(EACCES);
  EXPECT_STREQ(first, std::strerror(ENOENT));
}

}  // namespace
