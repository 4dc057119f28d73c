/*
 * Builds two one-line Croatian messages about path answers taken literally, each opened by
 * message_line, filled piece by piece and closed by end_line.
 */
#include "path_messages.hpp"

#include <cstring>

#include "message_line.hpp"
#include "shown_text.hpp"

MESSAGE quoted_answer_message(bool input, const char* answer) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_format(&line,
             "%s u odgovoru ne može sadržavati razmak, a navodnici i „\\“ u odgovoru ostaju dio "
             "imena, pa %s",
             input ? "Ime" : "Upozorenje: ime", input ? "je odgovor bio " : "se slika snima u ");
  add_path(&line, answer);
  add_text(&line, ".");
  end_line(&line);
  return m;
}

// `home` must come from expand_home on this same `answer`, since its prefix_length counts bytes of
// `answer`.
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
      // No full stop follows, unlike in the other cases: it could be read as part of the path.
      add_text(&line, "; upišite puni put: ");
      add_shown(&line, home->path, strlen(home->path));
      break;
    case HOME_UNKNOWN_USER:
      add_text(&line, " (korisnika „");
      // Skips the "~": for "~ana/x.pgm" prefix_length is 4, so the 3 bytes "ana" are shown.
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
