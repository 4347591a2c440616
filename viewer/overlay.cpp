/*
 * Lays out and draws the text overlay of an image. Overlay_Layout turns the switched-on blocks of
 * one image header into positioned, coloured Overlay_Items, and Overlay_Draw_Window paints each
 * item with an outline under its colour. The font size follows the client area's smaller side, and
 * Make_Font rebuilds the shared Overlay_Font only when that size changes. The file name and
 * general block take the top and bottom edges and the orientation words the sides, while the
 * patient and technical blocks stack downward from where the general block ends. Overlay_Layout
 * leaves the overlay font selected and hands back the previous one, which Overlay_Draw_Window
 * selects again after drawing.
 */
#include "viewer/overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/win_user.h"
#include "util/message.h"

// Kept across calls so the font is rebuilt only when the size changes; its line height and average
// width are those of the last layout.
Overlay_Font_State Overlay_Font;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);
constexpr COLORREF kOrientation = RGB(255, 155, 155);

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer results are cut to 2047 characters by vsnprintf.
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Null and empty strings both count as unset.
bool Set(const char* text) { return text && *text; }
bool Defined(const Person_Name& name) { return name.nb_part != 0; }
std::string Name_Text(const Person_Name& name) {
  // A null text from the name conversion becomes an empty string.
  const char* text = Vald_Name_To_Text(&name);
  return text ? text : "";
}

// Makes the overlay font for the size when it changed.
void Make_Font(HDC dc, float size) {
  // The font is reused while the size is unchanged and a font exists.
  if (size == Overlay_Font.size && Overlay_Font.font) return;
  Overlay_Font.size = size;
  if (Overlay_Font.font) DeleteObject(Overlay_Font.font);
  // The transform and origins are reset so that the device-to-logical conversion below measures
  // the size alone, without any mapping set for the image.
  SetGraphicsMode(dc, GM_ADVANCED);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  // The size in points at the device's resolution: at 96 pixels per inch and size 100, p.y is
  // 96*100/72 = 133.
  POINT p{static_cast<int>(GetDeviceCaps(dc, LOGPIXELSX) * size / 72),
          static_cast<int>(GetDeviceCaps(dc, LOGPIXELSY) * size / 72)};
  DPtoLP(dc, &p, 1);
  // Dividing by ten and rounding turns that 133 into 13; the negative height asks GDI for the
  // character height rather than the cell height.
  Overlay_Font.height = -static_cast<LONG>(std::fabs(static_cast<double>(p.y)) / 10.0 + 0.5);
  Overlay_Font.font = CreateFontA(Overlay_Font.height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
}

// The side words of a direction: {first word, second word} or none.
struct Word_Pair {
  const char* first = nullptr;
  const char* second = nullptr;
};
// The first axis whose component passes 0.8 decides, x before y before z: (0.9, 0.1, 0) gives
// RIGHT then LEFT with positive spacing and LEFT then RIGHT with negative spacing, and an oblique
// (0.6, 0.6, 0.5) gives no words.
Word_Pair Orientation_Words(const Vect& d, float spacing, bool column) {
  const bool positive_spacing = spacing > 0;
  if (std::fabs(d.x) > 0.8f) {
    if (d.x > 0 && positive_spacing) return {"RIGHT", "LEFT"};
    return {"LEFT", "RIGHT"};
  }
  if (std::fabs(d.y) > 0.8f) {
    if (d.y > 0 && positive_spacing) return {"ANTERIOR", "POSTERIOR"};
    return {"POSTERIOR", "ANTERIOR"};
  }
  if (std::fabs(d.z) > 0.8f) {
    if (d.z > 0 && positive_spacing) return {"FEET", "HEAD"};
    return {"HEAD", "FEET"};
  }
  (void)column;
  return {};
}

class Layout {
 public:
  Layout(HDC dc, int line) : dc_(dc), line_(line) {}
  std::vector<Overlay_Item> items;
  void Left(int x, int y, const std::string& text, COLORREF colour) { items.push_back({text, x, y, colour}); }
  void Right(int R, int y, const std::string& text, COLORREF colour) {
    // Right-aligned text ends two pixels short of R, measured with the tab allowance of
    // Overlay_Text_Width.
    const int w = Overlay_Text_Width(dc_, Overlay_Font.font, text.c_str());
    items.push_back({text, R - w - 2, y, colour});
  }
  // Measures with whatever font is selected in the context, the overlay font during layout.
  int Width(const char* text) {
    SIZE s{};
    GetTextExtentPoint32A(dc_, text, static_cast<int>(std::strlen(text)), &s);
    return s.cx;
  }
  // Lines at the left margin, one line height apart, from y on.
  int y_lines = 0;
  void Line(int margin, COLORREF colour, const std::string& text) {
    Left(margin, y_lines, text, colour);
    y_lines += line_;
  }

 private:
  HDC dc_;
  int line_;
};

}  // namespace

int Overlay_Text_Width(HDC dc, HFONT font, const char* text) {
  // The font stays selected in the context after the call.
  SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SIZE s{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s);
  int width = s.cx;
  // GetTextExtentPoint32A does not expand tabs, so each tab adds three average character widths to
  // the measured extent.
  for (const char* p = text; *p; ++p)
    if (*p == '\t') width += 3 * tm.tmAveCharWidth;
  return width;
}

std::vector<Overlay_Item> Overlay_Layout(HDC dc, const RECT* client, Image_Header* ima, uint8_t file_name,
                                         uint8_t general, uint8_t patient, uint8_t technical, HGDIOBJ* previous) {
  // previous is null whenever nothing gets selected, so a caller never restores a stale font.
  if (previous) *previous = nullptr;
  if (!file_name && !general && !patient && !technical) return {};
  const int W = client->right - client->left, H = client->bottom - client->top;
  // A 500 by 300 client gives size 60.
  const float size = 0.2f * static_cast<float>(W < H ? W : H);
  Make_Font(dc, size);
  HGDIOBJ old = SelectObject(dc, Overlay_Font.font);
  if (previous) *previous = old;
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The line step includes the external leading.
  const int lh = tm.tmHeight + tm.tmExternalLeading;
  const int avg = tm.tmAveCharWidth;
  Overlay_Font.line_height = lh;
  Overlay_Font.average_width = avg;
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT);

  // Text starts three pixels from the top-left corner and right-aligned text ends three pixels
  // from the right; B is the top of the lowest line.
  int X = 3, Y = 3, R = W - 3;
  const int B = H - lh - 3;
  Layout out(dc, lh);
  const Image_Group_1& g1 = ima->g1;
  const Image_Group_2& g2 = ima->g2;
  const Image_Group_3& g3 = ima->g3;
  const Image_Group_4& g4 = ima->g4;

  if (file_name) {
    if (Set(ima->input)) out.Left(3, 3, ima->input, kWhite);
    // The general block starts one line lower whenever the file-name switch is on, even when the
    // name is empty.
    Y = lh + 3;
  }

  if (general) {
    // Three top lines: name and hospital, ID and physician, then the study comment.
    if (Defined(g3.patient_name)) out.Left(3, Y, Name_Text(g3.patient_name), kYellow);
    if (Set(g3.hospital_name)) out.Right(R, Y, g3.hospital_name, kYellow);
    if (Set(g3.patient_ID)) out.Left(3, Y + lh, g3.patient_ID, kYellow);
    if (Defined(g3.physician_name)) out.Right(R, Y + lh, Name_Text(g3.physician_name), kYellow);
    if (Set(g1.study_comment)) out.Left(3, Y + 2 * lh, g1.study_comment, kYellow);
    // The series and image comments sit one line above the bottom line.
    if (Set(g1.series_comment)) out.Left(3, B - lh, g1.series_comment, kYellow);
    if (Set(g1.image_comment)) out.Right(R, B - lh, g1.image_comment, kYellow);

    std::string study;
    const bool id = Set(g1.study_ID);
    // With study_ID "A12", series 3, no acquisition number and image 7, the line reads "Study:A12,
    // Series:3, Image:7".
    if (g1.acquisition_num != 0) {
      study = id ? Format("Study:%s, Series:%d, Aquis.:%d Image:%d", g1.study_ID, g1.series_num, g1.acquisition_num,
                          g1.image_num)
                 : Format("Study:%d, Series:%d, Aquis.:%d Image:%d", g1.study_num, g1.series_num, g1.acquisition_num,
                          g1.image_num);
    } else {
      study = id ? Format("Study:%s, Series:%d, Image:%d", g1.study_ID, g1.series_num, g1.image_num)
                 : Format("Study:%d, Series:%d, Image:%d", g1.study_num, g1.series_num, g1.image_num);
    }
    // A split index other than 0 and the image number is appended, so index 2 turns that example
    // into "Study:A12, Series:3, Image:7.2".
    if (g1.split_index != 0 && g1.split_index != g1.image_num) study = Format("%s.%d", study.c_str(), g1.split_index);
    out.Left(3, B, study, kYellow);
    Image_Header* m = ima;
    // The date and time show when either part holds a value.
    if (m->g1.image_date.state != 0 || m->g1.image_time.state != 0) {
      const char* when = Vald_Date_Time_To_Text(&m->g1.image_date, &m->g1.image_time);
      if (when) out.Right(R, B, when, kYellow);
    }
    // The top end word goes on the third line, centred, beside the study comment.
    const int top_line = Y + 2 * lh;
    // The patient and technical blocks start below the three top lines.
    Y += 3 * lh;

    if (ima->flags & IMA_ORIENTATION_KNOWN) {
      // X moves past the letter column so that the margin of the lists below clears the left
      // words.
      X = avg + 5;
      const int R2 = W - 5;
      const int c = avg + 2;
      const Word_Pair side = Orientation_Words(g1.orient_h, g1.spacing.x, false);
      const Word_Pair ends = Orientation_Words(g1.orient_v, g1.spacing.y, true);
      auto column = [&](const char* word, bool right) {
        const int n = static_cast<int>(std::strlen(word));
        // Letters are stacked one per line, centred on the window's middle: "LEFT" with line
        // height 20 in a 400-high window starts at 200 - 40 = 160 and puts its letters at 160,
        // 180, 200 and 220.
        int y = (H >> 1) - ((n * lh) >> 1);
        for (int i = 0; i < n; ++i, y += lh) {
          const char letter[2] = {word[i], 0};
          const int lw = out.Width(letter);
          // Each letter is centred in a column avg + 2 wide, starting five pixels from the left
          // edge or ending nine pixels from the right one.
          const int x = right ? ((c - lw) >> 1) + R2 - c - 4 : ((c - lw) >> 1) + 5;
          out.Left(x, y, letter, kOrientation);
        }
      };
      if (side.first) {
        column(side.first, false);
        column(side.second, true);
      }
      if (ends.first) {
        // The second word of the vertical direction is centred on the line above the bottom line.
        out.Left((W - out.Width(ends.first)) >> 1, top_line, ends.first, kOrientation);
        out.Left((W - out.Width(ends.second)) >> 1, B - lh, ends.second, kOrientation);
      }
    }
  }
  // Without the general block the lists start three pixels from the left; with it, ten pixels
  // right of X, so at 13 when the orientation is unknown.
  const int margin = general ? X + 10 : 3;
  out.y_lines = Y;

  if (patient) {
    // Each patient line shows only when its field is set, in green, one line below the last.
    auto line = [&](const std::string& text) { out.Line(margin, kGreen, text); };
    if (Set(g1.series_comment)) line(Format("series comment \t%s", g1.series_comment));
    if (Set(g1.study_comment)) line(Format("study comment  \t%s", g1.study_comment));
    if (Set(g1.image_comment)) line(Format("image comment  \t%s", g1.image_comment));
    if (g3.patient_sex) line(Format("patient sex    \t%c", g3.patient_sex));
    if (g3.age_years) line(Format("patient age    \t%d Years", g3.age_years));
    if (g3.age_months) line(Format("patient age    \t%d Months", g3.age_months));
    if (g3.age_days) line(Format("patient age    \t%d Days", g3.age_days));
    if (g3.birth_date.state) {
      // A missing date text leaves the value empty after the tab.
      const char* date = Vald_Date_Time_To_Text(&ima->g3.birth_date, nullptr);
      line(Format("patient birth  \t%s", date ? date : ""));
    }
    if (g3.patient_weight != 0) line(Format("patient weight \t%-.2f", g3.patient_weight));
    if (Defined(g3.radiologist_name)) line(Format("radiologist name\t%s", Name_Text(g3.radiologist_name).c_str()));
    if (Defined(g3.operator_name)) line(Format("operator name\t%s", Name_Text(g3.operator_name).c_str()));
    if (Defined(g3.referring_name)) line(Format("referring physician\t%s", Name_Text(g3.referring_name).c_str()));
  }

  if (technical) {
    auto line = [&](const std::string& text) { out.Line(margin, kCyan, text); };
    // "?" names an unknown format and is not shown; the same test hides an unknown scan type.
    const char* format_name = Image_Format_Name(ima->format);
    if (format_name && std::strcmp(format_name, "?") != 0) line(Format("image format:\t%s", format_name));
    if (Set(g4.manufacturer) || Set(g4.model))
      line(Format("manufaturer: \t%s  %s", g4.manufacturer ? g4.manufacturer : "", g4.model ? g4.model : ""));
    const char* scan = Image_Scan_Type_Name(ima->scan_type);
    if (scan && std::strcmp(scan, "?") != 0) line(Format("image type:   \t%s", scan));
    const char* modality = Image_Modality_Name(ima->modality);
    if (modality) line(Format("modality:     \t%s", modality));
    // Values at or above UNDEFINED_VALUE mean the table value is absent.
    if (g4.table_position < UNDEFINED_VALUE) line(Format("table pos    \t%.4f mm", g4.table_position));
    if (g4.table_height < UNDEFINED_VALUE) line(Format("table height \t%.4f mm", g4.table_height));
    if (g4.scan_time != 0) line(Format("scan time    \t%.4f sec", g4.scan_time));
    // The resolution line drops the dimensions equal to 1: a 512 by 512 image with z 1 and t 5
    // reads "512 x 512 (t=5)", and with z 20 and t 1 reads "512 x 512 x 20".
    if (ima->z != 1 && ima->t != 1)
      line(Format("resolution   \t%d x %d x %d (t=%d)", ima->x, ima->y, ima->z, ima->t));
    else if (ima->z == 1 && ima->t != 1)
      line(Format("resolution   \t%d x %d (t=%d)", ima->x, ima->y, ima->t));
    else if (ima->t == 1 && ima->z != 1)
      line(Format("resolution   \t%d x %d x %d", ima->x, ima->y, ima->z));
    else
      line(Format("resolution   \t%d x %d", ima->x, ima->y));
    // The pixel configuration, direction, offset and range lines always show.
    line(Format("pixel config:   \tsize:%d store:%d sign:%d", g2.pix_size, g2.pix_store, g2.pix_sign));
    if (g1.org.x != UNDEFINED_VALUE) line(Format("image pos:   \t%.2f  %.2f  %.2f", g1.org.x, g1.org.y, g1.org.z));
    if (g1.size.z != UNDEFINED_VALUE) line(Format("slice thickness: \t%.2f", g1.size.z));
    if (g1.spacing.x != UNDEFINED_VALUE)
      line(Format("pixel dim.: \t%.2f  %.2f", std::fabs(g1.spacing.x), std::fabs(g1.spacing.y)));
    line(Format("image dir H: \t%.2f  %.2f  %.2f", g1.orient_h.x, g1.orient_h.y, g1.orient_h.z));
    line(Format("image dir V: \t%.2f  %.2f  %.2f", g1.orient_v.x, g1.orient_v.y, g1.orient_v.z));
    line(Format("pixel:         \toffset:%.2g scale:%.2g", g2.pix_offset, g2.pix_scale));
    line(Format("pixel:         \tmin:%d max:%d", g2.pix_min, g2.pix_max));
    if (g1.temporal_pos != 0) {
      if (g1.nb_temporal_pos != 0)
        line(Format("Temporal pos: \t%-d of %-d", g1.temporal_pos, g1.nb_temporal_pos));
      else
        line(Format("Temporal pos: \t%-d", g1.temporal_pos));
    }
    // Only CT and MR add their own acquisition lines; other modalities end with the common ones.
    if (ima->modality == MODALITY_CT) {
      if (g4.gantry_tilt != 0) line(Format("gantry tilt   \t%.2f deg", g4.gantry_tilt));
      if (g4.gantry_slew != 0) line(Format("gantry swivel\t%.2f deg", g4.gantry_slew));
      if (g4.kvp != 0) line(Format("tube voltage \t%.2f kV", g4.kvp));
      if (g4.tube_current != 0) line(Format("tube current \t%.2f mA", g4.tube_current));
      if (g4.exposure != 0) line(Format("exposure     \t%.2f mAs", g4.exposure));
    } else if (ima->modality == MODALITY_MR) {
      const Image_MR& mr = g4.mr;
      if (mr.nb_phase_steps != 0) line(Format("number of steps  \t%d", mr.nb_phase_steps));
      if (mr.nb_averages != 0) line(Format("nb of averages \t%.2f", mr.nb_averages));
      if (mr.echo_number != 0) line(Format("echo number       \t%d", mr.echo_number));
      // The three MR times always show, even when zero.
      line(Format("TR (Repetition)   \t%.4f msec", mr.tr));
      line(Format("TI (Inversion)    \t%.4f msec", mr.ti));
      line(Format("TE (Echo)         \t%.4f msec", mr.te));
      if (mr.field_strength != 0) line(Format("field strength    \t%.2f tesla", mr.field_strength));
      if (Set(g4.scanning_sequence)) line(Format("scanning sequence \t%s", g4.scanning_sequence));
      if (Set(mr.sequence_variant)) line(Format("sequence variant  \t%s", mr.sequence_variant));
      if (Set(mr.acquisition_type)) line(Format("acquisition type  \t%s", mr.acquisition_type));
      if (Set(mr.imaging_nucleus)) line(Format("imaging nucleus   \t%s", mr.imaging_nucleus));
      if (Set(mr.receiving_coil)) line(Format("receiving coil    \t%s", mr.receiving_coil));
    }
  }
  return out.items;
}

int Overlay_Draw_Window(HDC dc, const RECT* client, Image_Header* ima, uint8_t file_name, uint8_t general,
                        uint8_t patient, uint8_t technical) {
  Error_Fct(Error_Window, KIND_TRACE5, "in Overlay_Draw_Window(%d,%d,%d,%d)", file_name, general, patient, technical);
  // With every switch off nothing is drawn and the result is still 1.
  if (!file_name && !general && !patient && !technical) return 1;
  HGDIOBJ previous = nullptr;
  const std::vector<Overlay_Item> items =
      Overlay_Layout(dc, client, ima, file_name, general, patient, technical, &previous);
  // The outline is drawn in the system button-text colour at the four diagonal one-pixel offsets
  // around each text.
  const COLORREF outline = GetSysColor(COLOR_BTNTEXT);
  for (const Overlay_Item& item : items) {
    const int n = static_cast<int>(item.text.size());
    const char* t = item.text.c_str();
    SetTextColor(dc, outline);
    TabbedTextOutA(dc, item.x - 1, item.y - 1, t, n, 0, nullptr, 0);
    TabbedTextOutA(dc, item.x + 1, item.y - 1, t, n, 0, nullptr, 2);
    TabbedTextOutA(dc, item.x - 1, item.y + 1, t, n, 0, nullptr, 0);
    TabbedTextOutA(dc, item.x + 1, item.y + 1, t, n, 0, nullptr, 2);
    SetTextColor(dc, item.colour);
    // The coloured copy goes last so it lies over the outline.
    TabbedTextOutA(dc, item.x, item.y, t, n, 0, nullptr, 1);
  }
  // Restores the font that was selected before Overlay_Layout.
  if (previous) SelectObject(dc, previous);
  return 1;
}
