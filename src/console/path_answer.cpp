#include "path_answer.hpp"

#include <errno.h>
#include <pwd.h>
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

// Appends the n bytes at `s` to `out` (`*length` bytes of PATH_MAX used);
// false when they do not fit with a NUL after them.
bool append(char* out, size_t* length, const char* s, size_t n) {
  if (n >= PATH_MAX - *length) return false;
  memcpy(out + *length, s, n);
  *length += n;
  out[*length] = '\0';
  return true;
}

}  // namespace

size_t answerable_prefix(const char* s, size_t n) {
  const size_t shown = shown_prefix(s, n);
  for (size_t i = 0; i < shown; i++) {
    if (is_space(s[i])) return i;
  }
  return shown;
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
    known = variable && *variable && strlen(variable) < sizeof folder;
    if (known) strcpy(folder, variable);
    if (!known) known = home_from_database(nullptr, folder, sizeof folder);
  } else {
    char user[LOGIN_NAME_MAX + 1];
    const size_t user_length = home.prefix_length - 1;
    if (user_length < sizeof user) {
      memcpy(user, path + 1, user_length);
      user[user_length] = '\0';
      known = home_from_database(user, folder, sizeof folder);
    }
  }
  home.result = known ? HOME_EXPANDED : home.prefix_length == 1 ? HOME_UNKNOWN : HOME_UNKNOWN_USER;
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

bool written_for_a_shell(const char* word) {
  const size_t n = strlen(word);
  return n > 0 && (word[0] == '\'' || word[0] == '"' || word[n - 1] == '\\');
}
