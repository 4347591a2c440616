/*
 * Checks the emulated registry. Values live in INI-like text files: a system file whose path sits
 * in Registry_System_File, and a per-user file found through XDG_CONFIG_HOME. Failures are
 * reported through Error_Callback. A fixture points both locations into a private temporary
 * folder, records every callback call into registry_seen and restores the global state afterwards.
 * Each test writes file contents, calls the lookup and setter functions, and compares the returned
 * values, the file on disk, and the recorded message lines and kinds.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "util/message.h"
#include "util/program.h"
#include "util/registry.h"
#include "util/text.h"

namespace {

// One recorded callback call: its kind argument and its text, copied into a std::string so later
// checks don't depend on the caller's buffer.
struct Registry_Seen {
  uint32_t kind;
  std::string text;
};
std::vector<Registry_Seen> registry_seen;

// Installed as Error_Callback by the fixture; it appends every message in arrival order and
// returns 1 for each.
int32_t Registry_Record(HWND, uint32_t kind, const char* text) {
  registry_seen.push_back({kind, text});
  return 1;
}

// Section header for the program's App Paths entry; each case appends value lines after it to make
// a whole system file.
const char kAppKey[] = "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Brantholme.exe]\n";

class RegistryTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is pointed into the temporary folder so Registry_User_File resolves there.
  // Registry_System_File is saved, then overwritten with a path in the same folder. Trace_Mode is
  // switched on here and off again in TearDown.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    std::memcpy(saved_system, Registry_System_File, sizeof saved_system);
    Str_Copy_Bounded(Registry_System_File, sizeof Registry_System_File, (tmp / "system.ini").c_str());
    Error_Callback = Registry_Record;
    Trace_Mode = 1;
    registry_seen.clear();
  }
  // Restores the saved system path and clears the callback and trace mode, so later tests in the
  // same binary see the defaults again.
  void TearDown() override {
    std::memcpy(Registry_System_File, saved_system, sizeof saved_system);
    Error_Callback = nullptr;
    Trace_Mode = 0;
  }
  // Creates the Brantholme folder under the temporary config home first, since Temp_Dir::Write
  // only opens a file and creates no folders.
  void User_File(const std::string& text) {
    std::filesystem::create_directories(tmp / "config/Brantholme");
    Temp_Dir::Write(Registry_User_File(), text);
  }
  // Only the recorded texts, so a whole message sequence can be compared in one expectation.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Registry_Seen& s : registry_seen) out.push_back(s.text);
    return out;
  }
  Temp_Dir tmp;
  // SetUp and TearDown copy sizeof saved_system bytes each way, so this size sets how much of
  // Registry_System_File is saved and restored.
  char saved_system[256];
};

TEST_F(RegistryTest, InstallFolderFromAppPaths) {
  struct Case {
    const char* program;
    std::string values;
    const char* folder;
  };
  // The expected folders show these rules. The Path value comes back with one '/' added, even when
  // it already ends in one. A default value '@' holding the program file gives that file's folder.
  // Value names match without regard to case. Quotes are stripped while inner blanks stay. Path
  // wins over '@' when both are present. "Brantholme" and "Brantholme.exe" reach the same key.
  const Case cases[] = {
      {"Brantholme", "Path=/opt/brantholme\n", "/opt/brantholme/"},
      {"Brantholme.exe", "Path=/opt/brantholme\n", "/opt/brantholme/"},
      {"Brantholme", "Path=/opt/b/\n", "/opt/b//"},
      {"Brantholme", "@=/usr/lib/brantholme/brantholme.exe\n", "/usr/lib/brantholme/"},
      {"Brantholme", "path = \"/opt/with blank \"\n@=/ignored/x\n", "/opt/with blank /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    Temp_Dir::Write(tmp / "system.ini", kAppKey + c.values);
    registry_seen.clear();
    char result[256] = "";
    // Success returns 1 and also sends exactly one line quoting the folder; registry_seen is
    // cleared per case, so the count is per lookup.
    EXPECT_EQ(Registry_Get_Path(c.program, result, sizeof result), 1);
    EXPECT_STREQ(result, c.folder);
    ASSERT_EQ(registry_seen.size(), 1u);
    EXPECT_EQ(registry_seen[0].text, "Registry_Get_Path(): Installation Path from registry = \"" + std::string(c.folder) + "\"");
  }

  // The per-user file takes over; a small result buffer is cut.
  User_File(std::string(kAppKey) + "Path=/home/me/brantholme\n");
  // Eight bytes hold seven characters plus the terminator, so "/home/me/brantholme" is cut to
  // "/home/m".
  char small[8];
  EXPECT_EQ(Registry_Get_Path("Brantholme", small, sizeof small), 1);
  EXPECT_STREQ(small, "/home/m");
}

TEST_F(RegistryTest, InstallFolderFailures) {
  // A program key with neither value: two warnings, the result unchanged.
  Temp_Dir::Write(tmp / "system.ini", std::string(kAppKey) + "Other=1\n");
  // Filled beforehand so the check below can show that a failed lookup leaves the buffer
  // untouched.
  char result[64] = "unchanged";
  EXPECT_EQ(Registry_Get_Path("Brantholme", result, sizeof result), 0);
  EXPECT_STREQ(result, "unchanged");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"\xF1\x05" "WARNING:\x02 Failed to get in Registry information",
                                               "The application ma have been installed incorectly..."}));
  EXPECT_EQ(registry_seen[0].kind, 2u);

  // No entry for the program (an upper-case ".EXE" is not ".exe"): four trace lines.
  registry_seen.clear();
  // The existing suffix differs in case, so ".exe" is appended and the key sought becomes
  // "Brantholme.EXE.exe", which the system file lacks.
  EXPECT_EQ(Registry_Get_Path("Brantholme.EXE", result, sizeof result), 0);
  ASSERT_EQ(registry_seen.size(), 4u);
  EXPECT_EQ(registry_seen[0].text, "Failed in Registry_Get_Path(Brantholme.EXE,unchanged)");
  // The second trace line carries a source location whose line number can change, so only its
  // prefix is compared.
  EXPECT_EQ(registry_seen[1].text.rfind("File:win_registry Line:", 0), 0u);
  EXPECT_EQ(registry_seen[2].text, "Unable to access key: Brantholme.EXE.exe");
  EXPECT_EQ(registry_seen[3].text, "[ERROR_FILE_NOT_FOUND] " + std::string(std::strerror(ENOENT)));
  for (const Registry_Seen& s : registry_seen) EXPECT_EQ(s.kind, 11u);

  // Without settings the program falls back on its data folder.
  EXPECT_EQ(Program_Data_Folder(), BRANTHOLME_BUILD_DATA_DIR);
}

TEST_F(RegistryTest, ValuesRoundTripAtomically) {
  // Seed file with a comment, a Viewer section holding one dword value, and an unrelated section;
  // all three must survive the rewrites below.
  User_File("; kept comment\n[SOFTWARE\\Brantholme\\Viewer]\nSpeed=dword:0000000a\n\n[Other]\nx=1\n");
  // Held open, the first file keeps its inode, which a new file cannot reuse.
  const int original = open(Registry_User_File().c_str(), O_RDONLY);
  // fstat on the held descriptor records the inode of the file as it was before any write.
  struct stat before;
  ASSERT_EQ(fstat(original, &before), 0);

  // -42 is stored as its 32-bit two's complement, ffffffd6, which the file text is checked for
  // below.
  EXPECT_EQ(Registry_Set_Value_Int("Viewer", "Speed", -42), 1);
  // A new value in an existing section is placed right after that section's last value, ahead of
  // the blank line and the next section.
  EXPECT_EQ(Registry_Set_Value_Int("Viewer", "Zoom", 3), 1);
  // The getter must return this exact text, including the leading blank, quotes, backslashes, a
  // newline and a trailing tab.
  const std::string tricky = " \"C:\\Program Files\\x\"\nsecond line\t";
  EXPECT_EQ(Registry_Set_Value_String("Viewer", "Folder", tricky.c_str()), 1);
  // A nested key not yet in the file is created as a new section.
  EXPECT_EQ(Registry_Set_Value_String("New\\Deep", "Name", "plain text"), 1);
  // Text that looks like a dword entry must still read back as text, not be turned into a number.
  EXPECT_EQ(Registry_Set_Value_String("New\\Deep", "Fake", "dword:00000001"), 1);
  // Successful writes report nothing through the callback.
  EXPECT_TRUE(registry_seen.empty());

  int32_t number = 0;
  // Section and value names match regardless of case: "speed" finds Speed and "viewer" finds
  // Viewer.
  EXPECT_EQ(Registry_Get_Value_Int("Viewer", "speed", &number), 1);
  EXPECT_EQ(number, -42);
  EXPECT_EQ(Registry_Get_Value_Int("viewer", "Zoom", &number), 1);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(std::string(Registry_Get_Value_String("Viewer", "Folder")), tricky);
  EXPECT_STREQ(Registry_Get_Value_String("New\\Deep", "Name"), "plain text");
  EXPECT_STREQ(Registry_Get_Value_String("New\\Deep", "Fake"), "dword:00000001");

  const std::string file = Temp_Dir::Read(Registry_User_File());
  // The comment line and the original section must come first, followed by the rewritten and added
  // values in this order.
  EXPECT_EQ(file.rfind("; kept comment\n[SOFTWARE\\Brantholme\\Viewer]\nSpeed=dword:ffffffd6\nZoom=dword:00000003\n", 0),
            0u)
      << file;
  EXPECT_NE(file.find("[Other]\nx=1\n"), std::string::npos);
  // Written beside and renamed over: a new file, no temporary left behind.
  struct stat after;
  // The path now names a different inode than the still-open original, so the file was replaced by
  // a new one rather than rewritten in place.
  ASSERT_EQ(stat(Registry_User_File().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  close(original);
  int entries = 0;
  // Counts what is left in the settings folder; a leftover temporary file would make this more
  // than one.
  for (const auto& e : std::filesystem::directory_iterator(tmp / "config/Brantholme")) entries += e.exists();
  EXPECT_EQ(entries, 1);
}

TEST_F(RegistryTest, ValueFailures) {
  // Sentinel that a failed read must leave in place.
  int32_t number = 7;
  // No maker key at all.
  EXPECT_EQ(Registry_Get_Value_Int("Viewer", "Speed", &number), 0);
  EXPECT_EQ(number, 7);
  // With no user file at all, the failure yields five lines: the failing call, a source location,
  // a warning, the key name and the system error text for a missing file. The location line
  // varies, so it is compared to itself here and checked by prefix below.
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Failed in Registry_Get_Value_Int(Viewer,Speed)",
                         registry_seen[1].text,
                         "\xF1\x05" "WARNING:\x02 Problem with registry!",
                         "\xF1\t Unable to access key:\x02 Brantholme",
                         "\xF1\t [ERROR_FILE_NOT_FOUND] " + std::string(std::strerror(ENOENT)),
                     }));
  EXPECT_EQ(registry_seen[1].text.rfind("File:win_registry Line:", 0), 0u);
  EXPECT_EQ(registry_seen[0].kind, 11u);
  EXPECT_EQ(registry_seen[2].kind, 2u);

  User_File("[SOFTWARE\\Brantholme\\Viewer]\nName=text\n");
  registry_seen.clear();
  EXPECT_EQ(Registry_Get_Value_String("Missing", "Name"), nullptr);
  // These three failures differ only in their fourth line: a missing section, a text value read as
  // a number, and an absent value name.
  EXPECT_EQ(registry_seen.at(3).text, "\xF1\t Unable to access key: Missing");
  registry_seen.clear();
  EXPECT_EQ(Registry_Get_Value_Int("Viewer", "Name", &number), 0);  // a text is no number
  EXPECT_EQ(registry_seen.at(3).text, "\xF1\t Unable to read key value:\x02 Name");
  registry_seen.clear();
  EXPECT_EQ(Registry_Get_Value_String("Viewer", "Absent"), nullptr);
  EXPECT_EQ(registry_seen.at(3).text, "\xF1\t Unable to read key: Absent");

  // A settings folder that cannot be written: the int setter's first lines go to the error log.
  std::filesystem::remove_all(tmp / "config");
  // A plain file stands where the config folder should be, so no settings folder can be created
  // beneath it and every write fails.
  Temp_Dir::Write(tmp / "config", "not a folder");
  registry_seen.clear();
  // The int setter and the string setter report this same failure under different kinds, 7 and 11.
  EXPECT_EQ(Registry_Set_Value_Int("Viewer", "Speed", 1), 0);
  ASSERT_EQ(registry_seen.size(), 5u);
  EXPECT_EQ(registry_seen[0].kind, 7u);
  EXPECT_EQ(registry_seen[0].text, "Failed in Registry_Set_Value_Int(Viewer,Speed)");
  EXPECT_EQ(registry_seen[1].kind, 7u);
  EXPECT_EQ(registry_seen[3].text, "\xF1\t Unable to write key value: Speed");
  registry_seen.clear();
  EXPECT_EQ(Registry_Set_Value_String("Viewer", "Name", "x"), 0);
  ASSERT_EQ(registry_seen.size(), 5u);
  EXPECT_EQ(registry_seen[0].kind, 11u);
  EXPECT_EQ(registry_seen[3].text, "\xF1\t Unable to write key: Name");
  // A value name that cannot be stored.
  registry_seen.clear();
  // The name contains '=', the character that separates names from values in the file, so the
  // setter refuses it.
  EXPECT_EQ(Registry_Set_Value_String("Viewer", "a=b", "x"), 0);
  EXPECT_EQ(registry_seen.at(3).text, "\xF1\t Unable to write key: a=b");
}

}  // namespace
