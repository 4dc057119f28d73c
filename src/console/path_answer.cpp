#include "path_answer.hpp"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "shown_text.hpp"
#include "white_space.hpp"

namespace {

// The user database's entries are read into a buffer that grows on ERANGE
// up to this; no real entry comes near it.
constexpr size_t kEntryLimit = size_t{1} << 20;

// The home folder of `user` (the current user when null) from the user
// database, copied into `home`. False when there is no such user or the
// entry cannot be read.
bool home_from_database(const char* user, char* home, size_t size) {
  size_t room = 16384;
  for (;;) {
    char* buffer = static_cast<char*>(malloc(room));
    if (!buffer) return false;
    passwd entry;
    passwd* got = nullptr;
    const int error = user ? getpwnam_r(user, &entry, buffer, room, &got)
                           : getpwuid_r(getuid(), &entry, buffer, room, &got);
    bool ok = false;
    if (error == 0 && got && got->pw_dir && strlen(got->pw_dir) < size) {
      strcpy(home, got->pw_dir);
      ok = true;
    }
    free(buffer);
    if (error != ERANGE || room >= kEntryLimit) return ok;
    room *= 2;
  }
}

bool is_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Appends the n bytes at `s` to `out` (`*length` bytes of PATH_MAX used);
// false when they do not fit with a NUL after them.
bool append(char* out, size_t* length, const char* s, size_t n) {
  if (n >= PATH_MAX - *length) return false;
  memcpy(out + *length, s, n);
  *length += n;
  out[*length] = '\0';
  return true;
}

// The answer's first word as a shell would read it from `text`: quotes
// removed, a backslash escaping the next byte (inside double quotes only
// before $ ` " \), up to the first white space outside quotes. False when
// the text ends inside a quote or after a lone backslash, when it ends in
// the word and was `cut` (the word's end is not known), or when the word
// does not fit in PATH_MAX bytes.
bool shell_word(const char* text, bool cut, char* out) {
  size_t length = 0;
  out[0] = '\0';
  char quote = 0;
  for (const char* p = text; *p; p++) {
    const char c = *p;
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else if (!append(out, &length, p, 1)) {
        return false;
      }
      continue;
    }
    if (c == '\\') {
      if (p[1] == '\0') return false;
      if (quote == '"' && !strchr("$`\"\\", p[1])) {
        if (!append(out, &length, p, 1)) return false;
      }
      if (!append(out, &length, ++p, 1)) return false;
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (!append(out, &length, p, 1)) {
        return false;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (is_space(c)) {
      return true;
    } else if (!append(out, &length, p, 1)) {
      return false;
    }
  }
  return quote == 0 && !cut;
}

// The first file named by the word and more and more words of the rest of
// its line, joined by blanks; the path as it exists, or "" when none.
void find_joined(const char* word, const LINE_REST* rest, char* found) {
  found[0] = '\0';
  char joined[PATH_MAX];
  size_t length = 0;
  if (!append(joined, &length, word, strlen(word))) return;
  // A line cut short ends in a word that may be cut too.
  size_t usable = rest->length;
  if (rest->cut) {
    while (usable > 0 && rest->text[usable - 1] != ' ') usable--;
  }
  for (size_t at = 0; at < usable;) {
    const char* next = static_cast<const char*>(memchr(rest->text + at, ' ', usable - at));
    const size_t end = next ? static_cast<size_t>(next - rest->text) : usable;
    if (!append(joined, &length, " ", 1) || !append(joined, &length, rest->text + at, end - at)) {
      return;
    }
    at = end + 1;
    if (is_file(joined)) {
      strcpy(found, joined);
      return;
    }
    const HOME_PATH home = expand_home(joined, length);
    if (home.result == HOME_EXPANDED && is_file(home.path)) {
      strcpy(found, home.path);
      return;
    }
  }
}

}  // namespace

size_t answerable_prefix(const char* s, size_t n) {
  const size_t shown = shown_prefix(s, n);
  for (size_t i = 0; i < shown; i++) {
    if (is_space(s[i])) return i;
  }
  return shown;
}

void blanks_to_underscores(char* name) {
  for (char* p = name; *p; p++) {
    if (is_space(*p) || *p == '\'' || *p == '"' || *p == '\\') *p = '_';
  }
}

HOME_PATH expand_home(const char* path, size_t n) {
  HOME_PATH home{};
  if (n < 2 || path[0] != '~') return home;
  const char* slash = static_cast<const char*>(memchr(path, '/', n));
  if (!slash) return home;
  home.prefix_length = static_cast<size_t>(slash - path);
  char folder[PATH_MAX];
  bool known = false;
  if (home.prefix_length == 1) {
    const char* variable = getenv("HOME");
    if (variable && *variable && strlen(variable) < sizeof folder) {
      strcpy(folder, variable);
      known = true;
    } else {
      known = home_from_database(nullptr, folder, sizeof folder);
    }
    home.result = known ? HOME_EXPANDED : HOME_UNKNOWN;
  } else {
    char user[LOGIN_NAME_MAX + 1];
    const size_t user_length = home.prefix_length - 1;
    if (user_length < sizeof user) {
      memcpy(user, path + 1, user_length);
      user[user_length] = '\0';
      known = home_from_database(user, folder, sizeof folder);
    }
    home.result = known ? HOME_EXPANDED : HOME_UNKNOWN_USER;
  }
  if (!known) return home;
  size_t folder_length = strlen(folder);
  while (folder_length > 0 && folder[folder_length - 1] == '/') folder_length--;
  size_t length = 0;
  if (!append(home.path, &length, folder, folder_length) ||
      !append(home.path, &length, slash, n - home.prefix_length)) {
    home.result = HOME_TOO_LONG;
    home.path[0] = '\0';
  }
  return home;
}

void look_at_path_answer(const char* word, const LINE_REST* rest, PATH_LOOK* look) {
  const size_t n = strlen(word);
  look->quoted = n > 0 && (word[0] == '\'' || word[0] == '"' || word[n - 1] == '\\');
  look->found[0] = look->meant[0] = '\0';
  if (!look->quoted) {
    find_joined(word, rest, look->found);
    return;
  }
  char line[PATH_MAX + sizeof rest->text + 1];
  if (n >= PATH_MAX) return;
  memcpy(line, word, n);
  size_t length = n;
  if (rest->length > 0) {
    line[length++] = ' ';
    memcpy(line + length, rest->text, rest->length);
    length += rest->length;
  }
  line[length] = '\0';
  if (!shell_word(line, rest->cut, look->meant)) {
    look->meant[0] = '\0';
    return;
  }
  if (look->meant[0] != '\0' && is_file(look->meant)) strcpy(look->found, look->meant);
}
