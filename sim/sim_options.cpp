/*
 * Turns the command line into a SimOptions value. ParseSimOptions looks each name up in one table,
 * whose entry says whether a value follows and holds a handler that converts the value and stores
 * it. The conversion helpers report bad input by throwing std::invalid_argument without knowing
 * the option; the parser adds its name. Options take effect in the order given, so of two that set
 * the same field the last one holds, while those that fill a set add up. Files named by --listing
 * and --image are read during the parse.
 */
#include "sim/sim_options.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "sim/settings_listing.h"

namespace verup::sim {

namespace {

using Handler = std::function<void(SimOptions&, const std::string&)>;

// One row of the option table. `takes_value` decides whether the parser may consume the next
// argument; a handler of an option without a value is still called with a string, which is then
// empty and ignored.
struct Option {
  bool takes_value;
  Handler handle;
};

// The whole text must be digits of the base: from_chars skips no blanks, takes no plus sign and no
// "0x", and stops at the first foreign character. So "12ms" fails because `ptr` stops before the
// end, "-1" fails because the type is unsigned, and a value beyond 64 bits fails through `ec`.
uint64_t Number(const std::string& text, int base = 10) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw std::invalid_argument("not a number: \"" + text + "\"");
  }
  return value;
}

// The range is checked on the 64-bit value before it is narrowed; otherwise 4294967296 would
// silently become 0.
uint32_t Number32(const std::string& text, int base = 10) {
  const uint64_t value = Number(text, base);
  if (value > 0xFFFFFFFFu) throw std::invalid_argument("too large: \"" + text + "\"");
  return static_cast<uint32_t>(value);
}

// The limit of 1000000000 lies below the largest 32-bit int, so the cast keeps the value. The
// result is never negative, as Number takes no sign.
int SmallInt(const std::string& text) {
  const uint64_t value = Number(text);
  if (value > 1000000000u) throw std::invalid_argument("too large: \"" + text + "\"");
  return static_cast<int>(value);
}

// Milliseconds in, Micros out: "250" gives 250000. The largest input gives 1000000000000, which
// needs the 64-bit type.
Micros Millis(const std::string& text) {
  return Ms(static_cast<int64_t>(SmallInt(text)));
}

// The word must be exactly "never"; anything else has to be a number of milliseconds.
Micros RestartTime(const std::string& text) {
  return text == "never" ? kNever : Millis(text);
}

// Empty items are dropped, so "a,,b" gives two items, but a list with nothing else in it, such as
// "" or ",", is an error. Blanks are not trimmed: "a, b" has " b" as its second item, which the
// conversion of the item then sees.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  if (items.empty()) throw std::invalid_argument("empty list");
  return items;
}

// "A:B" split at its first colon.
std::pair<std::string, std::string> Pair(const std::string& text) {
  // The second half may hold further colons: "listing:100:500" gives "listing" and "100:500",
  // which --pause splits once more. Either half may be empty; it is left to the conversion of that
  // half to refuse it.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("expected A:B, got \"" + text + "\"");
  return {text.substr(0, colon), text.substr(colon + 1)};
}

Step StepNamed(const std::string& name) {
  const auto step = StepFromName(name);
  if (!step) throw std::invalid_argument("unknown step \"" + name + "\"");
  return *step;
}

// Adds to what the set already holds, which is what lets a list option be repeated; a step named
// twice counts once.
void AddSteps(std::set<Step>& steps, const std::string& text) {
  for (const auto& name : SplitList(text))
    steps.insert(StepNamed(name));
}

// Works like AddSteps, for line numbers. These count from 0, so 0 is a valid item.
void AddLines(std::set<int>& lines, const std::string& text) {
  for (const auto& item : SplitList(text))
    lines.insert(SmallInt(item));
}

// Binary mode keeps every byte as it is, which matters for an image, whose size is used, and for a
// listing, whose line ends ListingFromText handles itself. A file that cannot be opened throws the
// same type as a bad value, so the message gets the option's name too.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::invalid_argument("cannot read \"" + path + "\"");
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The table is built at the first call and lives until the program ends. Each call returns the
// same map, so iterators from separate calls may be compared, as ParseSimOptions does. To add an
// option, add a row here and a line to SimUsage; nothing ties the two together.
const std::map<std::string, Option>& Options() {
  static const std::map<std::string, Option> options = {
      // Identity and answers
      {"--model", {true, [](SimOptions& o, const std::string& v) { o.adapter.model_id = v; }}},
      {"--version", {true, [](SimOptions& o, const std::string& v) { o.adapter.version = v; }}},
      {"--new-version",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.new_version = v; }}},
      {"--second-area",
       {false, [](SimOptions& o, const std::string&) { o.adapter.second_firmware_area = true; }}},
      {"--ident",
       {true,
        [](SimOptions& o, const std::string& v) {
          static const std::map<std::string, IdentShape> shapes = {
              {"standard", IdentShape::Standard},
              {"one-line", IdentShape::OneLine},
              {"ok-only", IdentShape::OkOnlyToAti3}};
          const auto it = shapes.find(v);
          if (it == shapes.end()) throw std::invalid_argument("unknown shape \"" + v + "\"");
          o.adapter.ident_shape = it->second;
        }}},
      {"--ident-answer",
       {true,
        [](SimOptions& o, const std::string& v) { o.adapter.ident_answer = UnescapeBytes(v); }}},
      {"--no-echo",
       {false, [](SimOptions& o, const std::string&) { o.adapter.echo_on_start = false; }}},
      {"--listing",
       {true,
        [](SimOptions& o, const std::string& v) {
          // This and the other --listing options replace the whole listing, so they do not
          // combine: the last one given decides.
          o.adapter.listing = ListingFromText(ReadFile(v));
        }}},
      {"--listing-spread",
       {false, [](SimOptions& o, const std::string&) { o.adapter.listing = SpreadListing(); }}},
      {"--listing-empty",
       {false, [](SimOptions& o, const std::string&) { o.adapter.listing.clear(); }}},
      {"--listing-bytes",
       {true,
        [](SimOptions& o, const std::string& v) { o.adapter.listing = LongListing(Number(v)); }}},
      {"--burst",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.listing_burst = Number(v); }}},
      {"--burst-pause",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.listing_pause = Millis(v); }}},
      // Timing
      {"--pause",
       {true,
        [](SimOptions& o, const std::string& v) {
          // "listing:100:500" stores 100 bytes and 500000 microseconds under the step "listing". A
          // second --pause for the same step replaces the first; other steps keep theirs.
          const auto [step, rest] = Pair(v);
          const auto [bytes, ms] = Pair(rest);
          o.adapter.pause_at[StepNamed(step)] = {static_cast<size_t>(SmallInt(bytes)), Millis(ms)};
        }}},
      {"--cut-answers",
       {true,
        [](SimOptions& o, const std::string& v) {
          const size_t colon = v.find(':');
          // Without a colon, substr receives npos as its length and takes the whole text, and the
          // seed keeps the value it had. "40:7" sets 40 ms and seed 7.
          o.adapter.cuts.within = Millis(v.substr(0, colon));
          if (colon != std::string::npos) o.adapter.cuts.seed = Number32(v.substr(colon + 1));
        }}},
      {"--answer-delay",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.answer_delay = Millis(v); }}},
      {"--delay",
       {true,
        [](SimOptions& o, const std::string& v) {
          const auto [step, ms] = Pair(v);
          o.adapter.delay_at[StepNamed(step)] = Millis(ms);
        }}},
      {"--mlr-restart",
       {true,
        [](SimOptions& o, const std::string& v) { o.adapter.mlr_restart = RestartTime(v); }}},
      {"--load-restart",
       {true,
        [](SimOptions& o, const std::string& v) { o.adapter.load_restart = RestartTime(v); }}},
      {"--erase-marks",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.erase_marks = SmallInt(v); }}},
      {"--erase-pace",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.erase_pace = Millis(v); }}},
      {"--prompt-pause",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.prompt_pause = Millis(v); }}},
      {"--verdict-delay",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.verdict_delay = Millis(v); }}},
      // Loader checks
      {"--load-address",
       {true,
        [](SimOptions& o, const std::string& v) {
          // "any" must be tested before the conversion, which would refuse it. The explicit
          // std::optional around the number gives the two branches a common type. The address is
          // read as hexadecimal without a prefix: "00010000" is 65536.
          o.adapter.load_address = v == "any" ? std::nullopt : std::optional(Number32(v, 16));
        }}},
      {"--load-length",
       {true,
        [](SimOptions& o, const std::string& v) {
          // Unlike the address, the length is decimal.
          o.adapter.load_length = v == "any" ? std::nullopt : std::optional(Number32(v));
        }}},
      {"--image",
       {true,
        [](SimOptions& o, const std::string& v) {
          // The adapter expects this image: the header must carry its address and the declared
          // length it implies (the file less its 24-byte header and the 4-byte trailer).
          const std::string image = ReadFile(v);
          // Must come before the lines below: it ensures that the eight address characters at
          // offset 16 exist and that the subtraction of 28 cannot wrap below zero. A file of
          // exactly 28 bytes passes and implies a length of 0.
          if (image.size() < 28) throw std::invalid_argument("too short for an image: " + v);
          // The eight characters are hexadecimal text, not a binary number; anything else in them
          // makes Number32 throw. This sets the same two fields as --load-address and
          // --load-length, so the order on the command line decides between them.
          o.adapter.load_address = Number32(image.substr(16, 8), 16);
          // A file of 1052 bytes gives a declared length of 1024.
          o.adapter.load_length = static_cast<uint32_t>(image.size() - 28);
        }}},
      {"--no-body-check",
       {false, [](SimOptions& o, const std::string&) { o.adapter.check_body_sum = false; }}},
      {"--cts-late",
       {true,
        [](SimOptions& o, const std::string& v) {
          o.adapter.cts_rise_after_prompt = RestartTime(v);
        }}},
      {"--body-hold",
       {true,
        [](SimOptions& o, const std::string& v) {
          // "512:50" means a hold of 50 ms for every 512 body bytes. The first part is a byte
          // count, not a time, and so is not scaled.
          const auto [every, ms] = Pair(v);
          o.adapter.body_hold_every = Number32(every);
          o.adapter.body_hold_time = Millis(ms);
        }}},
      // Faults
      {"--silent",
       {true, [](SimOptions& o, const std::string& v) { AddSteps(o.adapter.silent_at, v); }}},
      {"--error",
       {true, [](SimOptions& o, const std::string& v) { AddSteps(o.adapter.error_at, v); }}},
      {"--noise",
       {true, [](SimOptions& o, const std::string& v) { AddSteps(o.adapter.noise_at, v); }}},
      {"--noise-bytes",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.noise = UnescapeBytes(v); }}},
      {"--noise-every",
       {true, [](SimOptions& o, const std::string& v) { o.adapter.noise_every = SmallInt(v); }}},
      {"--loaderr-after",
       {true,
        [](SimOptions& o, const std::string& v) { o.adapter.loaderr_after_bytes = Number32(v); }}},
      {"--vanish",
       {true,
        [](SimOptions& o, const std::string& v) {
          const size_t colon = v.find(':');
          // As with --cut-answers, a missing colon makes the whole text the step. The occurrence
          // is then set to 0 rather than left alone, so a count from an earlier --vanish does not
          // carry over to the new step.
          o.adapter.vanish_at = StepNamed(v.substr(0, colon));
          o.adapter.vanish_occurrence =
              colon == std::string::npos ? 0 : SmallInt(v.substr(colon + 1));
        }}},
      {"--vanish-after-bytes",
       {true,
        [](SimOptions& o, const std::string& v) { o.adapter.vanish_after_bytes = Number32(v); }}},
      // Replay
      {"--refuse-line",
       {true, [](SimOptions& o, const std::string& v) { AddLines(o.adapter.replay.refuse, v); }}},
      {"--refuse-text",
       {true,
        [](SimOptions& o, const std::string& v) { o.adapter.replay.refuse_text.insert(v); }}},
      {"--unanswered-line",
       {true,
        [](SimOptions& o, const std::string& v) { AddLines(o.adapter.replay.unanswered, v); }}},
      {"--answer-on-send",
       {true,
        [](SimOptions& o, const std::string& v) {
          const auto [line, send] = Pair(v);
          o.adapter.replay.answer_on_send[SmallInt(line)] = SmallInt(send);
        }}},
      {"--line-delay",
       {true,
        [](SimOptions& o, const std::string& v) {
          const auto [line, ms] = Pair(v);
          o.adapter.replay.delay[SmallInt(line)] = Millis(ms);
        }}},
      // Server
      {"--replay", {true, [](SimOptions& o, const std::string& v) { o.replay = v; }}},
      {"--verbose", {false, [](SimOptions& o, const std::string&) { o.server.verbose = true; }}},
      {"--exit-after-complete",
       {false, [](SimOptions& o, const std::string&) { o.server.exit_after_complete = true; }}},
      {"--linger",
       {true, [](SimOptions& o, const std::string& v) { o.server.linger = Millis(v); }}},
      {"--report",
       {true, [](SimOptions& o, const std::string& v) { o.server.report.summary = v; }}},
      {"--body-out",
       {true, [](SimOptions& o, const std::string& v) { o.server.report.body = v; }}},
      {"--lines-out",
       {true, [](SimOptions& o, const std::string& v) { o.server.report.lines = v; }}},
      {"--help", {false, [](SimOptions& o, const std::string&) { o.help = true; }}},
  };
  return options;
}

}  // namespace

// Reads the text once from left to right; what an escape produced is not looked at again, so
// "\\\\n" typed as two backslashes and an n gives one backslash and an n, not a line feed.
std::string UnescapeBytes(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash as the very last character has nothing to escape and stands for itself; the test
    // also keeps the read of the next character within the text.
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char kind = text[++i];
    switch (kind) {
      case '0':
        // Exactly one digit belongs to this escape: "\012" is a zero byte followed by the
        // characters 1 and 2, not an octal number. The zero byte is an ordinary character of a
        // std::string and counts in its size.
        bytes += '\0';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case '\\':
        bytes += '\\';
        break;
      case 'x':
        // `i` is at the x here, so the digits are at i + 1 and i + 2. "\x4" has three characters
        // with the x at 1, and 1 + 2 reaches the size, so it throws.
        if (i + 2 >= text.size()) {
          throw std::invalid_argument("\\x needs two hexadecimal digits");
        }
        // Two digits give at most 255, which fits a byte. "\x41" gives the byte 65, while "\x4g"
        // is refused by Number32.
        bytes += static_cast<char>(Number32(text.substr(i + 1, 2), 16));
        // Moves to the second digit; the loop's own step then moves past it.
        i += 2;
        break;
      default:
        throw std::invalid_argument(std::string("unknown escape \\") + kind);
    }
  }
  return bytes;
}

// Accepts "--name=value" and "--name value" alike. The first error ends the parse by an exception,
// so the caller gets either a complete result or none.
SimOptions ParseSimOptions(const std::vector<std::string>& args) {
  SimOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    // Only the first equals sign separates, so a value may contain more: "--refuse-text=ATS0=000"
    // has the value "ATS0=000". An argument that does not begin with "--" is left whole and shows
    // up unchanged in the error for an unknown option.
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      // The value has to be copied out before the next line cuts the name short.
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      // Kept apart from `value` because an empty value is still a value: "--ident-answer=" passes
      // an empty text and does not take the next argument.
      has_value = true;
    }
    const auto it = Options().find(name);
    if (it == Options().end()) throw std::invalid_argument("unknown option " + name);
    if (it->second.takes_value && !has_value) {
      if (i + 1 == args.size()) throw std::invalid_argument(name + " needs a value");
      // Advancing `i` keeps the loop from reading the value as an option. The argument is taken as
      // it stands, even if it begins with "--".
      value = args[++i];
    } else if (!it->second.takes_value && has_value) {
      throw std::invalid_argument(name + " takes no value");
    }
    try {
      it->second.handle(options, value);
    } catch (const std::invalid_argument& e) {
      // The helpers know only the text, so the option's name is put in front here: --erase-marks x
      // reports `--erase-marks: not a number: "x"`. Exceptions of other types pass through
      // unchanged.
      throw std::invalid_argument(name + ": " + e.what());
    }
  }
  // The report files describe the model; a script that asks for them must not find none.
  const ReportPaths& report = options.server.report;
  // Tested after the loop because the options may come in either order. An empty path counts as
  // not given, as it does when the report is written.
  if (!options.replay.empty() &&
      !(report.summary.empty() && report.body.empty() && report.lines.empty())) {
    throw std::invalid_argument("--replay: no --report, --body-out or --lines-out with it");
  }
  // --help has only set a flag by now: the arguments after it were parsed as well, and a bad one
  // among them throws instead of returning.
  return options;
}

// A raw string, so backslashes such as those of the noise escapes print as typed and the line
// breaks are part of the text. It must not contain a closing parenthesis directly followed by a
// double quote, which would end it. The defaults in parentheses and the step names are plain text
// and have to be changed by hand along with the code they describe.
std::string SimUsage() {
  return R"(Usage: verup-sim [options]
Serves a simulated ISDN terminal adapter on a pseudo-terminal and prints the slave device path
(put it in VERUP_COM1). Runs until SIGINT or SIGTERM, or with --exit-after-complete until the
dialogue is over. Times are in milliseconds. STEP is one of: first-command, identification,
version, listing, mlr, probe, loader-prompt, model-confirm, erase, transfer-prompt, header,
verdict, new-version, replay. Lists are comma-separated; list options may be repeated.

Adapter:
  --model ID              model identifier (KX550)
  --version VER           version before the update (1.00)
  --new-version VER       version after the update (2.01); another one than the image's is a fault
  --second-area           report "Firm area : 1" and accept AT%MLR
  --ident SHAPE           identification answer: standard, one-line, ok-only (standard)
  --ident-answer TEXT     the whole identification answer instead, with the --noise-bytes escapes
  --no-echo               start with echo off (E0) instead of on
  --listing FILE          settings listing from a text file, one command per line
  --listing-bytes N       built-in listing lengthened to at least N bytes
  --listing-spread        the built-in settings in another shape: fewer to a line, an empty
                          line, a last line without a line end
  --listing-empty         an empty listing (the answer is CR LF OK CR LF alone)
  --burst N               listing bytes sent at once (256)
  --burst-pause MS        pause between listing bursts (40)
Timing:
  --answer-delay MS       before every answer (10)
  --delay STEP:MS         extra delay before the answer at STEP
  --pause STEP:N:MS       the answer at STEP stops after N bytes and goes on MS later
  --cut-answers MS[:SEED] every answer (and echo) cut at random places, its last piece up to MS
                          after its first, as a slow adapter or a USB cable delivers it; SEED
                          picks the cuts (1)
  --mlr-restart MS|never  restart after AT%MLR (12000)
  --load-restart MS|never restart after LOADCOMP (20000)
  --erase-marks N         erase marks "*" (5)
  --erase-pace MS         time per erase mark (400)
  --prompt-pause MS       from the end of the erase to the transfer prompt (500)
  --verdict-delay MS      from the last body byte to the verdict (200)
Loader:
  --load-address HEX|any  the load address the header must carry (00010000)
  --load-length N|any     the declared length the header must carry (any)
  --image FILE            the image the header must announce: its address and declared length
  --no-body-check         take a body that does not match its trailer (the 32-bit sum)
  --cts-late MS|never     CTS stays off after the erase until MS after the transfer prompt
  --body-hold N:MS        CTS off for MS after every N body bytes (CTS is only logged here)
Faults:
  --silent STEPS          leave STEPS unanswered
  --error STEPS           answer ERROR at STEPS (header: refuse it; verdict: LOADERR)
  --noise STEPS           mix noise bytes into the answers at STEPS
  --noise-bytes TEXT      the noise, with \0 \r \n \\ \xNN escapes (\0)
  --noise-every N         noise also after every N answer bytes (0: only before the answer)
  --loaderr-after N       answer LOADERR once N body bytes arrived
  --vanish STEP[:K]       vanish (close the pseudo-terminal) the K-th time STEP comes (0)
  --vanish-after-bytes N  vanish once N body bytes arrived
Settings written back (lines counted from 0):
  --refuse-line LINES     answer ERROR to these lines
  --refuse-text TEXT      answer ERROR to the line with this text (without LF and CR)
  --unanswered-line LINES never answer these lines
  --answer-on-send L:N    answer line L only from its N-th send on
  --line-delay L:MS       extra delay before the answer to line L
Server:
  --replay LOG            play back the adapter's side of a dialogue log written by
                          verup-cli --log, with its timing, instead of the adapter, whose
                          options then have no effect (nor are report files written); what the
                          log does not expect next is reported on stderr and left unanswered
  --verbose               log the dialogue on stderr
  --report FILE           summary of what was received (written when the dialogue is over and on exit)
  --body-out FILE         the body bytes received
  --lines-out FILE        the settings lines received, raw, first sends only
  --exit-after-complete   stop once the dialogue is over and the port was closed
  --linger MS             at most this long after the dialogue is over (2000)
  --help                  this text
)";
}

}  // namespace verup::sim
