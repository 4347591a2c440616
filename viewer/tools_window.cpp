/*
 * Holds the tools window's widgets as globals and lays them out top to bottom in a W x H client
 * area. The groups are a read-out box, a colour-map box with its bar and max/min valuators, an
 * image box with scale, speed/frame valuators and four player buttons, an overlay box with four
 * buttons, a file box with one button, and a message text that fills the rest. Layout_Tools can be
 * called again for a new size, but only its first call runs First_Layout, so later calls keep the
 * values the user has changed. The read-out buffer is allocated during that first call and freed
 * at exit by a guard object.
 */
#include "viewer/tools_window.h"

#include <cstdlib>

const int16_t Tools_Valuator_Height = 26;
const int16_t Tools_Thin_Valuator_Height = 18;

// The widgets release their fonts and regions when the program ends, so the
// drawing layer's object tables must be made before them (and so outlive
// them): touch them first.
static const bool drawing_tables_first = GetStockObject(SYSTEM_FONT) != nullptr;

Box Box_Value;
Box Box_Value_Text;
Box Box_Color_Map;
Box Box_Color_Bar;
Valuator Valuator_Max;
Valuator Valuator_Min;
Box Box_Image;
Valuator Valuator_Scale;
Valuator Valuator_Speed;
Valuator Valuator_Frame;
Button Button_Previous;
Button Button_Stop;
Button Button_Play;
Button Button_Next;
Box Box_Overlay;
Button Button_Overlay[4];
Box Box_File;
Button Button_Open_File;
Text Text_Message;

char* Box_Value_Buffer = nullptr;
Tools_Layout_Marks Tools_Marks = {};

namespace {

bool First_Layout_Done = false;

// Frees the read-out buffer at exit (the Box does not own its name).
struct Value_Buffer_Owner {
  // Globals in one file are destroyed in reverse order of definition, so this runs before
  // Box_Value_Text's own destructor. Clearing the name first leaves the Box no pointer to the
  // freed buffer.
  ~Value_Buffer_Owner() {
    Box_Value_Text.name = nullptr;
    std::free(Box_Value_Buffer);
    Box_Value_Buffer = nullptr;
  }
} value_buffer_owner;

const char* const kOverlayNames[4] = {"File Name", "General", "Patient", "Technical"};

// Narrows each value to int16_t, so coordinates outside that range wrap.
void Place(Tools& t, int x, int y, int width, int height) {
  t.x = static_cast<int16_t>(x);
  t.y = static_cast<int16_t>(y);
  t.width = static_cast<int16_t>(width);
  t.height = static_cast<int16_t>(height);
}

// Runs once, because these are values the user can change and setting them on every resize would
// reset them. The calloc'd buffer starts as an empty string; Value_Buffer_Owner frees it.
void First_Layout() {
  Text_Message.name = "www.brantholme.org";
  if (!Box_Value_Buffer) Box_Value_Buffer = static_cast<char*>(std::calloc(VALUE_TEXT_SIZE, 1));
  Box_Value_Text.name = Box_Value_Buffer;

  Valuator_Max.name = "max";
  Valuator_Max.minimum = 0;
  Valuator_Max.maximum = 1;
  Valuator_Max.value = 1;
  Valuator_Min.name = "min";
  Valuator_Min.minimum = 0;
  Valuator_Min.maximum = 1;
  Valuator_Min.value = 0;

  Valuator_Scale.value = 1;
  Valuator_Scale.flags = 0x23;
  Valuator_Speed.minimum = 1;
  Valuator_Speed.maximum = 30;
  Valuator_Speed.value = 10;
  Valuator_Speed.flags = 3;
  Valuator_Frame.minimum = 1;
  Valuator_Frame.maximum = 60;
  Valuator_Frame.value = 1;
  Valuator_Frame.step = 1;
  Valuator_Frame.flags = 0x23;

  Button* player[4] = {&Button_Previous, &Button_Stop, &Button_Play, &Button_Next};
  for (Button* b : player) b->flags = 0x23;
  for (Button& b : Button_Overlay) b.flags = 0x23;
  Button_Open_File.flags = 0;
}

}  // namespace

void Layout_Tools(HWND window, int W, int H) {
  const int G = Tools_Gap, B = Tools_Button_Height, V = Tools_Valuator_Height, T = Tools_Thin_Valuator_Height;
  if (!First_Layout_Done) {
    First_Layout_Done = true;
    First_Layout();
  }
  // Inner widgets are inset by one gap plus the 3-pixel outer margin on each side.
  const int inner_x = G + 3, inner_w = W - 2 * (G + 3);

  Box_Value.name = "pos / value";
  Box_Value.flags = 2;
  Place(Box_Value, 3, 3, W - 6, 2 * B + G);
  Box_Value.Init(window);
  Box_Value_Text.flags = 0x2002;
  Place(Box_Value_Text, inner_x, 3 + G, inner_w, B);
  Box_Value_Text.Init(window);

  // Each group's top is the previous top plus that box's height plus one gap. For example, the
  // value box at 3 with height 2B+G gives y1 = 3+2B+2G.
  const int y1 = 3 + 2 * B + 2 * G;
  Box_Color_Map.name = "Color Map";
  Box_Color_Map.flags = 2;
  Place(Box_Color_Map, 3, y1, W - 6, 2 * (T + B) + 3 * G);
  Box_Color_Map.Init(window);
  // The colour-map box is 2(T+B)+3G high, so y2 leaves one gap below it.
  const int y2 = y1 + 2 * (T + B) + 4 * G;
  Box_Color_Bar.flags = 0x10;
  Place(Box_Color_Bar, inner_x, y1 + G, inner_w, B);
  Box_Color_Bar.Init(window);
  for (Valuator* v : {&Valuator_Max, &Valuator_Min}) {
    v->format = nullptr;
    v->border = 1;
  }
  Place(Valuator_Max, inner_x, y1 + 2 * G + B, inner_w, T);
  Valuator_Max.Init(window);
  Place(Valuator_Min, inner_x, y1 + 3 * G + B + T, inner_w, T);
  Valuator_Min.Init(window);

  Box_Image.name = "Image";
  Box_Image.flags = 2;
  Place(Box_Image, 3, y2, W - 6, 2 * (V + 6 + B) + G);
  Box_Image.Init(window);
  const int y3 = y2 + 2 * (V + 6 + B) + 2 * G;
  Valuator_Scale.name = "Scale";
  Valuator_Scale.minimum = 0.1f;
  Valuator_Scale.maximum = 9.99f;
  Valuator_Scale.format = "%3.1f";
  Valuator_Scale.text_width = 40;
  Place(Valuator_Scale, inner_x, y2 + G, inner_w, V + 2);
  Valuator_Scale.Init(window);
  Valuator_Speed.name = "Speed";
  Valuator_Speed.format = "%2.0f";
  Valuator_Speed.text_width = 40;
  Valuator_Frame.name = "frame";
  Valuator_Frame.format = "%2.0f";
  Valuator_Frame.text_width = 40;
  // The speed and frame valuators are placed in the same rectangle.
  for (Valuator* v : {&Valuator_Speed, &Valuator_Frame}) {
    Place(*v, inner_x, y2 + 2 * G + V + 2, inner_w, V + 2);
    v->Init(window);
  }

  Button_Previous.name = "<<";
  Button_Stop.name = "\x08";
  Button_Stop.face = "Arial Bold";
  Button_Stop.size = 12;
  Button_Play.name = ">";
  Button_Next.name = ">>";
  // Four buttons with five gaps fit inside the 3-pixel margins. For example, W 200 with a gap of 5
  // gives bw = (200-25-6)/4 = 42 after integer division.
  const int bw = (W - 5 * G - 6) / 4;
  Button* player[4] = {&Button_Previous, &Button_Stop, &Button_Play, &Button_Next};
  for (int k = 0; k < 4; ++k) {
    Place(*player[k], G + 3 + k * (bw + G), y2 + 3 * G + 2 * (V + 2), bw, B - G + 2);
    player[k]->Init(window);
  }

  Box_Overlay.name = "Overlay";
  Box_Overlay.flags = 0x202;
  Place(Box_Overlay, 3, y3, W - 6, 2 * (B + 1));
  Box_Overlay.Init(window);
  const int y4 = y3 + 2 * (B + 1) + G;
  // Uses the same split as the player buttons: four buttons and five gaps inside the margins.
  const int ow = (W - 6 - 5 * G) / 4;
  for (int k = 0; k < 4; ++k) {
    Place(Button_Overlay[k], 3 + G + k * (ow + G), y3 + G, ow, B - G + 2);
    Button_Overlay[k].Init(window);
    Button_Overlay[k].Set_Name("%s", kOverlayNames[k]);
  }

  Box_File.name = "File";
  Box_File.flags = 2;
  Place(Box_File, 3, y4, W - 6, 2 * (B + 1));
  Box_File.Init(window);
  const int y5 = y4 + 2 * (B + 1) + G;
  Button_Open_File.name = "Open File";
  Place(Button_Open_File, inner_x, y4 + G, inner_w, B - G + 2);
  Button_Open_File.Init(window);

  Text_Message.face = "Courier New";
  Text_Message.size = 11;
  const int text_height = H - y5 - 3;
  // Sliders are requested only when the remaining height exceeds 50 pixels; a shorter area gets
  // flags 3.
  Text_Message.flags = text_height > 50 ? (TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER) : 3;
  Place(Text_Message, 3, y5, W - 6, text_height);
  Text_Message.Init(window);

  // Records the group tops for other code: y1 is the colour map, y2 the image box, y3 the overlay,
  // y4 the file box and y5 the message text.
  Tools_Marks = Tools_Layout_Marks{y1, y2, y3, y4, y5};
}
