/*
 * Checks the drawing-context layer. Y_setup and Y_release pair around a window's DC, under a lock
 * whose depth Y_Lock_Depth reports; Y_GetDC and Y_ReleaseDC do the same per call and trace misuse.
 * Font helpers turn face, weight, slant and size texts into a LOGFONTA or a font handle. Logical
 * units run bottom-up, so y 0 is the client's last row, while Cursor_Point holds screen units. The
 * lock depth checks show each test ending at depth 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless.h"
#include "tools/context.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

class Context : public Window_Test {};

TEST_F(Context, BottomUpMappingPutsOriginOnTheBottomRow) {
  Open(200, 100);
  HDC dc = Y_setup(window, nullptr, "test");
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(Y_DC, dc);
  EXPECT_EQ(Y_Window, window);
  // One setup holds the lock once.
  EXPECT_EQ(Y_Lock_Depth(), 1);
  POINT corners[2] = {{0, 0}, {199, 99}};
  LPtoDP(dc, corners, 2);
  EXPECT_EQ(corners[0].x, 0);
  // Logical y 0 maps to device row 99 of the 100-row client, and y 99 to row 0.
  EXPECT_EQ(corners[0].y, 99);
  EXPECT_EQ(corners[1].x, 199);
  EXPECT_EQ(corners[1].y, 0);
  // One-pixel lines at the two corners land on the client's corner pixels.
  MoveToEx(dc, 0, 0, nullptr);
  // LineTo leaves out its end point, so each line sets one pixel.
  LineTo(dc, 1, 0);
  MoveToEx(dc, 199, 99, nullptr);
  LineTo(dc, 200, 99);
  Y_release();
  EXPECT_EQ(Y_DC, nullptr);
  EXPECT_EQ(Y_Window, nullptr);
  EXPECT_EQ(Y_Lock_Depth(), 0);
  platform::Surface* s = platform::Window_Surface(window);
  // The surface is stored top row first: device row 99 starts at index 99 * 200.
  EXPECT_EQ(s->pixels[99 * 200 + 0], 0u);
  EXPECT_EQ(s->pixels[0 * 200 + 199], 0u);
  EXPECT_EQ(Count(0), 2);
}

TEST_F(Context, CursorIsRecordedInScreenUnitsAndReadBackInLogicalUnits) {
  // The window's client starts at screen (50, 40).
  Open(200, 100, 50, 40);
  platform::Headless_Pointer_Move(123, 77);
  Y_setup(window, nullptr, nullptr);
  Y_cursor(0, 0);  // the system's position
  EXPECT_EQ(Cursor_Point.x, 123);
  EXPECT_EQ(Cursor_Point.y, 77);
  // Client (5, 0) plus the origin (50, 40) gives screen (55, 40).
  Y_cursor(5, 0);  // client (5, 0)
  EXPECT_EQ(Cursor_Point.x, 55);
  EXPECT_EQ(Cursor_Point.y, 40);
  POINT logical = Y_Cursor_Logical();
  EXPECT_EQ(logical.x, 5);
  // Screen y 40 is device row 0, which is logical row 99 of the 100-row client.
  EXPECT_EQ(logical.y, 99);
  Y_release();
}

TEST_F(Context, FontDescriptionFollowsTheDescriptorTexts) {
  Open(10, 10);
  struct Case {
    const char* face;
    const char* weight;
    const char* slant;
    int16_t size;
    LONG height;
    LONG weight_value;
    BYTE italic;
    const char* face_name;
  } cases[] = {
      {nullptr, "bold", "o", 0, -16, 700, 1, "Arial"},
      {nullptr, "Bold", "it", 0, -16, 0, 0, "Arial"},
      {"Courier New", "medium", "i", 24, -32, 0, 1, "Courier New"},
      {nullptr, nullptr, "r", -5, -16, 0, 0, "Arial"},
      {"A face name longer than thirty-one characters", nullptr, nullptr, 9, -12, 0, 0,
       "A face name longer than thirty-"},
  };
  // The table shows that weight "bold" gives 700 but "Bold" and "medium" give 0, only "o" and "i"
  // set italic, and a null face becomes Arial. A positive size s gives a height of -(s * 4 / 3),
  // so 24 gives -32 and 9 gives -12, while sizes 0 and -5 give -16. Face names are cut to 31
  // characters to fit lfFaceName.
  for (const Case& c : cases) {
    HDC dc = Y_GetDC(window, "test");
    LOGFONTA log = Y_Font_Description(dc, c.face, c.weight, c.slant, c.size);
    Y_ReleaseDC(window, dc);
    EXPECT_EQ(log.lfHeight, c.height) << c.size;
    EXPECT_EQ(log.lfWeight, c.weight_value) << (c.weight ? c.weight : "null");
    EXPECT_EQ(log.lfItalic, c.italic) << (c.slant ? c.slant : "null");
    EXPECT_STREQ(log.lfFaceName, c.face_name);
  }
  EXPECT_EQ(Y_Lock_Depth(), 0);
}

TEST_F(Context, CreatedFontsRenderTheDescription) {
  Open(10, 10);
  // With all texts null and size 0 the call returns no font.
  EXPECT_EQ(Y_Create_Font(window, nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(Y_Lock_Depth(), 0);

  HFONT font = Y_Create_Font(window, nullptr, "bold", "o", 0);
  ASSERT_NE(font, nullptr);
  platform::Font_Description d;
  ASSERT_TRUE(platform::Describe_Font(font, &d));
  EXPECT_STREQ(d.file, "LiberationSans-BoldItalic.ttf");
  EXPECT_EQ(d.em_pixels, 16);
  Y_Delete_Font(window, font);
  // After deletion the handle no longer describes a font.
  EXPECT_FALSE(platform::Describe_Font(font, &d));

  // The stock font and null are left alone.
  HFONT stock = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  Y_Delete_Font(window, stock);
  Y_Delete_Font(window, nullptr);
  EXPECT_TRUE(platform::Describe_Font(stock, &d));
  EXPECT_EQ(Y_Lock_Depth(), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Context, FontFailureIsReportedOncePerRun) {
  Open(10, 10);
  // Reset so the warning can appear in this test.
  Y_Font_Warned = 0;
  EXPECT_EQ(Y_Create_Font(window, nullptr, "bold", nullptr, 30000), nullptr);
  // The second failure adds no message, because Y_Font_Warned is already 1.
  EXPECT_EQ(Y_Create_Font(window, nullptr, nullptr, nullptr, 31000), nullptr);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0].kind, 7u);
  EXPECT_EQ(Messages()[0].text, "WARNING: in Y_Create_Font()");
  EXPECT_EQ(Messages()[1].kind, 7u);
  // Worked: size 30000 gives -(30000 * 4 / 3) = -40000.
  EXPECT_EQ(Messages()[1].text, "Unable to allocate font:(name:Arial height:-40000 weight:700 )");
  EXPECT_EQ(Y_Font_Warned, 1);
  EXPECT_EQ(Y_Lock_Depth(), 0);
}

TEST_F(Context, PlainContextMisuseIsTracedAndTheLockStillLeft) {
  Open(10, 10);
  HDC first = Y_GetDC(window, "first");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(Y_Font_DC_Label, "first");
  HDC second = Y_GetDC(window, nullptr);
  // A second GetDC while one is held is traced with the earlier label, and the new DC becomes the
  // held one.
  EXPECT_EQ(Y_Font_DC, second);
  EXPECT_EQ(Y_Lock_Depth(), 2);
  Y_ReleaseDC(window, first);  // not the held one: the held one is released
  EXPECT_EQ(Y_Font_DC, nullptr);
  EXPECT_EQ(Y_Lock_Depth(), 1);
  // Nothing is held now, but a non-null DC still counts as wrong and still leaves the lock.
  Y_ReleaseDC(window, first);
  EXPECT_EQ(Y_Lock_Depth(), 0);
  Y_ReleaseDC(window, nullptr);  // nothing held by this thread: the lock is not left again
  EXPECT_EQ(Y_Lock_Depth(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Y_GetDC(---) DC not released! (prev=first)", "Y_ReleaseDC() wrong DC!",
                                               "Y_ReleaseDC() wrong DC!"}));
  // All misuse traces are of kind 11.
  for (const Recorded& m : Messages()) EXPECT_EQ(m.kind, 11u);
}

TEST_F(Context, SetupOnAMissingWindowNamesTheCaller) {
  HWND gone = Open(10, 10);
  DestroyWindow(gone);
  window = nullptr;
  // The window is gone, so GetDC fails and the trace names the caller label, or --- when the label
  // is null; Y_release still drops the lock.
  Y_setup(gone, nullptr, "Tools::Fill");
  Y_release();
  Y_setup(gone, nullptr, nullptr);
  Y_release();
  EXPECT_EQ(Y_Lock_Depth(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Y_setup(Tools::Fill) GetDC failed", "Y_setup(---) GetDC failed"}));
}

}  // namespace
