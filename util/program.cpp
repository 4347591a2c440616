#include "util/program.h"

const char* Prog_Name = "No Name";
const char* Prog_Version = "Demo";
const char* Prog_ID = "";
const char* Prog_Date = "";

char* Inst_Path = nullptr;
char* Application_Path = nullptr;
