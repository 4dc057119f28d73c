// Completion of a partly typed file name, as Tab offers it at a terminal:
// what can be added to the typed part, and which names are still possible.
#ifndef OBRADA_FILE_COMPLETION_HPP
#define OBRADA_FILE_COMPLETION_HPP

#include <cstddef>

struct COMPLETION {
  // What Tab adds after the typed part, NUL-terminated, "" when nothing.
  char* addition;
  // The names in the folder that begin with the typed part, sorted by byte
  // value; a folder's name ends in "/". Only the names, not the folder.
  char** matches;
  size_t count;
  // How many of the matches cannot be given as an answer as they are shown:
  // their names hold white space, which would end the answer, or a
  // character shown as '?' (see answerable_prefix).
  size_t untaken;
};

// Looks in the folder that `typed` names up to its last "/" (the current
// folder when there is none) for the entries whose names begin with the rest
// of `typed` (`length` bytes, not NUL-terminated). With one match that can
// be taken, the addition is the rest of its name followed by "/" for a
// folder, a blank otherwise; with several, it is what all their names share
// beyond the typed part, cut back to a whole UTF-8 character and to before
// the first character that cannot be taken. When no match can be taken the
// addition is empty: Tab inserts nothing that leads only to such names.
// Names that begin with "." are offered only when the typed rest begins
// with "."; "." and ".." never. Nothing is quoted: the dialogue takes a name
// as typed, up to the first blank. Returns false, with *completion zeroed,
// when the folder cannot be read or memory runs out. On success the caller
// releases *completion with free_completion.
bool complete_file_name(const char* typed, size_t length, COMPLETION* completion);

// Releases what complete_file_name allocated and zeroes the record. Safe on a
// zeroed record.
void free_completion(COMPLETION* completion);

#endif
