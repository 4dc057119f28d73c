// Writing a file by path so that an existing file is replaced only by the
// complete new one: the contents go to a temporary beside it, which is
// renamed over the path once every byte is written and the file is closed.
// Whoever opens the path sees the old contents or the new ones, never a mix,
// whenever the writer fails or dies.
#ifndef OBRADA_REPLACE_FILE_HPP
#define OBRADA_REPLACE_FILE_HPP

// An open replacement, from replace_begin to replace_commit or
// replace_abort. Plain data; only replace_file.cpp reads the fields.
struct REPLACEMENT {
  int fd;             // write the new contents here
  int dir_fd;         // the target's folder (O_PATH); -1 when written in place
  bool sync;          // an existing file is replaced: flush to disk first
  bool guarded;       // the signal handlers remove the temporary
  char* temp_name;    // the temporary, within dir_fd; null when in place
  char* target_name;  // the file it replaces, within dir_fd
};

// Opens `path` for new contents and fills `r`; `r->fd` takes the writes.
//
// An existing regular file with one link, or a path where nothing stands
// yet, gets a temporary in the same folder, created exclusively under a
// random name that says what it is (".NAME.obrada-XXXXXX"). A symbolic
// link is followed to the file it points to, which is replaced; the link
// stays. A replacement keeps the old file's owner, group and permission
// bits (not the set-id bits, which a write drops anyway); a new file gets
// what a plain create gives (0666 less the umask). While the temporary
// exists, SIGHUP, SIGINT, SIGTERM, SIGXCPU and SIGXFSZ remove it and then
// end the process as they would have (signals the process ignores stay
// ignored).
//
// Anything else is opened in place, created or truncated as a plain open
// does: a device, a FIFO, a file with more than one hard link, a file this
// process may not write (the open then fails as it always did), a folder
// where no temporary can be made for want of rights, an old file whose
// owner or group the temporary cannot take.
//
// Returns false when nothing could be opened, with the errno value in
// *sys_errno (may be null); nothing is left behind then. After true the
// caller must end with exactly one of replace_commit and replace_abort.
// Not for use from several threads at once.
bool replace_begin(const char* path, REPLACEMENT* r, int* sys_errno);

// Ends a replacement whose every byte is written: flushes the temporary to
// disk when it replaces an existing file, closes it and renames it over the
// target. Returns false when any of these fails, with the errno value in
// *sys_errno (may be null); the temporary is removed then and the old file
// is as it was. In place, it only closes the file (false when close fails).
bool replace_commit(REPLACEMENT* r, int* sys_errno);

// Gives a replacement up: closes the file and removes the temporary. The
// old file is as it was (in place it is as far as the writes got). Keeps
// errno.
void replace_abort(REPLACEMENT* r);

#endif
