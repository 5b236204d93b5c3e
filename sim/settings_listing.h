// Settings listings for the simulated adapter's "AT&Vset" answer: lines of AT commands that
// would bring an adapter back to its present settings, each ended by CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace verup::sim {

// A listing of a dozen lines whose first line starts "ATE1X4Q1V0", so that the echo, quiet and
// verbose digits at offsets 3, 7 and 9 are the ones the utility changes before writing it back.
std::string BuiltInListing();

// The same kind of settings in another shape: fewer commands to a line, an empty line among them
// and a last line without a line end, so that nothing depends on one shape of listing.
std::string SpreadListing();

// The commands of a listing as the adapter holds them: its lines without line ends, empty lines
// left out.
std::vector<std::string> ListingCommands(std::string_view listing);

// The built-in listing followed by further register lines until it holds at least `min_bytes`.
std::string LongListing(size_t min_bytes);

// A listing from a text file's content: every line, whatever its end (LF, CR LF or none at the
// end), ended by CR LF. An empty text gives an empty listing.
std::string ListingFromText(std::string_view text);

}  // namespace verup::sim
