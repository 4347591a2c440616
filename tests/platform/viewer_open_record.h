// The open-file dialog record with its two buffers, filled as the viewer
// fills it for a multiple selection.
#pragma once

#include <cstring>
#include <string>

#include "platform/win_commdlg.h"

struct Viewer_Open_Record {
  Viewer_Open_Record() {
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = 152;
    ofn.lpstrFilter = "All Files (*.*)\0*.*\0DICOM Files (*.dcm)\0*.dcm\0PAPYRUS 3 Files (*.pa3)\0*.pa3\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = 51459;
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = 512;
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT |
                OFN_HIDEREADONLY;
  }
  Viewer_Open_Record(const Viewer_Open_Record&) = delete;
  Viewer_Open_Record& operator=(const Viewer_Open_Record&) = delete;

  std::string file = std::string(51459, '\0');
  std::string title = std::string(512, '\0');
  OPENFILENAMEA ofn;
};
