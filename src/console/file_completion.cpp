/*
 * Turns a partly typed path into the bytes Tab may add and a sorted list of candidate names.
 * complete_file_name splits the path after its last slash and scans that folder once, passing
 * entries through offered and add_match while it narrows the number of leading bytes the names
 * share. make_addition then cuts the addition out of the first match, so it needs the finished
 * count, untaken and shared. A failure once the folder is open releases the partial record through
 * free_completion.
 */
#include "file_completion.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "path_answer.hpp"

namespace {

// Links and unknown types cost a stat that follows the link, so a link that points nowhere is no
// folder.
bool is_folder(DIR* folder, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  // A link counts as what it points to, as the reader will see it.
  struct stat st;
  return fstatat(dirfd(folder), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool offered(const char* name, const char* rest, size_t rest_length) {
  if (strncmp(name, rest, rest_length) != 0) return false;
  if (name[0] != '.') return true;
  if (rest_length == 0) return false;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Appends `name` (with "/" for a folder) to the matches.
bool add_match(COMPLETION* c, size_t* capacity, const char* name, bool folder) {
  if (c->count == *capacity) {
    const size_t grown = *capacity < 16 ? 16 : *capacity * 2;
    char** matches = static_cast<char**>(realloc(c->matches, grown * sizeof *matches));
    if (!matches) return false;
    // realloc has already released the old block, so the new one is stored before the malloc below
    // can fail.
    c->matches = matches;
    *capacity = grown;
  }
  const size_t length = strlen(name);
  char* copy = static_cast<char*>(malloc(length + 2));
  if (!copy) return false;
  memcpy(copy, name, length);
  copy[length] = '/';
  // folder adds 0 or 1: a file "abc" loses its slash to the NUL, a folder keeps "abc/".
  copy[length + folder] = '\0';
  c->matches[c->count++] = copy;
  return true;
}

int by_bytes(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// The addition once every match is known. `shared` is how many bytes of the
// first match's name all the names have in common.
bool make_addition(COMPLETION* c, size_t rest_length, size_t shared) {
  const char* first = c->matches[0];
  // For "č" (C4 8D) and "ć" (C4 87) shared counts the C4; first[end] is then 8D, a continuation
  // byte, and the loop below steps back to before the C4.
  size_t end = shared;
  if (c->untaken == c->count) {
    end = rest_length;
  } else if (c->count == 1) {
    end = strlen(first);  // its "/", if it is a folder
  } else {
    // Two names can share the first bytes of different characters.
    while (end > rest_length && (static_cast<unsigned char>(first[end]) & 0xC0) == 0x80) end--;
    // answerable_prefix stops at a character's first byte.
    const size_t taken = answerable_prefix(first, end);
    // The prefix may end inside the typed part; stopping at rest_length keeps the length below
    // from wrapping.
    if (taken < end) end = taken > rest_length ? taken : rest_length;
  }
  const bool blank = c->count == 1 && c->untaken == 0 && first[end - 1] != '/';
  const size_t length = end - rest_length;
  c->addition = static_cast<char*>(malloc(length + 2));
  if (!c->addition) return false;
  memcpy(c->addition, first + rest_length, length);
  c->addition[length] = ' ';
  c->addition[length + blank] = '\0';
  return true;
}

}  // namespace

bool complete_file_name(const char* typed, size_t length, COMPLETION* completion) {
  *completion = COMPLETION{};
  size_t rest_at = length;
  while (rest_at > 0 && typed[rest_at - 1] != '/') rest_at--;
  const char* rest = typed + rest_at;
  const size_t rest_length = length - rest_at;
  if (memchr(typed, '\0', length)) return false;

  char* folder_name = rest_at ? strndup(typed, rest_at) : strdup(".");
  DIR* folder = folder_name ? opendir(folder_name) : nullptr;
  free(folder_name);
  if (!folder) return false;

  bool ok = true;
  size_t capacity = 0;
  size_t shared = SIZE_MAX;  // the first name's length, once it is there
  for (const dirent* entry; ok && (entry = readdir(folder));) {
    const char* name = entry->d_name;
    if (!offered(name, rest, rest_length)) continue;
    ok = add_match(completion, &capacity, name, is_folder(folder, entry));
    if (!ok) break;
    const size_t name_length = strlen(name);
    if (answerable_prefix(name, name_length) < name_length) completion->untaken++;
    const char* first = completion->matches[0];
    // offered has matched the bytes before this. The first name is compared with its own copy, so
    // shared drops from SIZE_MAX to its length; after "photo1", "photos" brings it to 5.
    size_t i = rest_length;
    while (i < shared && name[i] != '\0' && name[i] == first[i]) i++;
    shared = i;
  }
  closedir(folder);

  if (ok && completion->count > 0) ok = make_addition(completion, rest_length, shared);
  if (ok && completion->count == 0) ok = (completion->addition = strdup("")) != nullptr;
  if (!ok) {
    free_completion(completion);
    return false;
  }
  if (completion->count > 1)
    qsort(completion->matches, completion->count, sizeof *completion->matches, by_bytes);
  return true;
}

// count rises only after a name is stored, so a list cut short by a failed malloc holds no unset
// pointer here.
void free_completion(COMPLETION* completion) {
  for (size_t i = 0; i < completion->count; i++) free(completion->matches[i]);
  free(completion->matches);
  free(completion->addition);
  *completion = COMPLETION{};
}
