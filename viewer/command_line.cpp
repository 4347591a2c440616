/*
 * Turns a command text into words and reads them in order: words not starting with '-' go to
 * `files`, -t/-T and -v/-V set Trace_Mode, and any other option stops the reading.
 */
#include "viewer/command_line.h"

#include <cstdlib>

#include "util/message.h"
#include "util/text.h"

std::vector<char*> Command_Line_Words(char* text) {
  std::vector<char*> words;
  for (char* word = Str_Token(text, " \t\n"); word; word = Str_Token(nullptr, " \t\n")) words.push_back(word);
  return words;
}

int Command_Line_Read(const std::vector<char*>& words, std::vector<char*>* files, FILE* err, FILE* out) {
  for (size_t i = 0; i < words.size(); ++i) {
    char* word = words[i];
    // A lone "-" has a null second character, so it reaches the unknown-option branch.
    if (word[0] != '-') {
      files->push_back(Str_Strip_Quotes(word));
      continue;
    }
    switch (word[1]) {
      case 't':
      case 'T': {
        // "-t" ending the command line has no level: 0.
        const char* level = i + 1 < words.size() ? words[++i] : "0";
        // Only the low byte is kept: "-t 300" gives 300 & 0xFF = 44.
        Trace_Mode = static_cast<int8_t>(std::atoi(level) & 0xFF);
        break;
      }
      case 'v':
      case 'V':
        Trace_Mode = 5;
        break;
      default:
        std::fprintf(err, "unknown argument (%s)\n", word);
        std::fprintf(out, "\n");
        std::fprintf(out, " ----- ----- %s (version: %s) ----- ----- \n", "Brantholme", "2.1 Rev-9");
        std::fprintf(out, "\n");
        std::fprintf(out, "\n --- usage: ---\n");
        std::fprintf(out, " %s [-v] [-t val]", "Brantholme");
        std::fprintf(out, "\n\n");
        // Words before the unknown option are already in `files`; later ones are left unread.
        return 2;
    }
  }
  return 0;
}
