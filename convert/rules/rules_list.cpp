// The store of comment and empty lines of the rules file, and the coloured
// listing of the rules held, with their comments at their line numbers.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/rules/rules.h"
#include "convert/rules/rules_internal.h"
#include "util/message.h"

// Comment and empty lines of the rules file, kept in two parallel arrays: the text and its line
// number, in the order Rules_Add_Comment received them.
char** Rule_Comment_Data = nullptr;
int32_t* Rule_Comment_Num = nullptr;
int32_t Nb_Rule_Comment = 0;

namespace {

// The index of the next comment to print. Rules_List resets it, and each comment is printed at
// most once per listing.
int32_t Rule_Comment_Pos = 0;

// Markup codes of the listing.
#define L_BLUE "\x01"
#define L_WHITE "\x03"
#define L_RED "\x04"
#define L_YELLOW "\x05"
#define L_GREEN "\x06"
#define L_BOLD "\xF1"

// A sub-condition side is printed through recursion. A node without an operator that holds a
// sub-condition is printed bare, so it does not gain a second pair of parentheses.
std::string cond_text(const Rule_Cond* node) {
  auto side = [](const char* text, const Rule_Cond* sub) -> std::string {
    if (text) return text;
    if (sub) return cond_text(sub);
    return L_BOLD L_RED "Invalid";
  };
  if (!node) return L_BOLD L_RED "Invalid";
  std::string left = side(node->text_a, node->a);
  if (node->op) {
    return L_YELLOW "(" L_WHITE + left + " " L_YELLOW + node->op + " " L_WHITE +
           side(node->text_b, node->b) + L_YELLOW ")";
  }
  if (node->text_a) return L_YELLOW "(" L_WHITE + left + L_YELLOW ")";
  return L_WHITE + left;
}

void print(HWND owner, uint32_t kind, const std::string& text) {
  Error_Fct(owner, kind, "%s", text.c_str());
}

}  // namespace

int32_t Rules_Add_Comment(HWND owner, const char* text, int32_t line) {
  // A second comment for the same line as the last one stored is ignored, which keeps one comment
  // per line. The count is returned unchanged in that case.
  if (Nb_Rule_Comment > 0 && Rule_Comment_Num[Nb_Rule_Comment - 1] == line) return Nb_Rule_Comment;
  // An empty or null text is stored as a single space. The function returns 0 when the append
  // fails.
  if (!rules_append_numbered(owner, &Rule_Comment_Data, &Rule_Comment_Num, &Nb_Rule_Comment,
                             (text && *text) ? text : " ", line, "Rule_Comment_Data", "Rule_Comment_Num",
                             "Rule_Comment_Data[Nb_Rule_Comment]"))
    return 0;
  return Nb_Rule_Comment;
}

void Rules_Free_Comments() { rules_free_numbered(&Rule_Comment_Data, &Rule_Comment_Num, &Nb_Rule_Comment); }

// Each call overwrites the static text, so the pointer returned by the previous call then holds
// the new text.
const char* Rules_Cond_Text(HWND /*owner*/, const Rule_Cond* node) {
  static std::string text;
  text = cond_text(node);
  return text.c_str();
}

const char* Rules_Action_Text(HWND /*owner*/, const Rule_Action* action) {
  static std::string text;
  text.clear();
  if (!action) return text.c_str();
  auto arg = [action](int i) -> std::string {
    // A missing argument prints as an empty text.
    return (i < action->nb_arg && action->arg[i]) ? action->arg[i] : "";
  };
  auto rest = [action](int from) {
    std::string out;
    // Each argument from the given index on is preceded by one space.
    for (int i = from; i < action->nb_arg; ++i) out += std::string(" ") + action->arg[i];
    return out;
  };
  switch (action->kind) {
    case RULE_ACTION_SWAP:
      text = L_YELLOW "SWAP" L_WHITE " " + arg(0) + " " + arg(1);
      break;
    case RULE_ACTION_DELETE:
      text = L_YELLOW "DELETE" L_WHITE " " + arg(0);
      break;
    case RULE_ACTION_ASSIGN:
      text = L_WHITE + arg(0) + " " L_YELLOW "=" L_WHITE + rest(1);
      break;
    case RULE_ACTION_AUDIT:
      text = L_YELLOW "AUDIT" L_WHITE + rest(0);
      break;
    case RULE_ACTION_REPORT:
      text = L_YELLOW "REPORT" L_WHITE + rest(0);
      break;
    case RULE_ACTION_WARNING:
      text = L_YELLOW "WARNING" L_WHITE + rest(0);
      break;
    case RULE_ACTION_ERROR:
      text = L_RED "ERROR" L_WHITE + rest(0);
      break;
    // Unknown action kinds give an empty line.
    default:
      break;
  }
  return text.c_str();
}

void Rules_List_Comments(HWND owner, uint32_t kind, int32_t line) {
  // Prints, in stored order, the comments whose line is before both the given line and
  // Rule_Error_Line. Comments at or after the error line are never listed.
  while (Rule_Comment_Pos < Nb_Rule_Comment && Rule_Comment_Num[Rule_Comment_Pos] < line &&
         Rule_Comment_Num[Rule_Comment_Pos] < Rule_Error_Line) {
    char number[16];
    std::snprintf(number, sizeof number, "%-3d", Rule_Comment_Num[Rule_Comment_Pos]);
    print(owner, kind,
          std::string(L_BLUE) + number + "\t" L_GREEN + Rule_Comment_Data[Rule_Comment_Pos]);
    ++Rule_Comment_Pos;
  }
}

void Rules_List_Rule(HWND owner, uint32_t kind, int depth, const Rule* rule) {
  // A negative depth is treated as 0.
  const std::string indent(static_cast<size_t>(depth < 0 ? 0 : depth), '\t');
  if (!rule || !rule->cond) {
    print(owner, kind, L_BLUE "   \t" L_WHITE + indent + "\t" L_BOLD L_RED "Invalid rule!");
    return;
  }
  char number[16];
  Rules_List_Comments(owner, kind, rule->cond->line);
  std::snprintf(number, sizeof number, "%-3d", rule->cond->line);
  print(owner, kind,
        std::string(L_BLUE) + number + "\t" L_WHITE + indent + L_YELLOW "if" L_WHITE " " +
            cond_text(rule->cond));
  // Braces are printed only when the rule holds more than one nested rule or action.
  const bool braces = rule->nb_rules + rule->nb_actions > 1;
  if (braces) print(owner, kind, L_BLUE "   \t" L_WHITE + indent + L_YELLOW "{");
  // Items are listed position by position, the same interleaving that Rules_Apply_Recurs uses, so
  // the listing follows the file order.
  for (int32_t p = 0; p < rule->nb_items; ++p) {
    for (uint16_t i = 0; i < rule->nb_rules; ++i)
      if (rule->rules[i] && rule->rules[i]->pos == p)
        Rules_List_Rule(owner, kind, depth + 1, rule->rules[i]);
    for (uint16_t i = 0; i < rule->nb_actions; ++i) {
      const Rule_Action* action = rule->actions[i];
      if (!action) {
        print(owner, kind, L_BLUE "   \t" L_WHITE + indent + "\t" L_BOLD L_RED "Invalid action!");
        continue;
      }
      if (action->pos != p) continue;
      Rules_List_Comments(owner, kind, action->line);
      std::snprintf(number, sizeof number, "%-3d", action->line);
      print(owner, kind,
            std::string(L_BLUE) + number + "\t" L_WHITE + indent + "\t" +
                Rules_Action_Text(owner, action));
    }
  }
  if (braces) print(owner, kind, L_BLUE "   \t" L_WHITE + indent + L_YELLOW "}");
}

void Rules_List(HWND owner, uint32_t kind) {
  Rule_Comment_Pos = 0;
  for (int32_t i = 0; i < Nb_Rules; ++i) {
    if (Rules[i] && Rules[i]->cond) Rules_List_Comments(owner, kind, Rules[i]->cond->line);
    Rules_List_Rule(owner, kind, 0, Rules[i]);
  }
  // Using the last comment's line plus one as the limit prints every comment still pending, apart
  // from those at or after the error line.
  if (Nb_Rule_Comment > 0)
    Rules_List_Comments(owner, kind, Rule_Comment_Num[Nb_Rule_Comment - 1] + 1);
  // The banner names the line where parsing stopped.
  if (Rule_Error_Line != RULES_NO_ERROR_LINE) {
    const std::string stars(41, '*');
    char number[16];
    std::snprintf(number, sizeof number, "%d", Rule_Error_Line);
    print(owner, kind, "\t\t" L_BOLD L_RED + stars);
    print(owner, kind, "\t\t" L_BOLD L_RED "ERROR: Parsing rule file at line " L_BLUE + std::string(number));
    print(owner, kind, "\t\t" L_BOLD L_RED + stars);
  }
}
