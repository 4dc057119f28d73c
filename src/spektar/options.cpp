#include "options.hpp"

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "answers.hpp"
#include "refusals.hpp"
#include "shown_text.hpp"

namespace {

enum OPTION_ID {
  OPT_FILTER = 256,
  OPT_CUTOFF,
  OPT_ORDER,
  OPT_MASK,
  OPT_UNCENTRED,
  OPT_HELP = 'h',
  OPT_VERSION = 'V',
};

const option kLongOptions[] = {
    {"filtar", required_argument, nullptr, OPT_FILTER},
    {"granica", required_argument, nullptr, OPT_CUTOFF},
    {"red", required_argument, nullptr, OPT_ORDER},
    {"maska", no_argument, nullptr, OPT_MASK},
    {"necentrirano", no_argument, nullptr, OPT_UNCENTRED},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

const char* long_name(int id) {
  for (const option& o : kLongOptions) {
    if (o.name && o.val == id) return o.name;
  }
  return "";
}

// An outside text shown safely between „…“; a value is short, and a long
// one is shown by its start.
void add_quoted(TEXT_LINE* line, const char* text) {
  add_text(line, "„");
  const size_t n = strlen(text);
  const size_t shown = n > 64 ? char_start(text, 64) : n;
  add_shown(line, text, shown);
  add_text(line, shown < n ? "…“" : "“");
}

// Ends the parse: `before`, the outside text quoted (when there is one),
// then `after`.
SPEKTAR_OPTIONS* refuse(SPEKTAR_OPTIONS* o, const char* before, const char* text = nullptr,
                        const char* after = "") {
  TEXT_LINE line{o->reason, 0, sizeof o->reason - 1};
  o->reason[0] = '\0';
  add_text(&line, before);
  if (text) add_quoted(&line, text);
  add_text(&line, after);
  o->action = BAD_OPTIONS;
  return o;
}

// A --red value that the dialogue's order prompt would refuse, said as the
// dialogue says it: „2.5“ nije cijeli broj, „3000000000“ je izvan raspona
// 32-bitnog cijelog broja (…).
void refuse_order(SPEKTAR_OPTIONS* o, char* text) {
  WORD word{text, strlen(text), false, ' ', 0};
  REFUSED_ANSWER refused{};
  keep_refusal(&refused, ASK_ORDER, order_refusal(&word), &word, nullptr);
  TEXT_LINE line{o->reason, 0, sizeof o->reason - 1};
  o->reason[0] = '\0';
  add_text(&line, "red filtra ");
  add_refusal(&line, &refused);
  o->action = BAD_OPTIONS;
}

// Whether the two paths name one file (the same device and inode, links
// followed as the writer follows them): the output would replace the very
// image it is drawn from.
bool same_file(const char* input, const char* output) {
  struct stat in, out;
  return stat(input, &in) == 0 && stat(output, &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

// The filter the number names, as the dialogue's prompt numbers them.
const FILTER_KIND* filter_from_text(const char* text) {
  int32_t n = 0;
  return order_from_word(text, &n) ? filter_for_choice(n) : nullptr;
}

// The cutoff as the dialogue reads it, a decimal comma included. A value
// longer than any answer the dialogue keeps is no number either.
bool cutoff_from_text(const char* text, float* cutoff) {
  static_assert(kWordLimit > 64, "");
  const size_t n = strlen(text);
  char buffer[128];
  if (n >= sizeof buffer) return false;
  memcpy(buffer, text, n + 1);
  WORD word{buffer, n, false, ' ', 0};
  decimal_comma_to_point(&word);
  return cutoff_from_word(buffer, cutoff);
}

// The option getopt_long refused: argv[optind - 1] for a long option (the
// word as typed, "=value" included), the letter for a short one.
void refuse_unknown(SPEKTAR_OPTIONS* o, int argc, char** argv, bool missing_value) {
  const char* word = optind - 1 < argc && optind >= 1 ? argv[optind - 1] : "";
  if (missing_value) {
    refuse(o, "opciji ", word, " nedostaje vrijednost");
    return;
  }
  if (optopt != 0 && strncmp(word, "--", 2) == 0) {
    // A long option that takes no value, given one.
    char name[32];
    snprintf(name, sizeof name, "--%s", long_name(optopt));
    refuse(o, "opcija ", name, " ne prima vrijednost");
    return;
  }
  if (optopt != 0) {
    const char letter[3] = {'-', static_cast<char>(optopt), '\0'};
    refuse(o, "nepoznata opcija ", letter);
    return;
  }
  refuse(o, "nepoznata opcija ", word);
}

// What the options must be together, once every one is read.
void check_together(SPEKTAR_OPTIONS* o, bool cutoff_given, bool order_given, int operands,
                    char** rest) {
  if (!o->filtered) {
    if (o->action == SHOW_MASK) {
      refuse(o, "uz --maska treba i --filtar s --granica");
    } else if (cutoff_given) {
      refuse(o, "opcija --granica vrijedi samo uz --filtar");
    } else if (order_given) {
      refuse(o, "opcija --red vrijedi samo uz --filtar 3");
    }
  } else if (!cutoff_given) {
    refuse(o, "uz --filtar treba i --granica");
  } else if (o->asks_order && !order_given) {
    refuse(o, "uz --filtar 3 treba i --red");
  } else if (!o->asks_order && order_given) {
    refuse(o, "opcija --red vrijedi samo uz --filtar 3");
  }
  if (o->action == BAD_OPTIONS) return;
  if (operands == 0) {
    refuse(o, "nedostaju imena ulazne i izlazne slike");
  } else if (operands == 1) {
    refuse(o, "nedostaje ime izlazne slike");
  } else if (operands > 2) {
    refuse(o, "suvišan argument ", rest[2]);
  } else if (same_file(rest[0], rest[1])) {
    TEXT_LINE line{o->reason, 0, sizeof o->reason - 1};
    o->reason[0] = '\0';
    add_text(&line, "izlazna slika ");
    add_quoted(&line, rest[1]);
    add_text(&line, " ista je datoteka kao ulazna ");
    add_quoted(&line, rest[0]);
    add_text(&line, ", koju bi spektar zamijenio; izaberite drugo ime izlazne slike");
    o->action = BAD_OPTIONS;
  } else {
    o->input = rest[0];
    o->output = rest[1];
  }
}

}  // namespace

SPEKTAR_OPTIONS parse_options(int argc, char** argv) {
  SPEKTAR_OPTIONS o{};
  o.action = SHOW_SPECTRUM;
  o.centred = true;
  bool cutoff_given = false;
  bool order_given = false;
  // 0 starts getopt afresh (glibc), so that a second parse in the same
  // process reads its own argv; its messages are the program's, in
  // Croatian, not getopt's.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":hV", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case OPT_FILTER: {
        const FILTER_KIND* kind = filter_from_text(optarg);
        if (!kind) {
          char before[64];
          snprintf(before, sizeof before, "vrsta filtra mora biti %s, a ne ", kFilterNumbers);
          refuse(&o, before, optarg);
          return o;
        }
        o.filtered = true;
        o.type = kind->type;
        o.asks_order = kind->asks_order;
        break;
      }
      case OPT_CUTOFF:
        if (!cutoff_from_text(optarg, &o.cutoff)) {
          refuse(&o, "granična frekvencija ", optarg, " nije broj");
          return o;
        }
        cutoff_given = true;
        break;
      case OPT_ORDER:
        if (!order_from_word(optarg, &o.order)) {
          refuse_order(&o, optarg);
          return o;
        }
        order_given = true;
        break;
      case OPT_MASK:
        o.action = SHOW_MASK;
        break;
      case OPT_UNCENTRED:
        o.centred = false;
        break;
      case OPT_HELP:
        o.action = SHOW_HELP;
        return o;
      case OPT_VERSION:
        o.action = SHOW_VERSION;
        return o;
      case ':':
        refuse_unknown(&o, argc, argv, true);
        return o;
      default:
        refuse_unknown(&o, argc, argv, false);
        return o;
    }
  }
  check_together(&o, cutoff_given, order_given, argc - optind, argv + optind);
  return o;
}
