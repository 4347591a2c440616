// Program-wide identity and folders, set by the viewer at start and read by
// the libraries (trace headers, rules variables, icon and rules readers).
#pragma once

extern const char* Prog_Name;     // "No Name" until the viewer sets "Brantholme"
extern const char* Prog_Version;  // "Demo" until the viewer sets "2.1 Rev-9"
extern const char* Prog_ID;       // empty until set
extern const char* Prog_Date;     // empty until set

// Owned texts (malloc/strdup) or null: the install folder and the per-user
// folder, each ending in '/'.
extern char* Inst_Path;
extern char* Application_Path;
