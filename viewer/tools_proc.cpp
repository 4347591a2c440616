/*
 * Runs the tools window. Its procedure turns pointer, wheel, key, timer and drop messages into
 * actions on the shared buttons and valuators and on the global image list, which Image_Last
 * bounds and in which Image_Current is the shown entry. Each path that reads files (creation, the
 * open button, a drop) stores the new Image_Last and then posts WM_IMAGES_LOADED. Images_Loaded
 * then sets up the controls, sorts the list, shows the last image and creates or resizes the image
 * window. A play timer steps through the images, and Image_Playing decides which player controls
 * react.
 */
#include "viewer/tools_proc.h"

#include <cstdlib>

#include "convert/core/header_copy.h"
#include "platform/win_shell.h"
#include "tools/context.h"
#include "tools/input.h"
#include "platform/win_error.h"
#include "util/error_text.h"
#include "util/message.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/load.h"
#include "viewer/message_sink.h"
#include "viewer/tools_window.h"

HWND Tools_Window = nullptr;
HINSTANCE Tools_Instance = nullptr;
// Nonzero while the play timer runs; it gates the Stop and Play buttons and the stepping on each
// timer tick.
int16_t Image_Playing = 0;
// Wheel deltas that do not yet make a whole notch of 120, kept between messages.
int32_t Wheel_Delta_Sum = 0;

namespace {

HCURSOR Cursor_Wait = nullptr;
// The four player buttons, so that loops can draw, select and reset them together.
Button* const kPlayerButtons[4] = {&Button_Previous, &Button_Stop, &Button_Play, &Button_Next};

// Shows Image_Current if any image is loaded; the short form only rereads the window values and
// repaints, and skips the palette and the rescale that the whole form does.
void Show_Current(bool in_short) {
  if (Image_Last < 0 || !Image_List[Image_Current]) return;
  Image_Header* ima = Image_List[Image_Current];
  Image_Read_Window(ima, Image_Current);
  if (!in_short) {
    Image_Use_Palette(Tools_Window, ima, Image_Current);
    if (Image_Window) Image_Scale_Image(Image_Window, ima);
  }
  if (Image_Window) InvalidateRect(Image_Window, nullptr, TRUE);
}

// Runs after the colour range changes: the palette is rebuilt and Image_Delete is called for every
// loaded image, then the current image is read again with the new palette and repainted without
// erasing.
void Refresh_Colour_Map() {
  Color_Palette_Set(Tools_Window);
  for (int i = 0; i <= Image_Last; ++i) Image_Delete(i);
  if (Image_Last < 0 || !Image_List[Image_Current]) return;
  Image_Read_Window(Image_List[Image_Current], Image_Current);
  Image_Use_Palette(Tools_Window, Image_List[Image_Current], Image_Current);
  if (Image_Window) InvalidateRect(Image_Window, nullptr, FALSE);
}

void Zoom_Changed() {
  if (Image_Window && Image_Last >= 0) {
    Image_Scale_Image(Image_Window, Image_List[Image_Current]);
    InvalidateRect(Image_Window, nullptr, TRUE);
  }
}

// The image the frame valuator names; a press shows it whole, a drag or
// the wheel in short.
void Frame_Selected(float value, bool in_short) {
  // The valuator counts from 1, and subtracting 0.5 before truncating gives the nearest image: 3.4
  // gives index 2 and 3.6 gives index 3.
  Image_Current = static_cast<int16_t>(value - 0.5f);
  // Clamping keeps the index inside the list even when the value falls outside 1..Image_Last+1.
  if (Image_Current < 0) Image_Current = 0;
  if (Image_Current > Image_Last) Image_Current = Image_Last;
  Show_Current(in_short);
}

}  // namespace

// Clips the pointer to a valuator while it is dragged. Valuator y counts up from the bottom of the
// client area, so with a client 600 tall, y 100 and height 20 the clip spans rows 480 to 500
// before the change to screen coordinates.
void Confine_Pointer(HWND window, const Valuator& v) {
  RECT rc{};
  GetClientRect(window, &rc);
  POINT corners[2] = {{v.x, rc.bottom - (v.y + v.height)}, {v.x + v.width, rc.bottom - v.y}};
  ClientToScreen(window, &corners[0]);
  ClientToScreen(window, &corners[1]);
  RECT clip{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  ClipCursor(&clip);
}

namespace {

// Clears Image_Playing, resets the previous and next buttons and the frame valuator to flags 0,
// gives the speed valuator flags 3, moves the frame valuator to the shown image and kills the play
// timer.
void Stop_Player(HWND window) {
  Image_Playing = 0;
  Button_Play.Draw();
  Button_Previous.flags = Button_Next.flags = 0;
  Button_Previous.Draw();
  Button_Next.Draw();
  Valuator_Frame.flags = 0;
  Valuator_Speed.flags = 3;
  Valuator_Frame.value = static_cast<float>(Image_Current + 1);
  Valuator_Frame.Draw();
  KillTimer(window, TIMER_PLAY);
}

// The reverse of Stop_Player: the frame valuator takes the flags 3 that the speed valuator gives
// up, and the timer period comes from the speed.
void Start_Player(HWND window) {
  Image_Playing = 1;
  Button_Play.Draw();
  Valuator_Frame.flags = 3;
  Valuator_Speed.flags = 0;
  Button_Previous.flags = Button_Next.flags = 0x23;
  Button_Previous.Clear();
  Button_Next.Clear();
  Button_Previous.Draw();
  Button_Next.Draw();
  Valuator_Speed.Draw();
  SetTimer(window, TIMER_PLAY, Player_Period(Valuator_Speed.value), nullptr);
}

// Passes the pointer's client coordinates to the input layer, against which the Select calls then
// test each widget; the short casts keep negative coordinates negative.
void Record_Pointer(HWND window, LPARAM lparam) {
  Y_setup(window, nullptr, "Proc_Tools");
  Y_cursor(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
  Y_release();
}

// A press or drag on a valuator: the value under the pointer.
void Take_Value(Valuator& v) {
  v.value = v.Read();
  v.Adjust();
}

// Steps the shown image with wrap-around: from index 0 a step of -1 goes to Image_Last, and a step
// past Image_Last goes to 0; the frame valuator follows as a 1-based value.
void Step_Current(int step) {
  if (Image_Last < 0) return;
  Image_Current = static_cast<int16_t>(Image_Current + step);
  if (Image_Current < 0) Image_Current = Image_Last;
  if (Image_Current > Image_Last) Image_Current = 0;
  Valuator_Frame.value = static_cast<float>(Image_Current + 1);
  Valuator_Frame.Adjust();
  Show_Current(false);
}

// Runs through WM_IMAGES_LOADED after every read and does nothing when the list is empty. The list
// is sorted before Image_Current is set, so the shown image is the last entry after sorting.
void Images_Loaded(HWND window) {
  if (Image_Last < 0) return;
  Error_Fct(window, KIND_REPORT, "\x02total:\x01 %d images in memory", Image_Last + 1);
  for (Button& b : Button_Overlay) b.flags = 0;
  Valuator_Min.flags = Valuator_Max.flags = 0;
  for (Button* b : kPlayerButtons) b->flags = 0;
  Valuator_Frame.flags = 0;
  Valuator_Scale.flags = VALUATOR_LOG10;
  Valuator_Scale.Init(window);
  Valuator_Frame.minimum = 1;
  Valuator_Frame.maximum = static_cast<float>(Image_Last + 1);
  Valuator_Frame.Init(window);
  InvalidateRect(window, nullptr, TRUE);
  Image_Sort(Image_List, Image_Last);
  Color_Series_Range(Image_List, Image_Last);
  Image_Current = Image_Last;
  Valuator_Frame.value = static_cast<float>(Image_Current + 1);
  Valuator_Frame.Draw();
  Image_Read_Window(Image_List[Image_Current], Image_Current);
  Image_Use_Palette(window, Image_List[Image_Current], Image_Current);
  // The first load posts the creation of the image window; a later load sends WM_SIZE with the
  // current client size so that the window rescales to the new current image.
  if (!Image_Window) {
    PostMessageA(window, WM_CREATE_IMAGE_WINDOW, 0, 0);
  } else {
    RECT rc{};
    GetClientRect(Image_Window, &rc);
    SendMessageA(Image_Window, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
    InvalidateRect(Image_Window, nullptr, TRUE);
  }
}

// BeginPaint and EndPaint only validate the update region; every widget then draws itself
// directly.
void Paint(HWND window) {
  PAINTSTRUCT ps;
  BeginPaint(window, &ps);
  EndPaint(window, &ps);
  Box_Value.Draw();
  Box_Value_Text.Draw();
  Box_Image.Draw();
  for (Button* b : kPlayerButtons) b->Draw();
  Valuator_Speed.Draw();
  Valuator_Frame.Draw();
  Valuator_Scale.Draw();
  Box_Color_Map.Draw();
  Color_Bar_Draw(window, &Box_Color_Bar);
  Box_Color_Bar.Draw();
  Valuator_Min.Draw();
  Valuator_Max.Draw();
  Box_Overlay.Draw();
  for (Button& b : Button_Overlay) b.Draw();
  Box_File.Draw();
  Button_Open_File.Draw();
  Text_Message.Draw();
}

void Left_Button_Down(HWND window, LPARAM lparam) {
  Record_Pointer(window, lparam);
  Text_Message.Select(2, 0, 0);
  // The player is stopped before the dialog so that the timer does not step images while it is
  // open; the clip is released whether or not a file was chosen.
  if (Button_Open_File.Select(2)) {
    SetCursor(Cursor_Wait);
    if (Image_Playing) Stop_Player(window);
    File_Dialog_Title[0] = 0;
    if (File_Dialog_Open(window, File_Dialog_File, File_Dialog_Title)) {
      SetCursor(Cursor_Wait);
      UpdateWindow(window);
      Image_Last = static_cast<int16_t>(Image_Read_Selection(window, Tools_Instance, Image_Last, File_Dialog_File,
                                                             File_Dialog_Title, 0, Image_List));
      PostMessageA(window, WM_IMAGES_LOADED, 0, 0);
    }
    ClipCursor(nullptr);
  }
  if (Button_Previous.Select(2)) {
    Button_Previous.value = 1;
    Step_Current(-1);
  }
  // Stop reacts only while playing and Play only while stopped.
  if (Image_Playing && Button_Stop.Select(2)) Stop_Player(window);
  if (!Image_Playing && Button_Play.Select(2)) Start_Player(window);
  if (Button_Next.Select(2)) {
    Button_Next.value = 1;
    Step_Current(1);
  }
  for (Button& b : Button_Overlay) {
    if (!b.Select(2)) continue;
    // Each overlay button toggles between 0 and 1, and the image window is repainted without
    // erasing.
    b.value = b.value ? 0 : 1;
    b.Draw();
    if (Image_Window) InvalidateRect(Image_Window, nullptr, FALSE);
  }
  if (Valuator_Speed.Select(2)) {
    Take_Value(Valuator_Speed);
    Confine_Pointer(window, Valuator_Speed);
    // A new speed restarts a running timer at the new period; while stopped the speed is only
    // stored.
    if (Image_Playing) SetTimer(window, TIMER_PLAY, Player_Period(Valuator_Speed.value), nullptr);
  }
  if (Valuator_Frame.Select(2)) {
    Take_Value(Valuator_Frame);
    Confine_Pointer(window, Valuator_Frame);
    Frame_Selected(Valuator_Frame.value, false);
  }
  if (Valuator_Scale.Select(2)) {
    Take_Value(Valuator_Scale);
    Confine_Pointer(window, Valuator_Scale);
    Image_Zoom = Valuator_Scale.value;
    Zoom_Changed();
  }
  // Min and max share one path: a change to either rebuilds the colour map.
  for (Valuator* v : {&Valuator_Min, &Valuator_Max}) {
    if (!v->Select(2)) continue;
    Take_Value(*v);
    Confine_Pointer(window, *v);
    Refresh_Colour_Map();
  }
}

// Each widget gets the state of button 1; values change only while that button is held, without a
// clip and with the short show of the frame.
void Pointer_Move(HWND window, LPARAM lparam) {
  Record_Pointer(window, lparam);
  const int d = Tools_Get_Mouse_Button(1) ? 1 : 0;
  for (Button& b : Button_Overlay) b.Select(d);
  Text_Message.Select(d, 0, 0);
  Button_Open_File.Select(d);
  for (Button* b : kPlayerButtons) b->Select(d);
  if (Valuator_Speed.Select(d) && d) {
    Take_Value(Valuator_Speed);
    if (Image_Playing) SetTimer(window, TIMER_PLAY, Player_Period(Valuator_Speed.value), nullptr);
  }
  if (Valuator_Frame.Select(d) && d) {
    Take_Value(Valuator_Frame);
    Frame_Selected(Valuator_Frame.value, true);
  }
  if (Valuator_Scale.Select(d) && d) {
    Take_Value(Valuator_Scale);
    Image_Zoom = Valuator_Scale.value;
    Zoom_Changed();
  }
  for (Valuator* v : {&Valuator_Min, &Valuator_Max})
    if (v->Select(d) && d) {
      Take_Value(*v);
      Refresh_Colour_Map();
    }
}

void Wheel(HWND window, WPARAM wparam, LPARAM lparam) {
  Wheel_Delta_Sum += GET_WHEEL_DELTA_WPARAM(wparam);
  if (Wheel_Delta_Sum >= 120 || Wheel_Delta_Sum <= -120) {
    // n is negative for a positive delta: a sum of 250 gives n = -2 and leaves 10, and -130 gives
    // n = 1 and leaves -10.
    const int n = -Wheel_Delta_Sum / 120;
    POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    // Wheel messages carry screen coordinates, so the point is changed to client coordinates
    // before it is recorded.
    ScreenToClient(window, &p);
    Record_Pointer(window, MAKELPARAM(p.x, p.y));
    if (Text_Message.Select(1, 0, 0)) Text_Message.Scroll(n);
    if (Valuator_Frame.Select(1)) {
      Valuator_Frame.Scroll(n);
      Valuator_Frame.Draw();
      Frame_Selected(Valuator_Frame.value, true);
    }
    if (Valuator_Scale.Select(1)) {
      Valuator_Scale.Scroll(n);
      Valuator_Scale.Draw();
      Image_Zoom = Valuator_Scale.value;
      Zoom_Changed();
    }
    for (Valuator* v : {&Valuator_Min, &Valuator_Max})
      if (v->Select(1)) {
        v->Scroll(n);
        v->Draw();
        Refresh_Colour_Map();
      }
  }
  // Keeps the remainder with the sign of the sum, since integer division truncates toward zero.
  Wheel_Delta_Sum -= 120 * (Wheel_Delta_Sum / 120);
}

}  // namespace

// Reads the dropped files after Image_Last and stores the new last index before WM_IMAGES_LOADED,
// as the other read paths do.
void Images_Dropped(HDROP drop, HINSTANCE instance) {
  Image_Last = static_cast<int16_t>(Image_Read_Drop(Tools_Window, instance, Image_Last, drop, Image_List));
  PostMessageA(Tools_Window, WM_IMAGES_LOADED, 0, 0);
}

// Milliseconds per frame: 1000 divided by the speed, truncated, so speed 3 gives 333.
uint16_t Player_Period(float speed) { return static_cast<uint16_t>(static_cast<int>(1000.0f * (1.0f / speed))); }

LRESULT Proc_Tools(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      // lpCreateParams is the null-terminated file list from Viewer_Main, or null when no files
      // were named.
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      Tools_Instance = create->hInstance;
      Tools_Window = Error_Window = window;  // the owner of the messages of the files read below
      Cursor_Wait = LoadCursorA(nullptr, IDC_WAIT);
      RECT rc{};
      GetClientRect(window, &rc);
      Layout_Tools(window, rc.right, rc.bottom);
      // Without the colour bar or the palette the program quits before any file is read.
      if (!Color_Bar_Make(window) || !Color_Palette_Set(window)) {
        PostQuitMessage(0);
        return 0;
      }
      File_Dialog_Init(window);
      Image_Last = static_cast<int16_t>(
          Image_Read_List(window, Tools_Instance, Image_Last, Image_List, static_cast<char**>(create->lpCreateParams)));
      PostMessageA(window, WM_IMAGES_LOADED, 0, 0);
      return 0;
    }
    case WM_DESTROY:
      // Image_Delete runs and the header is freed for each slot, then Image_Last -1 marks the list
      // empty before the image window is deleted and the loop is told to quit.
      for (int i = 0; i <= Image_Last; ++i) {
        Image_Delete(i);
        Vald_Image_Free_Header(Tools_Window, Image_List[i]);
        Image_List[i] = nullptr;
      }
      Image_Last = -1;
      Image_Delete_Window();
      Color_Bar_Free();
      ClipCursor(nullptr);
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      Layout_Tools(window, LOWORD(lparam), HIWORD(lparam));
      return 0;
    // Losing focus releases the clip and deselects every widget with Select(0).
    case WM_KILLFOCUS:
      ClipCursor(nullptr);
      for (Button& b : Button_Overlay) b.Select(0);
      Text_Message.Select(0, 0, 0);
      Button_Open_File.Select(0);
      for (Button* b : kPlayerButtons) b->Select(0);
      for (Valuator* v : {&Valuator_Speed, &Valuator_Frame, &Valuator_Scale, &Valuator_Min, &Valuator_Max})
        v->Select(0);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_CLOSE:
      // The image window is destroyed first; the WM_DESTROY of this window then ends the program.
      if (Image_Window) DestroyWindow(Image_Window);
      DestroyWindow(window);
      return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SYSKEYDOWN: {
      ClipCursor(nullptr);
      // Key code 27, Escape, closes the window through WM_CLOSE; other keys go only to the key
      // reader, and its results in one fixed range set the trace level.
      if (wparam == 27) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
      }
      const Tools_Key key = Tools_Get_Key(window, message, wparam, lparam);
      if (key >= 0x230 && key <= 0x239) Trace_Set_Level(key);
      return 0;
    }
    case WM_TIMER:
      // Each tick moves on one image, wrapping from Image_Last to 0, and shows it whole.
      if (Image_Playing && Image_Last >= 0) {
        Image_Current = static_cast<int16_t>(Image_Current >= Image_Last ? 0 : Image_Current + 1);
        Show_Current(false);
      }
      return 0;
    case WM_MOUSEMOVE:
      Pointer_Move(window, lparam);
      return 0;
    case WM_LBUTTONDOWN:
      Left_Button_Down(window, lparam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
      // Releasing the left button or pressing the right one ends the clip of a valuator drag.
      ClipCursor(nullptr);
      return 0;
    case WM_MOUSEWHEEL:
      Wheel(window, wparam, lparam);
      return 0;
    case WM_DROPFILES:
      Images_Dropped(reinterpret_cast<HDROP>(wparam), Tools_Instance);
      return 0;
    case WM_CREATE_IMAGE_WINDOW:
      Image_Window = CreateWindowExA(WS_EX_ACCEPTFILES, "Brantholme", "Brantholme", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                     CW_USEDEFAULT, CW_USEDEFAULT, 300, 300, nullptr, nullptr, Tools_Instance, nullptr);
      // On failure the error is reported and Image_Window stays null, so the next load posts the
      // creation again.
      if (!Image_Window) {
        Error_Fct(window, KIND_ERRLOG, "file:%s line:%d", "scan_proc_tools", __LINE__);
        Error_Fct(window, KIND_ERRLOG, "in CreateWindow()");
        Error_Fct(window, KIND_ERRLOG, "%s", Error_Text_Windows(GetLastError()));
      }
      return 0;
    case WM_THREAD_MESSAGES: {
      char text[MESSAGE_RING_SLOT_SIZE];
      while (Message_Ring_Take(text)) Text_Message.Write("%s", text);
      return 0;
    }
    case WM_IMAGES_LOADED:
      Images_Loaded(window);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}
