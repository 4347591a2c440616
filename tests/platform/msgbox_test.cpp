#include <gtest/gtest.h>

#include "platform/win_msgbox.h"

namespace {

TEST(MessageBoxHeadless, ScriptedAnswersThenDefaults) {
  platform::ClearShownMessageBoxes();
  platform::QueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Disc Porter", MB_YESNO | MB_ICONQUESTION), IDYES);
  // Queue empty: a question defaults to No, an OK box to OK.
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Disc Porter", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Done", nullptr, MB_OK | MB_ICONERROR), IDOK);

  const auto& shown = platform::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Go on?");
  EXPECT_EQ(shown[0].caption, "Disc Porter");
  EXPECT_FALSE(shown[2].caption_given);
  EXPECT_EQ(shown[2].type & 0xF0u, MB_ICONERROR);
}

TEST(MessageBoxHeadless, CustomAnswererSeesEveryBox) {
  platform::ClearShownMessageBoxes();
  int calls = 0;
  platform::SetMessageBoxAnswerer([&](const platform::MessageBoxRecord& box) {
    ++calls;
    return box.text == "yes please" ? IDYES : IDNO;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "yes please", "c", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "no thanks", "c", MB_YESNO), IDNO);
  platform::SetMessageBoxAnswerer({});
  EXPECT_EQ(calls, 2);
}

}  // namespace
