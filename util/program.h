// Program-wide identity and folders, set by the viewer at start and read by
// the libraries (trace headers, rules variables, icon and rules readers), and
// the per-user and data folders that stand in for the Windows ones.
#pragma once

#include <string>

extern const char* Prog_Name;     // "No Name" until the viewer sets "Brantholme"
extern const char* Prog_Version;  // "Demo" until the viewer sets "2.1 Rev-9"
extern const char* Prog_ID;       // empty until set
extern const char* Prog_Date;     // empty until set

// Owned texts (malloc/strdup) or null: the install folder and the per-user
// folder, each ending in '/'.
extern char* Inst_Path;
extern char* Application_Path;

// The cores the calling thread may run on (its affinity, which the threads it
// starts inherit), at least one.
int Program_Cores();

// The per-user settings folder (in place of APPDATA\Brantholme\):
// $XDG_CONFIG_HOME/Brantholme/, by default ~/.config/Brantholme/.
std::string User_Config_Folder();
// The private per-user scratch folder (in place of C:\Temp\):
// $XDG_STATE_HOME/Brantholme/, by default ~/.local/state/Brantholme/.
std::string User_State_Folder();
// The program's data folder, used as install folder when the settings name
// none: the build tree's copy of data/ for a program run from the build
// tree, else <prefix>/share/brantholme/.
std::string Program_Data_Folder();

// Sets the allocator up for a program that loads image after image: buffers
// of up to 192 MiB (an image of 8192 x 8192 16-bit samples and more) come
// from the heap, and up to 256 MiB of freed heap stays with the process, so
// a load reuses the pages of the images freed before it instead of having
// the kernel map and zero new ones (page faults cost most of a load
// otherwise). Larger images are mapped on their own and go back to the
// system when freed.
void Program_Keep_Freed_Memory();
