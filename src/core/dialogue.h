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

// Whether an answer in command mode is whole: its final result code, "OK" or "ERROR" with its line
// end, has come. The adapter's bytes may arrive cut anywhere and late; nothing may act on the
// first part of an answer, or its rest would be taken for the next one's.
bool AnswerWhole(std::string_view received);

// Whether the loader's model confirmation is whole: the model (`ta_id`, or "KX420", which every
// adapter's loader may report) followed by the question's "Y/N".
bool ModelConfirmationWhole(std::string_view received, std::string_view ta_id);

// Whether the loader's verdict may still be on its way: the text ends with the beginning of
// "LOADCOMP", the rest of which has not come yet.
bool VerdictMayFollow(std::string_view received);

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

// Sets the echo, quiet and verbose digits of a settings line to 0, 0 and 1, so that the settings
// written back keep the answer mode the session reads: the digit at offset 3 after "ATE", the
// one at 7 after a 'Q' at 6 and the one at 9 after a 'V' at 8, each only where it is '1', '1' or
// '0' and inside the line's `length` bytes. A line of another shape is left as it is.
void PatchAnswerModes(char* line, size_t length);

// Turns a complete listing of `received` bytes held in `buffer` into the captured configuration
// text and returns its length: the final CR LF "OK" CR LF dropped, the trailer appended and the
// first line's answer modes patched (PatchAnswerModes); 0 when the listing was empty. A listing
// whose last line has no line end gets a CR before the trailer, so that the store command is a
// command of its own. `buffer` must have room for received + 7 bytes.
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
