// However the adapter's bytes are cut and however late their pieces come within the phase's
// timer, every session ends as it does with whole answers: the same bytes sent to the adapter,
// the same copy of the settings kept, the same lines written back and stored, the same boxes.
// Short answers are cut at every point, once a little late and once just within the timer; all
// the answers together at random places with random delays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "session/session_rig.h"
#include "sim/settings_listing.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

using sim::Micros;
using sim::Ms;
using sim::Step;

enum class Kind {
  kUpdate,
  kUpdateSecondArea,
  kBackup,
  kRestore,
  kRestoreRefusedLine,  // a file with a line the adapter answers "ERROR"
  kCheck,
};

constexpr Kind kKinds[] = {Kind::kUpdate,  Kind::kUpdateSecondArea,   Kind::kBackup,
                           Kind::kRestore, Kind::kRestoreRefusedLine, Kind::kCheck};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kUpdate:
      return "update";
    case Kind::kUpdateSecondArea:
      return "update_second_area";
    case Kind::kBackup:
      return "backup";
    case Kind::kRestore:
      return "restore";
    case Kind::kRestoreRefusedLine:
      return "restore_refused_line";
    case Kind::kCheck:
      return "check";
  }
  return "?";
}

// What a session comes to, as far as the adapter and the user can tell.
struct Outcome {
  std::string written;  // every byte sent to the adapter
  std::vector<std::string> boxes;
  std::optional<KeptSettings> kept;  // the settings offered in the first settings box
  std::string copy;                  // the kept copy, its time lines left out
  std::vector<std::string> written_back;
  std::vector<std::string> stored;
  std::string listing;  // what a backup captured
  bool check_fits = false;
  int ends = 0;  // requests to end the program

  bool operator==(const Outcome& o) const {
    const auto kept_key = [](const std::optional<KeptSettings>& k) {
      return k ? std::make_tuple(k->refused, k->unanswered, k->listing, k->restorable)
               : std::make_tuple(std::vector<std::string>{}, std::vector<std::string>{},
                                 std::string("(none)"), false);
    };
    return written == o.written && boxes == o.boxes && kept_key(kept) == kept_key(o.kept) &&
           copy == o.copy && written_back == o.written_back && stored == o.stored &&
           listing == o.listing && check_fits == o.check_fits && ends == o.ends;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "written " << o.written.size() << " bytes, boxes:";
  for (const std::string& box : o.boxes)
    out << " [" << box.substr(0, 40) << "]";
  out << ", written back " << o.written_back.size() << ", stored " << o.stored.size()
      << ", listing " << o.listing.size() << " bytes, fits " << o.check_fits << ", ends " << o.ends;
  return out;
}

// The copy's text without the lines that name the time it was made or marked.
std::string CopyWithoutTimes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::string kept;
  while (std::getline(in, line)) {
    if (line.starts_with("# time:")) continue;
    if (line.starts_with("# outcome: written back and stored later")) line.resize(41);
    kept += line + "\n";
  }
  return kept;
}

const SettingsFile kRestoreFile{"KX550", {"ATE1X4Q1V0", "ATS0=2", "ATS2=43", "AT&Z1=0312345678"}};
const SettingsFile kRefusedLineFile{"KX550", {"ATE1X4Q1V0", "ATS0=2", "AT&J9", "ATS2=43"}};

Outcome RunSession(Kind kind, const sim::AdapterSettings& settings) {
  sim::AdapterSettings adapter = settings;
  adapter.second_firmware_area = kind == Kind::kUpdateSecondArea;
  SessionRig rig(adapter);
  switch (kind) {
    case Kind::kUpdate:
    case Kind::kUpdateSecondArea:
      rig.PressJikkou();
      break;
    case Kind::kBackup:
      rig.form.HandleEvent([&] { rig.form.StartBackup(); });
      break;
    case Kind::kRestore:
    case Kind::kRestoreRefusedLine:
      rig.form.HandleEvent([&] {
        rig.form.StartRestore(kind == Kind::kRestore ? kRestoreFile : kRefusedLineFile,
                              "/kept/settings.txt");
      });
      break;
    case Kind::kCheck:
      rig.form.HandleEvent([&] { rig.form.StartCheck(); });
      break;
  }
  rig.RunUntil([&] { return rig.form.Comm_phase == 0; }, 900000);
  rig.clock.AdvanceMs(60000);  // nothing more may happen after the end
  Outcome outcome;
  outcome.written = rig.port.Written();
  for (const ShownBox& box : rig.main.boxes) {
    outcome.boxes.push_back(box.text);
    if (box.kept && !outcome.kept) outcome.kept = box.kept;
  }
  for (const std::string& error : rig.main.errors)
    outcome.boxes.push_back("error: " + error);
  if (!rig.main.kept_copies.empty()) outcome.copy = CopyWithoutTimes(rig.main.kept_copies[0]);
  outcome.written_back = rig.adapter->ReplayedLines();
  outcome.stored = rig.adapter->StoredSettings();
  outcome.listing = rig.form.Backup_done_flag ? rig.form.Val_listing : std::string();
  outcome.check_fits = rig.form.Check_fits_flag;
  outcome.ends = rig.main.terminate_requests;
  return outcome;
}

// The adapters whose sessions are compared: one that goes through, and some that fail.
struct AdapterCase {
  const char* name;
  std::function<void(sim::AdapterSettings&)> setup;
};

const AdapterCase kAdapters[] = {
    {"plain", nullptr},
    {"refused_line", [](sim::AdapterSettings& a) { a.replay.refuse = {2}; }},
    {"loader_error", [](sim::AdapterSettings& a) { a.error_at = {Step::Verdict}; }},
    {"wrong_model", [](sim::AdapterSettings& a) { a.model_id = "KX420"; }},
    // Stray bytes where the loader counts bytes (the erase) or reads its first ones (the verdict).
    {"stray_byte_before_each_mark",
     [](sim::AdapterSettings& a) {
       a.erase_marks = 2;
       a.noise_at = {Step::Erase};
       a.noise = "#";
     }},
    {"stray_byte_before_the_verdict",
     [](sim::AdapterSettings& a) {
       a.noise_at = {Step::Verdict};
       a.noise = "#";
     }},
};

sim::AdapterSettings AdapterOf(const AdapterCase& c) {
  sim::AdapterSettings adapter;
  if (c.setup) c.setup(adapter);
  return adapter;
}

// ---- Every cut point of the short answers ----

struct Answer {
  Step step;
  Micros just_within;  // a pause that still ends within the phase's timer
};

// The answers each kind of session reads, with the time its phase leaves them.
std::vector<Answer> AnswersOf(Kind kind) {
  std::vector<Answer> answers = {
      {Step::FirstCommand, Ms(4500)}, {Step::Identification, Ms(2500)}, {Step::Version, Ms(2500)}};
  if (kind == Kind::kRestore || kind == Kind::kRestoreRefusedLine) {
    answers.push_back({Step::Replay, Ms(19000)});
  }
  if (kind != Kind::kUpdate && kind != Kind::kUpdateSecondArea) return answers;
  if (kind == Kind::kUpdateSecondArea) {
    answers.push_back({Step::Mlr, Ms(2500)});
    answers.push_back({Step::Probe, Ms(4000)});  // before the restart wait's next reopen
  }
  for (const Answer& a : std::initializer_list<Answer>{{Step::LoaderPrompt, Ms(2500)},
                                                       {Step::ModelConfirm, Ms(2500)},
                                                       // after the erase's last mark and the pause
                                                       {Step::TransferPrompt, Ms(13000)},
                                                       {Step::Verdict, Ms(10000)},
                                                       {Step::NewVersion, Ms(2500)},
                                                       {Step::Replay, Ms(19000)}}) {
    answers.push_back(a);
  }
  return answers;
}

// The length of the answer at `step` as the simulated adapter gives it.
size_t AnswerLength(Step step, const sim::AdapterSettings& a) {
  constexpr size_t kResult = 6;  // CR LF "OK" CR LF
  switch (step) {
    case Step::Identification:
      return 2 + a.ident_title.size() + 4 + a.ident_label.size() + 1 + a.model_id.size() + 2 +
             (a.second_firmware_area ? 15 : 0) + kResult;
    case Step::Version:
    case Step::NewVersion:
      return 2 + 4 + a.version_suffix.size() + 2 + kResult;
    case Step::LoaderPrompt:
      return 17;  // CR LF "Version up? Y/N"
    case Step::ModelConfirm:
      return 2 + a.model_id.size() + 8;  // CR LF model " OK? Y/N"
    case Step::TransferPrompt:
      return a.transfer_prompt.size();
    case Step::Verdict:
      return 10;  // "LOADCOMP" CR LF
    default:
      return kResult;
  }
}

struct CutCase {
  Kind kind;
  Answer answer;
};

class EveryCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(EveryCutTest, EndsAsWithTheWholeAnswer) {
  const CutCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.second_firmware_area = c.kind == Kind::kUpdateSecondArea;
  const Outcome whole = RunSession(c.kind, adapter);
  const size_t length = AnswerLength(c.answer.step, adapter);
  for (const Micros pause : {Ms(150), c.answer.just_within}) {
    for (size_t at = 1; at < length; ++at) {
      sim::AdapterSettings cut = adapter;
      cut.pause_at[c.answer.step] = {at, pause};
      ASSERT_EQ(RunSession(c.kind, cut), whole)
          << "cut after byte " << at << ", the rest " << pause / 1000 << " ms later";
    }
  }
}

std::vector<CutCase> AllCuts() {
  std::vector<CutCase> cases;
  for (const Kind kind : kKinds) {
    for (const Answer& answer : AnswersOf(kind))
      cases.push_back({kind, answer});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Answers, EveryCutTest, ::testing::ValuesIn(AllCuts()),
                         [](const auto& test) {
                           std::string name = std::string(KindName(test.param.kind)) + "_" +
                                              sim::StepName(test.param.answer.step);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// ---- Every answer cut at random ----

struct RandomCase {
  Kind kind;
  const AdapterCase* adapter;
};

class RandomCutsTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomCutsTest, EndsAsWithWholeAnswers) {
  const RandomCase& c = GetParam();
  const sim::AdapterSettings adapter = AdapterOf(*c.adapter);
  const Outcome whole = RunSession(c.kind, adapter);
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    sim::AdapterSettings cut = adapter;
    // The last piece of any answer at most 2.5 s after its first: within the shortest timer.
    cut.cuts = {Ms(2500), seed, 4};
    ASSERT_EQ(RunSession(c.kind, cut), whole) << "seed " << seed;
  }
}

std::vector<RandomCase> AllRandom() {
  std::vector<RandomCase> cases;
  for (const Kind kind : kKinds) {
    const bool update = kind == Kind::kUpdate || kind == Kind::kUpdateSecondArea;
    for (const AdapterCase& adapter : kAdapters) {
      // Only an update reaches the loader and the write-back.
      if (update || adapter.name == std::string("plain") ||
          adapter.name == std::string("wrong_model")) {
        cases.push_back({kind, &adapter});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sessions, RandomCutsTest, ::testing::ValuesIn(AllRandom()),
                         [](const auto& test) {
                           return std::string(KindName(test.param.kind)) + "_" +
                                  test.param.adapter->name;
                         });

// The run the report describes: the version answer's "OK" 150 ms after its text, the whole
// update through, the settings stored and nothing else written back.
TEST(LateOkTest, UpdateCompletesWithTheSettingsStored) {
  sim::AdapterSettings adapter;
  adapter.pause_at[Step::Identification] = {AnswerLength(Step::Identification, adapter) - 6,
                                            Ms(150)};
  adapter.pause_at[Step::Version] = {AnswerLength(Step::Version, adapter) - 6, Ms(150)};
  const Outcome outcome = RunSession(Kind::kUpdate, adapter);
  ASSERT_EQ(outcome.boxes, std::vector<std::string>{kComplete});
  EXPECT_EQ(outcome.written_back.front(), "ATE0X4Q0V1&C1&D2&K3\\Q3\\V2\\N3%C1\r");
  std::vector<std::string> stored = sim::ListingCommands(sim::BuiltInListing());
  stored[0] = "ATE0X4Q0V1&C1&D2&K3\\Q3\\V2\\N3%C1";
  EXPECT_EQ(outcome.stored, stored);
}

}  // namespace
}  // namespace verup::testing
