// Where a path that is to be written leads, looked up once: the folder that
// holds its last name, opened, with every link on that name followed from
// the folder held, and what stands there. Whatever is done to the file
// afterwards is done from that folder descriptor, never from the path.
#ifndef OBRADA_FIND_TARGET_HPP
#define OBRADA_FIND_TARGET_HPP

#include <sys/stat.h>

// Where the path leads: the folder that holds the last name once every
// link on that name is followed, the name, and what stands there.
struct FOUND {
  int dir_fd;
  char* name;      // malloc
  bool exists;     // false: nothing of that name yet
  struct stat st;  // what stands there, not followed
  int links;       // how many symbolic links led there
};

// Fills `f` and returns true when the way to the path's file is plain;
// false, with nothing held, where it is not (an empty name, a trailing "/",
// a loop or a chain of more than 40 links, a folder that cannot be opened,
// a link that names no file, a link in /proc, which the kernel follows to
// an open file its text names only loosely):
// the caller then opens the path as a plain open would, and gets the answer
// and the error it always gave. After true, release with forget_target.
bool find_target(const char* path, FOUND* f);
void forget_target(FOUND* f);

// True when `name` in `dir` is the root of a mount of its own (a
// container's bind mount of one file): a rename over it fails with EBUSY.
bool is_mount_root(int dir, const char* name);

inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif
