// The conversion rules engine: the rules file "Conversion_rules.txt", its
// parsed rules (conditions and actions), the variables the rules read and
// write, and the application of the rules to an image record.
//
// Reading:   Rules_Set_Path + Vald_Rules_Read (rules_read.cpp)
// Variables: Rules_Locate_Variable (rules_locate.cpp)
// Testing:   Rules_Test_Condition (rules_condition.cpp)
// Applying:  Vald_Rules_Apply (rules.cpp), the actions (rules_action.cpp)
// Listing:   Rules_List (rules_list.cpp)
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

struct Image_Header;

// One node of a condition tree. Exactly one of text_a and a is set; when op
// is set, exactly one of text_b and b is set.
struct Rule_Cond {
  int32_t line;       // line number of the rule's "if" line
  char* text_a;       // left operand as written
  char* op;           // operator, none for a bare operand
  char* text_b;       // right operand as written
  Rule_Cond* a;       // left sub-condition
  Rule_Cond* b;       // right sub-condition, also the rest of a chain
};

enum Rule_Action_Kind : uint8_t {
  RULE_ACTION_SWAP = 1,
  RULE_ACTION_DELETE = 2,
  RULE_ACTION_ASSIGN = 3,
  RULE_ACTION_AUDIT = 4,
  RULE_ACTION_REPORT = 5,
  RULE_ACTION_WARNING = 6,
  RULE_ACTION_ERROR = 7,
};

struct Rule_Action {
  int32_t line;       // line number of the action line
  int32_t pos;        // position among the items of its rule
  uint8_t kind;       // Rule_Action_Kind
  int32_t nb_arg;
  char** arg;         // argument words as written (quotes and parentheses kept)
};

// A condition and the items (nested rules and actions) it governs; items
// carry distinct positions 0 .. nb_items-1 in file order.
struct Rule {
  Rule_Cond* cond;
  uint16_t nb_items;
  int32_t pos;
  uint16_t nb_rules;
  Rule** rules;
  uint16_t nb_actions;
  Rule_Action** actions;
};

// Type of a located value, and so the meaning of its place.
enum Rule_Var_Type : int32_t {
  RULE_VAR_NONE = 0,
  RULE_VAR_BOOL = 1,      // truth value of a sub-condition
  RULE_VAR_TEXT = 2,      // char* (owned text or none)
  RULE_VAR_CHAR = 3,      // int8_t
  RULE_VAR_BYTE = 4,      // uint8_t
  RULE_VAR_SHORT = 5,     // int16_t
  RULE_VAR_USHORT = 6,    // uint16_t
  RULE_VAR_INT = 7,       // int32_t
  RULE_VAR_UINT = 8,      // uint32_t
  RULE_VAR_FLOAT = 9,     // float
  RULE_VAR_NAME = 10,     // Person_Name
  RULE_VAR_DATE = 11,     // Date_Record
  RULE_VAR_TIME = 12,     // Time_Record
  RULE_VAR_FORMAT = 15,   // uint16_t Image_Format
  RULE_VAR_SCAN = 16,     // uint16_t Scan_Type bits
  RULE_VAR_MODALITY = 17, // uint16_t Modality_Code
  RULE_VAR_ELEMENT = 18,  // DICOM element
  RULE_VAR_HEX = 19,      // uint32_t written in hexadecimal
};

// The longest value an assignment gives a text or an element (the most an
// element of 16-bit length holds); a longer one is cut, with a warning.
constexpr size_t kRuleValueMax = 65534;

// Line number kept in Rule_Error_Line when parsing did not stop.
constexpr int32_t RULES_NO_ERROR_LINE = 100000;

// ---- program-wide state ----------------------------------------------------
extern char* Rules_Path;
extern Rule** Rules;
extern int32_t Nb_Rules;
extern char** Rule_Comment_Data;
extern int32_t* Rule_Comment_Num;
extern int32_t Nb_Rule_Comment;
extern int32_t Rule_Error_Line;

// Variable slots: INT_0..9, FLOAT_0..9, STRING_0..9, USER_0..F, PATH_0..9.
extern int32_t Local_Var_Int[10];
extern float Local_Var_Float[10];
extern char* Local_Var_Str[10];
extern char* Local_Var_User[16];
extern char* Local_Var_Path[10];
// Background colour (red, green, blue) set by BACKGROUND_R/G/B.
extern uint8_t Background_Color[3];
extern char Prog_Serial[16];

// ---- path, reading, release (rules.cpp, rules_read.cpp) -----------------
const char* Rules_Set_Path(HWND owner, const char* path);
float Vald_Rules_Read(HWND owner);
void Vald_Rules_Free(HWND owner, int flag);
void Rules_Set_Error_Line(HWND owner, int32_t line);

// Start-up reading: the install folder's "Conversion_rules.txt", then the
// per-user folder's where it exists (read again in any case). Returns the
// version of the last read. No folder given: Inst_Path and Application_Path.
float Rules_Read_At_Start(HWND owner, const char* install_dir, const char* user_dir);

int32_t Rules_Read_Recurs(HWND owner, Rule* rule);
int Rules_Read_Condition(HWND owner, Rule_Cond* node, int argc, char** argv);
int Rules_Read_Action(HWND owner, Rule_Action* action, int argc, char** argv);
int Rules_Read_Tokens(char* text, char*** argv);
char* Rules_Strtok(char* text, const char* separators);
void Rules_Free_Rule(Rule* rule);
void Rules_Free_Condition(Rule_Cond* cond);
void Rules_Free_Action(Rule_Action* action);

// ---- comment store and listing (rules_list.cpp) ---------------------------
int32_t Rules_Add_Comment(HWND owner, const char* text, int32_t line);
void Rules_Free_Comments();
void Rules_List(HWND owner, uint32_t kind);
void Rules_List_Rule(HWND owner, uint32_t kind, int depth, const Rule* rule);
void Rules_List_Comments(HWND owner, uint32_t kind, int32_t line);
const char* Rules_Cond_Text(HWND owner, const Rule_Cond* node);
const char* Rules_Action_Text(HWND owner, const Rule_Action* action);

// ---- variables (rules_locate.cpp) ----------------------------------------
// The place of the value a word names, for the given record, and its type;
// none when the word names nothing. With no word: releases the calling
// thread's temporary texts.
void* Rules_Locate_Variable(HWND owner, const char* word, Image_Header* image, int32_t* type);
// The date-time number ((((yy*12+month)*31+day)*24+hour)*60+minute)*60+s.
int32_t Rules_Date_Time_Number(int32_t year, int32_t month, int32_t day,
                               int32_t hour, int32_t minute, double seconds);

// ---- conditions (rules_condition.cpp) --------------------------------------
int32_t Rules_Test_Condition(HWND owner, const Rule_Cond* node, Image_Header* image);
int32_t Rules_Compare_Float(const Rule_Cond* node, float a, float b);
typedef uint16_t (*Rules_Keyword_Fct)(const char* keyword);
int32_t Rules_Compare_Code(const Rule_Cond* node, int32_t type_a, void* a, int32_t type_b, void* b,
                           Rules_Keyword_Fct keyword);

// ---- actions and application (rules.cpp, rules_action.cpp) ----------------
int32_t Vald_Rules_Apply(HWND owner, Image_Header* image);
int32_t Rules_Apply_Recurs(HWND owner, const Rule* rule, Image_Header* image);
int32_t Rules_Do_Action(HWND owner, const Rule_Action* action, Image_Header* image);
double Rules_Eval_Expr(HWND owner, int argc, char** argv, Image_Header* image, int32_t line,
                       int32_t* type);
double Rules_Eval_Operand(HWND owner, const char* word, Image_Header* image, int32_t line,
                          int32_t* type);
double Rules_Var_To_Double(int32_t type, void* place, int32_t line);
const char* Rules_Arg_Text(HWND owner, const char* word, Image_Header* image, int32_t line);
const char* Rules_Var_To_Str(int32_t type, void* place, int form);
