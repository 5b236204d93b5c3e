/*
 * Reads the adapter's and loader's text and prepares what is sent back, without touching the port
 * or the session. The phase handlers pass in the bytes received so far, and several functions here
 * tell them whether an answer is whole or more must be waited for. FinishCapture turns a captured
 * listing into the text to replay, which ReplayLineEnd then cuts into lines. Progress percentages
 * are worked out here too.
 */
#include "core/dialogue.h"

#include <algorithm>
#include <cstring>

namespace verup::dialogue {

namespace {
constexpr size_t kMaxIdSpan = 16;  // an identifier's end must lie within 16 bytes of its start
bool Printable(unsigned char c) {
  return c >= 33 && c <= 126;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

bool AnswerWhole(std::string_view received) {
  return Contains(received, kOk) || Contains(received, kError);
}

bool ModelConfirmationWhole(std::string_view received, std::string_view ta_id) {
  for (const std::string_view model : {ta_id, std::string_view("KX420")}) {
    const size_t at = received.find(model);
    // Y/N counts only after the model name, so an earlier question still in the buffer does not
    // pass for this one.
    if (at != std::string_view::npos &&
        received.find("Y/N", at + model.size()) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool VerdictMayFollow(std::string_view received) {
  constexpr std::string_view kLoadComp = "LOADCOMP";
  // Tries the longest proper prefix first: text ending in "LOAD" may still become the verdict,
  // while "LOADERR" ends in no prefix and gives false.
  for (size_t n = std::min(received.size(), kLoadComp.size() - 1); n > 0; --n) {
    if (received.ends_with(kLoadComp.substr(0, n))) return true;
  }
  return false;
}

std::optional<std::string> FindModelId(std::string_view answer) {
  const size_t blank = answer.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  // The identifier is the second word after the blank line: "AB KX350\r" there gives "KX350".
  size_t anchor = blank + 4;
  while (anchor < answer.size() && !Printable(static_cast<unsigned char>(answer[anchor]))) {
    ++anchor;
  }
  if (anchor >= answer.size()) return std::nullopt;
  size_t space = answer.find(' ', anchor + 1);
  // With no space after the first word, the first space of the whole answer is used instead, which
  // lies before that word.
  if (space == std::string_view::npos) space = answer.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const size_t start = space + 1;
  // The scan stays inside the received bytes: an identifier still running at their end is not
  // taken, since a complete answer always ends its line.
  const size_t limit = std::min(answer.size(), start + kMaxIdSpan);
  for (size_t i = start; i < limit; ++i) {
    if (answer[i] == ' ' || answer[i] == '\r') return std::string(answer.substr(start, i - start));
  }
  return std::nullopt;
}

bool ImageFits(std::string_view ta_id, std::string_view ta_ver, std::string_view bpg_id,
               std::string_view bpg_ver) {
  if (bpg_ver.size() < 4 || ta_ver.size() < 4) return false;
  if (ta_id == bpg_id) {
    const char ta = ta_ver[3];
    const char bpg = bpg_ver[3];
    // For the same model the fourth version character decides: any two digits match, but a letter
    // needs the same letter.
    return IsDigit(ta) ? IsDigit(bpg) : ta == bpg;
  }
  // Listed by itself because the last four characters, "X350" and "X550", differ; the reverse
  // pairing is not accepted.
  if (ta_id == "KX350" && bpg_id == "KX550") return true;
  if (ta_id.size() < 4 || bpg_id.size() < 4) return false;
  return ta_id.substr(ta_id.size() - 4) == bpg_id.substr(bpg_id.size() - 4);
}

std::string VersionInAnswer(std::string_view answer) {
  if (answer.size() <= 2) return {};
  return std::string(answer.substr(2, 4));
}

std::string_view LoaderCommand(std::string_view ta_ver) {
  return Contains(ta_ver, "0.0") ? std::string_view("AT&Vlup\r") : std::string_view("\rAT&Vlup\r");
}

bool ListingComplete(std::string_view received) {
  return received.size() >= kListingEnd.size() &&
         received.substr(received.size() - kListingEnd.size()) == kListingEnd;
}

// Cuts the end marker by length alone, so call it only once the listing is complete. The buffer
// needs room for a possible CR and the trailer. A listing with nothing before the marker returns 0
// and leaves the buffer untouched.
int32_t FinishCapture(char* buffer, int32_t received) {
  int32_t length = received - static_cast<int32_t>(kListingEnd.size());
  if (length <= 0) return 0;
  const std::string_view listing(buffer, static_cast<size_t>(length));
  if (!listing.ends_with('\r') && !listing.ends_with("\r\n")) buffer[length++] = '\r';
  std::memcpy(buffer + length, kConfigTrailer.data(), kConfigTrailer.size());
  length += static_cast<int32_t>(kConfigTrailer.size());
  const std::string_view text(buffer, static_cast<size_t>(length));
  // A CR is certain to be found by now, so the patch stays within the first line.
  PatchAnswerModes(buffer, text.find('\r'));
  return length;
}

void PatchAnswerModes(char* line, size_t length) {
  // Keep echo off, result codes on and verbose result codes in the settings written back.
  const std::string_view text(line, length);
  if (!text.starts_with("ATE")) return;
  struct Patch {
    size_t offset;
    char letter, from, to;
  };
  // Offsets are fixed and each digit is changed only behind its own letter: "ATE1__Q1V0" becomes
  // "ATE0__Q0V1". The length never changes, so the replay positions hold.
  for (const Patch& p :
       {Patch{3, 'E', '1', '0'}, Patch{7, 'Q', '1', '0'}, Patch{9, 'V', '0', '1'}}) {
    if (p.offset < length && line[p.offset - 1] == p.letter && line[p.offset] == p.from) {
      line[p.offset] = p.to;
    }
  }
}

// Returns the index of the line's last byte, CR included. An LF after the CR opens the next line:
// in "AB\r\nCD\r" the ends are 2 and 6.
int32_t ReplayLineEnd(std::string_view text, int32_t from) {
  const size_t cr = text.find('\r', static_cast<size_t>(from));
  return cr == std::string_view::npos ? static_cast<int32_t>(text.size()) - 1
                                      : static_cast<int32_t>(cr);
}

bool BlankReplayLine(std::string_view line) {
  return line.find_first_not_of("\r\n \t") == std::string_view::npos;
}

namespace {
int Occurrences(std::string_view text, std::string_view part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}
}  // namespace

ResultCount CountResults(std::string_view received) {
  return ResultCount{Occurrences(received, kOk), Occurrences(received, kError)};
}

int TransferGauge(int32_t remaining, int32_t total) {
  // Widened to 64 bits because remaining * 100 overflows 32 bits above about 21 million bytes. The
  // total must not be zero. 250 of 1000 remaining gives 75.
  return static_cast<int>(100 - static_cast<int64_t>(remaining) * 100 / total);
}

int ShareGauge(int32_t sent, int32_t total) {
  // Rounds down, so 100 appears only when everything is sent: 999 of 1000 gives 99.
  return static_cast<int>(static_cast<int64_t>(sent) * 100 / total);
}

}  // namespace verup::dialogue
