// Everything that makes one simulated adapter differ from another: its identity, the shape of
// its answers, its timing, and the faults it is told to commit. Tests change a field or two of
// the defaults; the pseudo-terminal tool sets them from its command line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "sim/scheduler.h"
#include "sim/settings_listing.h"

namespace verup::sim {

// Marks a time that never comes (a restart that never ends).
inline constexpr Micros kNever = -1;

// Where the adapter's program goes in its flash: the load header must name it.
inline constexpr uint32_t kDefaultLoadAddress = 0x00010000;

// The points of the dialogue at which the adapter answers something; faults are attached to them.
enum class Step {
  FirstCommand,    // "ATE0Q0V1\Q3"
  Identification,  // "ATI3\I1" and "AT\I1"
  Version,         // "AT\I" before the update
  Listing,         // "AT&Vset"
  Mlr,             // "AT%MLR"
  Probe,           // "ATE0Q0V1", the restart probe
  LoaderPrompt,    // the loader command: "Version up? Y/N"
  ModelConfirm,    // the first "Y": the model confirmation text
  Erase,           // the second "Y": CTS off, erase marks, CTS on
  TransferPrompt,  // the prompt with "COM" after the erase
  Header,          // the verdict on a load header that does not pass its check: "LOADERR"
  Verdict,         // the verdict after the body: "LOADCOMP"
  NewVersion,      // "AT\I" after the restart that follows the load
  Replay,          // every settings line written back after the update
};

// The shape of the identification answer.
enum class IdentShape {
  // CR LF title CR LF CR LF label SP id CR LF [firm area line] CR LF "OK" CR LF
  Standard,
  // CR LF label SP id CR LF [firm area line] CR LF "OK" CR LF: no blank line before the label, so
  // the identifier is found through the first space of the whole answer.
  OneLine,
  // "ATI3\I1" is answered with CR LF "OK" CR LF alone; "AT\I1" gets the standard answer.
  OkOnlyToAti3,
};

// How the adapter answers the settings lines written back after the update. Lines are counted
// from 0 in the order they arrive; a repeat of a line that has not been answered yet is the same
// line sent again, not a new one.
struct ReplayRules {
  std::set<int> refuse;               // lines answered "ERROR"
  std::set<std::string> refuse_text;  // lines answered "ERROR", by text without LF and CR
  std::set<int> unanswered;           // lines never answered
  std::map<int, int> answer_on_send;  // line -> the send (1 = first) that gets its answer
  std::map<int, Micros> delay;        // line -> extra delay before its answer
  // line -> extra delay before the answer to its first send only: a late answer that may come
  // after the line was sent again.
  std::map<int, Micros> first_send_delay;
};

// An answer that stops after `after_bytes` and goes on `pause` later.
struct AnswerPause {
  size_t after_bytes = 0;
  Micros pause = 0;
};

// Every piece of bytes the adapter sends (an answer, a burst of its listing, an echo) cut at
// random places into up to `max_cuts` + 1 pieces, the first on time and the last at most
// `within` after it, as a slow adapter or a USB cable delivers them. The pieces of one answer
// keep their order and come before anything the adapter sends later. Off while `within` is 0.
struct AnswerCuts {
  Micros within = 0;
  uint32_t seed = 1;
  int max_cuts = 3;
};

struct AdapterSettings {
  // ---- Identity ----
  std::string model_id = "KX550";
  std::string version = "1.00";      // reported by "AT\I" before the update
  std::string new_version = "2.01";  // reported by "AT\I" after the update (a wrong one: a fault)
  // Text after the version in the "AT\I" answer. With less than 11 bytes the answer is shorter
  // than the 25 bytes the utility waits for (a fault).
  std::string version_suffix = " 2004/06/15 REV.B";
  bool second_firmware_area = false;  // "Firm area : 1" in the identification; accepts "AT%MLR"
  IdentShape ident_shape = IdentShape::Standard;
  std::string ident_title = "ISDN TERMINAL ADAPTER";
  std::string ident_label = "MODEL";
  // The whole identification answer, result code included, instead of the shaped one (empty: the
  // shape's answer).
  std::string ident_answer;
  bool echo_on_start = true;  // E1 after power-on and after every restart

  // ---- Settings listing ("AT&Vset"): CR LF line ends, no leading CR LF ----
  std::string listing = BuiltInListing();
  size_t listing_burst = 256;     // bytes sent at once
  Micros listing_pause = Ms(40);  // pause between bursts

  // ---- Loader ----
  // The text after the first "Y"; empty: CR LF, the model identifier, " OK? Y/N".
  std::string model_confirm_text;
  // Nothing follows "COM": bytes after it would land among those the utility reads the verdict
  // from.
  std::string transfer_prompt = "\r\nWaiting for data via COM";
  int erase_marks = 5;
  Micros erase_pace = Ms(400);    // from the second "Y" to the first mark, and between marks
  Micros prompt_pause = Ms(500);  // from the last mark (and CTS on) to the transfer prompt
  // The address the header must carry; nothing: any.
  std::optional<uint32_t> load_address = kDefaultLoadAddress;
  std::optional<uint32_t> load_length;  // the declared length it must carry; nothing: any
  // The body must match its trailer (the 32-bit sum of the bytes before it), or "LOADERR".
  bool check_body_sum = true;
  uint32_t max_load_length = 4u << 20;  // a longer declared length is refused
  Micros verdict_delay = Ms(200);       // from the last body byte to the verdict
  // Holds CTS off for `body_hold_time` after every `body_hold_every` body bytes (0: never), as a
  // loader does while it writes a block to flash.
  uint32_t body_hold_every = 0;
  Micros body_hold_time = Ms(50);
  // CTS stays off after the erase and rises this long after the transfer prompt (kNever: never);
  // nothing: CTS rises with the end of the erase.
  std::optional<Micros> cts_rise_after_prompt;

  // ---- Restarts ----
  Micros mlr_restart = Ms(12000);   // after "AT%MLR"; kNever: the restart never ends
  Micros load_restart = Ms(20000);  // after "LOADCOMP"; kNever: the restart never ends

  // ---- Replay of the settings after the update ----
  ReplayRules replay;

  // ---- Timing of answers ----
  Micros answer_delay = Ms(10);          // before every answer
  std::map<Step, Micros> delay_at;       // extra delay before the answer at a step
  std::map<Step, AnswerPause> pause_at;  // answers at a step that come in two parts
  AnswerCuts cuts;                       // every answer in pieces

  // ---- Faults ----
  std::set<Step> silent_at;  // steps left unanswered (Erase: CTS stays off and no mark comes)
  // Steps answered "ERROR" instead of their usual answer; at Verdict the verdict is "LOADERR".
  std::set<Step> error_at;
  // Bytes mixed into the answers at `noise_at`: put before the answer and, when `noise_every` > 0,
  // after every `noise_every` bytes of it. NUL bytes are discarded by the host's driver; other
  // bytes shift the answer.
  std::set<Step> noise_at;
  std::string noise = std::string(1, '\0');
  int noise_every = 0;
  std::optional<uint32_t> loaderr_after_bytes;  // "LOADERR" once this many body bytes arrived
  // The adapter vanishes (HostLine::Vanish) instead of answering the `vanish_occurrence`-th time
  // (from 0) that `vanish_at` comes, or once `vanish_after_bytes` body bytes arrived.
  std::optional<Step> vanish_at;
  int vanish_occurrence = 0;
  std::optional<uint32_t> vanish_after_bytes;
};

// Lower-case names of the steps ("first-command", "identification", ...), for logs and options.
const char* StepName(Step step);
std::optional<Step> StepFromName(const std::string& name);

}  // namespace verup::sim
