// The rules the session applies to the adapter's answers, on arbitrary bytes: identifier search,
// compatibility, version extraction, listing completion and patch, replay line cutting, result
// codes, and the settings kept for the user. Each result is checked against what the rule allows.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/dialogue.h"
#include "core/kept_settings.h"

namespace {

using namespace verup::dialogue;

// A broken rule: says which, and stops the run as a finding.
#define REQUIRE(holds) Require(holds, #holds, __LINE__)
void Require(bool holds, const char* rule, int line) {
  if (holds) return;
  std::fprintf(stderr, "%s: broken rule at line %d: %s\n", "answer_rules_fuzz", line, rule);
  std::abort();
}

void IdentifierRules(const std::string& answer) {
  const std::optional<std::string> id = FindModelId(answer);
  if (!id) return;
  REQUIRE(id->size() < 16);
  REQUIRE(answer.find(*id) != std::string::npos);
  REQUIRE(id->find(' ') == std::string::npos && id->find('\r') == std::string::npos);
  REQUIRE(answer.find("\r\n\r\n") != std::string::npos);
}

void CompatibilityRules(FuzzedDataProvider& in) {
  const std::string ta_id = in.ConsumeRandomLengthString(20);
  const std::string ta_ver = in.ConsumeRandomLengthString(8);
  const std::string bpg_id = in.ConsumeRandomLengthString(20);
  const std::string bpg_ver = in.ConsumeRandomLengthString(8);
  const bool fits = ImageFits(ta_id, ta_ver, bpg_id, bpg_ver);
  if (bpg_ver.size() < 4) REQUIRE(!fits);
  REQUIRE(VersionInAnswer(ta_id).size() <= 4);
  const std::string_view loader = LoaderCommand(ta_ver);
  REQUIRE(loader == "AT&Vlup\r" || loader == "\rAT&Vlup\r");
}

// The listing in a buffer exactly as large as the capture may fill (received + 7 bytes), with
// nothing to spare behind it: a heap array of that size, so that AddressSanitizer reports a
// write, or a read, past it. (A vector grown to that size may keep spare capacity, which the
// sanitizer does not watch.)
void CaptureRules(const std::string& received) {
  if (!ListingComplete(received)) return;
  REQUIRE(received.size() >= kListingEnd.size());
  const size_t room = received.size() + 7;
  const std::unique_ptr<char[]> buffer(new char[room]);
  std::copy(received.begin(), received.end(), buffer.get());
  std::fill(buffer.get() + received.size(), buffer.get() + room, '\xA5');
  const int32_t length = FinishCapture(buffer.get(), static_cast<int32_t>(received.size()));
  REQUIRE(length >= 0 && static_cast<size_t>(length) <= room);
  const std::string text(buffer.get(), static_cast<size_t>(length));
  if (received.size() == kListingEnd.size()) {
    REQUIRE(length == 0);
    return;
  }
  REQUIRE(length >= 13);
  REQUIRE(text.ends_with(kConfigTrailer));
  // The store command is a command of its own: a CR comes right before it.
  REQUIRE(text[text.size() - kConfigTrailer.size() - 1] == '\r' ||
          text.substr(0, text.size() - kConfigTrailer.size()).ends_with("\r\n"));
  // The replay cuts it into lines that cover it exactly, each ending with its CR.
  const auto size = static_cast<int32_t>(text.size());
  int lines = 0;
  for (int32_t at = 0; at < size; ++lines) {
    const int32_t end = ReplayLineEnd(text, at);
    REQUIRE(end >= at && end < size);
    REQUIRE(text[static_cast<size_t>(end)] == '\r');
    at = end + 1;
  }
  REQUIRE(lines >= 2);
}

void ResultRules(const std::string& received) {
  const ResultCount count = CountResults(received);
  REQUIRE(count.ok >= 0 && count.error >= 0);
  REQUIRE(static_cast<size_t>(count.Total()) * 4 <= received.size());
  if (count.error > 0) REQUIRE(Contains(received, kError));
  if (Contains(received, kOk)) REQUIRE(count.ok > 0);
}

void KeptRules(FuzzedDataProvider& in) {
  verup::KeptSettings kept;
  kept.refused.push_back(verup::CommandOfLine(in.ConsumeRandomLengthString(40)));
  kept.listing = in.ConsumeRandomLengthString(400);
  for (const std::string& command : verup::ListingCommands(kept.listing)) {
    REQUIRE(!command.empty());
    REQUIRE(command.find_first_of("\r\n") == std::string::npos);
  }
  REQUIRE(kept.refused[0].find_first_of("\r\n") == std::string::npos);
  const std::string details = verup::KeptSettingsDetails(kept);
  REQUIRE(verup::SettingsFileText(kept.listing).find('\r') == std::string::npos);
  (void)details;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      IdentifierRules(in.ConsumeRemainingBytesAsString());
      break;
    case 1:
      CompatibilityRules(in);
      break;
    case 2:
      CaptureRules(in.ConsumeRemainingBytesAsString());
      break;
    case 3:
      ResultRules(in.ConsumeRemainingBytesAsString());
      break;
    default:
      KeptRules(in);
      break;
  }
  return 0;
}
