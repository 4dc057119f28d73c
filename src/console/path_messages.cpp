#include "path_messages.hpp"

#include <limits.h>

#include <cstring>

#include "message_line.hpp"
#include "shell_word.hpp"
#include "shown_text.hpp"

namespace {

// `lead`, then "ln -s TARGET LINK": LINK is the target's own name with its
// blanks and quotes made '_', in the current folder, from which a relative
// target is found as well, so that the command is right wherever the target
// lies. A name that begins with '-' gets "./" before it, so that ln does not
// take it for an option. False, adding nothing, when the target holds a
// character shown as '?' (the command would not name it).
bool add_link_command(TEXT_LINE* line, const char* lead, const char* target) {
  const size_t n = strlen(target);
  if (n == 0 || n >= PATH_MAX || shown_prefix(target, n) != n) return false;
  const char* slash = strrchr(target, '/');
  const char* base = slash ? slash + 1 : target;
  if (*base == '\0' || strlen(base) > NAME_MAX) return false;
  char link[NAME_MAX + 1];
  strcpy(link, base);
  blanks_to_underscores(link);
  add_text(line, lead);
  add_text(line, "ln -s ");
  add_shell_word(line, target, n);
  add_text(line, " ");
  add_shell_word(line, link, strlen(link));
  return true;
}

}  // namespace

MESSAGE quoted_answer_message(bool input, const char* answer) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, input ? "Ime" : "Upozorenje: ime");
  add_text(&line,
           " u odgovoru ne može sadržavati razmak, a navodnici i „\\“ u odgovoru ostaju dio "
           "imena, pa ");
  add_text(&line, input ? "je odgovor bio " : "se slika snima u ");
  add_path(&line, answer);
  add_text(&line, ".");
  end_line(&line);
  return m;
}

MESSAGE home_not_expanded_message(const char* answer, const HOME_PATH* home) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Program ne zamjenjuje „");
  add_shown(&line, answer, home->prefix_length);
  add_text(&line, "“ kućnom mapom, pa je put ");
  add_path(&line, answer);
  add_text(&line, " uzet doslovno");
  switch (home->result) {
    case HOME_EXPANDED:
      add_text(&line, "; upišite puni put: ");
      add_shown(&line, home->path, strlen(home->path));
      break;
    case HOME_UNKNOWN_USER:
      add_text(&line, " (korisnika „");
      add_shown(&line, answer + 1, home->prefix_length - 1);
      add_text(&line, "“ nema na ovom sustavu).");
      break;
    case HOME_UNKNOWN:
      add_text(&line, " (kućna mapa nije poznata).");
      break;
    case HOME_TOO_LONG:
      add_text(&line, " (s kućnom mapom put bi bio predug).");
      break;
    case HOME_NONE:
      add_text(&line, ".");
      break;
  }
  end_line(&line);
  return m;
}

MESSAGE untaken_names_message(size_t count, bool blanks, bool hidden, const char* example) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  const bool one = count == 1;
  add_text(&line, one ? "Tab ne upisuje ime u „…“: " : "Tab ne upisuje imena u „…“: ");
  if (blanks) {
    add_text(&line, "ime u odgovoru ne može sadržavati razmak");
    if (hidden) {
      add_text(&line, one ? ", a ovo sadrži i znakove koji se ne mogu prikazati (prikazane kao „?“)"
                          : ", a neka sadrže i znakove koji se ne mogu prikazati (prikazane kao "
                            "„?“)");
    }
    add_text(&line, "; preimenujte datoteku ili napravite poveznicu bez razmaka");
    if (!example || !add_link_command(&line, ": ", example)) add_text(&line, ".");
  } else {
    add_text(&line, one ? "sadrži znakove" : "sadrže znakove");
    add_text(&line, " koji se ne mogu prikazati (prikazane kao „?“); preimenujte datoteku.");
  }
  end_line(&line);
  return m;
}
