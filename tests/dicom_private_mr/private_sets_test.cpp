// The data sets of the private creators (tests/fixtures/private_fixtures.h),
// which also seed the fuzzing of the DICOM reader: one for every creator the
// reader registers a parser for, each named in the fuzzing dictionary, each
// read by the header read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "fixtures/private_fixtures.h"
#include "private_helpers.h"

namespace {

std::string Source(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The creators the reader's sources register parsers for.
std::set<std::string> Registered_Creators() {
  std::set<std::string> creators;
  const std::regex add("DICOM_Attribute_Parse_Add_Private\\(\"([^\"]+)\"");
  for (const auto& entry : std::filesystem::directory_iterator(std::string(BRANTHOLME_SOURCE_DIR) + "/convert/dicom")) {
    const std::string text = Source(entry.path());
    for (std::sregex_iterator m(text.begin(), text.end(), add), end; m != end; ++m) creators.insert((*m)[1]);
  }
  return creators;
}

TEST(Private_Sets, EveryRegisteredCreatorHasASetAndADictionaryEntry) {
  const std::set<std::string> registered = Registered_Creators();
  ASSERT_GE(registered.size(), 30u);
  std::set<std::string> written;
  for (const fixtures::Private_Set& set : fixtures::Private_Creator_Sets()) written.insert(set.creator);
  EXPECT_EQ(written, registered);
  const std::string dictionary = Source(std::string(BRANTHOLME_SOURCE_DIR) + "/fuzz/dicom.dict");
  for (const std::string& creator : registered)
    EXPECT_NE(dictionary.find("=\"" + creator + "\""), std::string::npos) << creator;
}

TEST_F(Private_Read, EveryCreatorSetIsRead) {
  for (const fixtures::Private_Set& set : fixtures::Private_Creator_Sets()) {
    SCOPED_TRACE(set.creator);
    Dicom_Writer w;
    w.bytes = set.bytes;
    const Image_Header* first = Read(w);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->x, 0);
  }
}

}  // namespace
