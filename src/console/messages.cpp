#include "messages.hpp"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion_hints.hpp"
#include "message_line.hpp"
#include "shown_text.hpp"

namespace {

// The system's reason in the C library's words.
void add_errno(TEXT_LINE* line, int sys_errno) {
  add_text(line, sys_errno == 0 ? "razlog nije poznat" : strerror(sys_errno));
}

// Words for a value (an errno, a kind of file).
struct GLOSS {
  int value;
  const char* words;
};

template <size_t N>
const char* gloss(const GLOSS (&table)[N], int value, const char* fallback) {
  for (const GLOSS& g : table) {
    if (g.value == value) return g.words;
  }
  return fallback;
}

// A short Croatian reason for the usual errno values, then the system's
// own words in parentheses; `fallback` when the table has none.
template <size_t N>
void add_reason(TEXT_LINE* line, const GLOSS (&table)[N], int sys_errno, const char* fallback) {
  add_format(line, "%s (", gloss(table, sys_errno, fallback));
  add_errno(line, sys_errno);
  add_text(line, ")");
}

const GLOSS kOpenGloss[] = {
    {ENOENT, "datoteka ne postoji"},    {EACCES, "nema dozvole za čitanje"},
    {EPERM, "nema dozvole za čitanje"}, {ENOTDIR, "dio puta nije mapa"},
    {ENAMETOOLONG, "ime je predugo"},   {ELOOP, "previše simboličkih poveznica"},
    {ENOMEM, "nema dovoljno memorije"}, {EMFILE, "otvoreno je previše datoteka"},
};

const GLOSS kWriteGloss[] = {
    {ENOENT, "mapa ne postoji"},
    {EACCES, "nema dozvole za pisanje"},
    {EPERM, "nema dozvole za pisanje"},
    {ENOSPC, "disk je pun"},
    {EDQUOT, "kvota diska je potrošena"},
    {EISDIR, "to je mapa"},
    {EROFS, "datotečni sustav je samo za čitanje"},
    {ENOTDIR, "dio puta nije mapa"},
    {EIO, "pogreška uređaja"},
    {ENAMETOOLONG, "ime je predugo"},
    {EFBIG, "datoteka bi bila prevelika"},
    {ENOMEM, "nema dovoljno memorije"},
    {ETXTBSY, "datoteka je u upotrebi"},
    {ELOOP, "previše simboličkih poveznica"},
};

const GLOSS kOutputGloss[] = {
    {ENOSPC, "disk je pun"},
    {EPIPE, "program koji je čitao izlaz završio je"},
    {EBADF, "standardni izlaz je zatvoren"},
    {EIO, "pogreška uređaja"},
    {EFBIG, "datoteka bi bila veća od dopuštenog (ulimit -f)"},
};

// How many of the first bytes the line shows for a file of no known kind.
constexpr size_t kShownMagic = 8;

// Returns true when the line is complete (see add_conversion_hint); false
// for a file of no known kind, whose first bytes it shows.
bool add_not_p2(TEXT_LINE* line, const char* path, const PGM_REPORT* r) {
  const FILE_KIND* kind = refused_file_kind(r);
  if (kind) {
    add_conversion_hint(line, path, kind);
    return true;
  }
  add_text(line, "ne počinje s „P2“ nego s „");
  for (size_t i = 0; i < r->magic_length && i < sizeof r->magic && i < kShownMagic; i++) {
    const unsigned char c = r->magic[i];
    add_format(line, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02X", c);
  }
  add_text(line, "“, pa nije tekstni PGM (P2)");
  return false;
}

void add_read_reason(TEXT_LINE* line, const char* path, const PGM_REPORT* r) {
  switch (r->error) {
    case PGM_OPEN_FAILED:
      add_reason(line, kOpenGloss, r->sys_errno, "datoteka se ne može otvoriti");
      break;
    case PGM_IS_DIRECTORY:
      add_text(line, "to je mapa, a ne datoteka");
      break;
    case PGM_EMPTY:
      add_text(line, "datoteka je prazna");
      break;
    case PGM_NOT_P2:
      if (add_not_p2(line, path, r)) return;  // complete, see add_not_p2
      break;
    case PGM_HEADER_ENDS:
      add_text(line, "datoteka završava u zaglavlju, prije širine i visine");
      break;
    case PGM_BAD_SIZE_LINE:
      add_text(
          line,
          "redak iza „P2“ (i komentara) ne počinje dvama cijelim brojevima, širinom i visinom");
      break;
    case PGM_SIZE_NOT_POSITIVE:
      add_format(line, "širina i visina moraju biti veće od nule, a zapisano je %d × %d", r->width,
                 r->height);
      break;
    case PGM_FIRST_LINE_SIZE:
      add_format(
          line,
          "zaglavlje je u prvom retku (iza „P2“ stoji i veličina %d × %d), a program širinu i "
          "visinu čita iz sljedećeg retka, pa bi slika ispala pogrešna; napišite „P2“ sam u prvi "
          "redak, širinu i visinu u drugi, a najveću vrijednost u treći, ili neka to učini netpbm",
          r->width, r->height);
      add_netpbm_rewrite(line, path, false);
      return;  // complete: ends in a command or in its own full stop
    case PGM_MAXIMUM_ON_SIZE_LINE:
      add_format(
          line,
          "u retku sa širinom i visinom stoji i najveća vrijednost („%d %d %d“), a program je "
          "čita tek iz sljedećeg retka, pa mu za sliku nedostaje jedna vrijednost; napišite "
          "najveću vrijednost u zaseban redak ili neka to učini netpbm",
          r->width, r->height, r->maximum);
      add_netpbm_rewrite(line, path, r->ends_in_last_sample);
      return;
    case PGM_ALL_ON_ONE_LINE:
      add_format(
          line,
          "cijela slika stoji u prvom retku (iza „P2“ dolaze širina %d, visina %d, najveća "
          "vrijednost %d i sve vrijednosti slike), a program širinu i visinu čita tek iz drugog "
          "retka; napišite „P2“ sam u prvi redak, širinu i visinu u drugi, najveću vrijednost u "
          "treći, a vrijednosti ispod njih, ili neka to učini netpbm",
          r->width, r->height, r->maximum);
      add_netpbm_rewrite(line, path, r->ends_in_last_sample);
      return;
    case PGM_TOO_LARGE: {
      if (r->width <= 0 || r->height <= 0) {
        add_text(line, "nema dovoljno memorije ni za čitanje");
        break;
      }
      char bytes[32];
      format_bytes(static_cast<double>(r->width) * static_cast<double>(r->height) * 16.0, bytes,
                   sizeof bytes);
      add_format(line, "slika %d × %d ne stane u memoriju (treba %s)", r->width, r->height, bytes);
      break;
    }
    case PGM_TOO_SHORT:
      add_format(line, "datoteka je prekratka za %d × %d vrijednosti koje najavljuje zaglavlje",
                 r->width, r->height);
      break;
    case PGM_BAD_MAXIMUM:
      add_text(line, "najveća vrijednost (iza širine i visine) nedostaje ili nije cijeli broj");
      break;
    case PGM_BAD_SAMPLE:
      add_format(line, "%" PRIu64 ". od %" PRIu64 " vrijednosti", r->sample + 1, r->count);
      if (r->line > 0) add_format(line, " (u %" PRIu64 ". retku)", r->line);
      add_text(line, " nije cijeli broj");
      break;
    case PGM_ENDS_EARLY:
      add_format(line, "datoteka završava nakon %" PRIu64 " od %" PRIu64 " vrijednosti", r->sample,
                 r->count);
      break;
    case PGM_READ_FAILED:
      add_text(line, "čitanje nije uspjelo (");
      add_errno(line, r->sys_errno);
      add_text(line, ")");
      break;
    case PGM_OK:
      add_text(line, "razlog nije poznat");
      break;
  }
  add_text(line, ".");
}

// A user as the line names them: the login name where the system knows it,
// and the number.
void add_user(TEXT_LINE* line, uid_t uid) {
  char buf[1024];
  struct passwd pw;
  struct passwd* found = nullptr;
  const bool named = getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found;
  if (named) add_shown(line, found->pw_name, strlen(found->pw_name));
  add_format(line, named ? " (%u)" : "%u", static_cast<unsigned>(uid));
}

// The folder part of `path` ("." when it has none), between quotes; with
// `through_link`, that of the file `path` leads to once its symbolic links
// are followed. The line alone asks for that by name: the refusal was
// decided on the folder the writer held, and this only names that folder
// for the reader.
void add_folder_of(TEXT_LINE* line, const char* path, bool through_link) {
  char* resolved = through_link ? realpath(path, nullptr) : nullptr;
  if (through_link && !resolved) return add_text(line, "u koju vodi poveznica");
  if (resolved) path = resolved;
  const char* slash = strrchr(path, '/');
  char folder[4096] = ".";
  if (slash) {
    size_t n = static_cast<size_t>(slash - path);
    if (n == 0) n = 1;  // the root
    if (n >= sizeof folder) n = sizeof folder - 1;
    memcpy(folder, path, n);
    folder[n] = '\0';
  }
  add_path(line, folder);
  free(resolved);
}

// What stands at an output name that is not a file.
const GLOSS kKindWords[] = {
    {S_IFSOCK, "utičnica (socket)"},
    {S_IFCHR, "znakovni uređaj"},
    {S_IFBLK, "blokovni uređaj"},
    {S_IFIFO, "imenovana cijev (FIFO)"},
};

// A line that names `path` after `lead`, its reason to follow.
TEXT_LINE path_line(MESSAGE* m, const char* lead, const char* path) {
  TEXT_LINE line = message_line(m);
  add_text(&line, lead);
  add_path(&line, path);
  add_text(&line, ": ");
  return line;
}

}  // namespace

char* format_bytes(double bytes, char* out, size_t size) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t unit = 0;
  while (bytes >= 1024.0 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    bytes /= 1024.0;
    unit++;
  }
  // Tenths, rounded; a whole number is written without them. Rounding up
  // to 1024 moves on to the next unit.
  unsigned long long tenths = static_cast<unsigned long long>(bytes * 10.0 + 0.5);
  if (tenths >= 10240 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    unit++;
    tenths = static_cast<unsigned long long>(bytes / 1024.0 * 10.0 + 0.5);
  }
  if (unit == 0 || tenths % 10 == 0) {
    snprintf(out, size, "%llu %s", tenths / 10, kUnits[unit]);
  } else {
    snprintf(out, size, "%llu,%llu %s", tenths / 10, tenths % 10, kUnits[unit]);
  }
  return out;
}

MESSAGE read_failure_message(const char* path, const PGM_REPORT* report) {
  MESSAGE m;
  TEXT_LINE line = path_line(&m, "Nije moguće učitati ", path);
  add_read_reason(&line, path, report);
  end_line(&line);
  return m;
}

MESSAGE write_failure_message(const char* path, const WRITE_REPORT* report) {
  MESSAGE m;
  TEXT_LINE line = path_line(&m, "Nije moguće snimiti ", path);
  switch (report->error) {
    case WRITE_NAME_ENDS_IN_SLASH:
      // The kernel's errno (EISDIR, ENOTDIR) would name another reason.
      add_text(&line, "ime datoteke ne može završavati znakom „/“");
      break;
    case WRITE_TARGET_REPLACED:
      // The image is not put over the other file; no errno goes with it.
      add_text(&line, "datoteku je netko zamijenio tijekom pisanja");
      break;
    case WRITE_NAME_TAKEN:
      add_text(&line, "datoteka tog imena nastala je tijekom pisanja i ostavljena je kakva jest");
      break;
    case WRITE_PLANTED:
      // What the kernel's protected_regular refuses: a file someone else
      // put where everyone may write, which would take the image and stay
      // theirs.
      add_text(&line, "datoteka pripada korisniku ");
      add_user(&line, report->owner);
      add_text(&line, ", a ne vama ni vlasniku mape ");
      add_folder_of(&line, path, report->through_link);
      add_text(&line, " (");
      add_user(&line, report->folder_owner);
      add_text(&line, "), u koju smiju pisati i drugi, pa se u nju ne piše");
      break;
    case WRITE_OK:  // a report that names no failure still gives a line
    case WRITE_BAD_ARGUMENT:
    case WRITE_OPEN_FAILED:
    case WRITE_TOO_LARGE:  // EFBIG, in the table
    case WRITE_FAILED:
      if (const char* kind = gloss(kKindWords, static_cast<int>(report->kind), nullptr)) {
        add_format(&line, "to je %s, a ne datoteka", kind);
        // Opening a socket always fails with ENXIO, whose words say nothing.
        if (report->kind == S_IFSOCK) break;
        add_text(&line, ": ");
      }
      add_reason(&line, kWriteGloss, report->sys_errno, "pisanje nije uspjelo");
      break;
  }
  add_text(&line, ".");
  end_line(&line);
  return m;
}

MESSAGE unusable_path_message(bool input, const char* text, bool too_long, size_t limit) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, input ? "Nije moguće učitati sliku: ime" : "Nije moguće snimiti sliku: ime");
  if (too_long) {
    const size_t head = char_start(text, strlen(text) < 40 ? strlen(text) : 40);
    add_text(&line, " koje počinje s „");
    add_shown(&line, text, head);
    add_format(&line, "…“ dulje je od %zu bajtova.", limit);
  } else {
    add_text(&line, " sadrži bajt 0, a ime datoteke ga ne može sadržavati.");
  }
  end_line(&line);
  return m;
}

MESSAGE fftw_failure_message(int32_t width, int32_t height, uint64_t spectrum, uint64_t needed) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  const double image = static_cast<double>(width) * static_cast<double>(height) * 16.0;
  char total[32], each[32];
  format_bytes(static_cast<double>(needed), total, sizeof total);
  format_bytes(image, each, sizeof each);
  add_format(&line,
             "Nema dovoljno memorije za Fourierovu transformaciju slike %d × %d: treba oko %s ",
             width, height, total);
  add_format(&line,
             spectrum == 0 ? "(slika %s, ostatak za FFTW i pisanje)."
                           : "(slika i spektar po %s, ostatak za FFTW i pisanje).",
             each);
  end_line(&line);
  return m;
}

MESSAGE unanswered_message(const char* prompt, int read_errno) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, read_errno == 0 ? "Unos je završen" : "Čitanje ulaza nije uspjelo (");
  if (read_errno != 0) add_format(&line, "%s)", strerror(read_errno));
  add_text(&line, ", pa je pitanje ");
  add_question(&line, prompt);
  add_text(&line, " ostalo bez odgovora.");
  end_line(&line);
  return m;
}

MESSAGE unused_words_message(const char* path, const char* rest, bool cut) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Upozorenje: ostatak retka „");
  add_shown(&line, rest, strlen(rest));
  add_text(&line, cut ? "…“" : "“");
  add_text(&line,
           " nije upotrijebljen; ime datoteke ne može sadržavati razmak, pa se slika snima u ");
  add_path(&line, path);
  add_text(&line, ".");
  end_line(&line);
  return m;
}

MESSAGE standard_output_message(int sys_errno) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Pisanje na standardni izlaz nije uspjelo: ");
  add_reason(&line, kOutputGloss, sys_errno, "dijalog nije zapisan do kraja");
  add_text(&line, ".");
  end_line(&line);
  return m;
}
