// Application of the rules to an image record: every rule whose condition
// holds runs its nested rules and actions in file order.
#include "convert/rules/rules.h"
#include "util/message.h"

int32_t Rules_Apply_Recurs(HWND owner, const Rule* rule, Image_Header* image) {
  if (!rule || !Rules_Test_Condition(owner, rule->cond, image)) return 0;
  int32_t result = 1;
  for (int32_t p = 0; p < rule->nb_items; ++p) {
    for (uint16_t i = 0; i < rule->nb_rules; ++i) {
      if (rule->rules[i]->pos != p) continue;
      int32_t sub = Rules_Apply_Recurs(owner, rule->rules[i], image);
      if (sub == -1) return -1;
      result += sub;
    }
    for (uint16_t i = 0; i < rule->nb_actions; ++i) {
      if (rule->actions[i]->pos != p) continue;
      if (Rules_Do_Action(owner, rule->actions[i], image) == -1) return -1;
    }
  }
  return result;
}

int32_t Vald_Rules_Apply(HWND owner, Image_Header* image) {
  int32_t sum = 0;
  for (int32_t i = 0; i < Nb_Rules; ++i) {
    Error_Fct(owner, KIND_TRACE4, "--- Applying Rule #%d ----------", i + 1);
    int32_t result = Rules_Apply_Recurs(owner, Rules[i], image);
    if (result == -1) return -1;
    sum += result;
  }
  return sum;
}
