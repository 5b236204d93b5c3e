// The rules the session applies to the adapter's answers, as pure functions on bytes: what counts
// as an answer, where the model identifier is, which image fits which adapter, and how the
// settings listing is completed, patched and cut into lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verup::dialogue {

inline constexpr std::string_view kOk = "OK\r\n";
inline constexpr std::string_view kError = "ERROR\r\n";
inline constexpr std::string_view kListingEnd = "\r\nOK\r\n";
// Appended to a captured listing: store the settings, then restart the adapter.
inline constexpr std::string_view kConfigTrailer = "AT&W\rAT\\T99\r";

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The model identifier in an identification answer: the word after the first space that follows
// the first blank line (CR LF CR LF), or, when no space follows it, the word after the first space
// of the whole answer. The word ends at a space or CR within 16 bytes and may be empty. Nothing
// when there is no blank line, no space, or no end within 16 bytes or within the answer.
std::optional<std::string> FindModelId(std::string_view answer);

// Whether an image (model `bpg_id`, version `bpg_ver`) may be loaded into an adapter that reports
// model `ta_id` and version `ta_ver`. An image version shorter than 4 characters never fits.
bool ImageFits(std::string_view ta_id, std::string_view ta_ver, std::string_view bpg_id,
               std::string_view bpg_ver);

// The version in an answer to "AT\I": its bytes 2 to 5, right after the leading CR LF.
std::string VersionInAnswer(std::string_view answer);

// The loader command: "AT&Vlup" CR for an adapter whose version contains "0.0", else CR "AT&Vlup"
// CR.
std::string_view LoaderCommand(std::string_view ta_ver);

// Whether the received settings listing is complete: it ends with CR LF "OK" CR LF.
bool ListingComplete(std::string_view received);

// Turns a complete listing of `received` bytes held in `buffer` into the captured configuration
// text and returns its length: the final CR LF "OK" CR LF dropped, the trailer appended and the E,
// Q and V digits patched to 0, 0 and 1; 0 when the listing was empty. A listing whose last line
// has no line end gets a CR before the trailer, so that the store command is a command of its
// own. `buffer` must have room for received + 7 bytes.
int32_t FinishCapture(char* buffer, int32_t received);

// The end (offset of the CR, inclusive) of the replay line that starts at `from`; the last byte
// of the text when no CR follows.
int32_t ReplayLineEnd(std::string_view text, int32_t from);

// Whether a replay line holds no command (only line ends and blanks): an adapter never answers
// such a line, so it is not sent.
bool BlankReplayLine(std::string_view line);

// The result codes in the received text, "OK" CR LF and "ERROR" CR LF, each counted as often as it
// appears.
struct ResultCount {
  int ok = 0;
  int error = 0;
  int Total() const { return ok + error; }
};
ResultCount CountResults(std::string_view received);

// 100 - remaining * 100 / total, without overflow for any 32-bit values (total > 0).
int TransferGauge(int32_t remaining, int32_t total);

// sent * 100 / total, without overflow (total > 0).
int ShareGauge(int32_t sent, int32_t total);

}  // namespace verup::dialogue
