/*
 * Supplies settings listings as text and takes them apart again. Two are fixed texts, one grows
 * the built-in text to a wanted size and one is made from the content of a file. ListingCommands
 * goes the other way, from a listing to its separate commands.
 */
#include "sim/settings_listing.h"

#include <cstdio>

namespace verup::sim {

std::string BuiltInListing() {
  return "ATE1X4Q1V0&C1&D2&K3\\Q3\\V2\\N3%C1\r\n"
         "ATS0=000S2=043S3=013S4=010S5=008S6=002S7=060S8=002S10=014\r\n"
         "ATS12=050S18=000S25=005S30=000S34=001S40=000S45=000S46=000\r\n"
         "AT&E0&L0&O0&P0&R0&S0&T0&Y0\r\n"
         "AT*N1*B0*C1*A1*D0*F1*G0*H0\r\n"
         "AT%B64000%D0%L0%N0\r\n"
         "AT&Z0=\r\n"
         "AT&Z1=0312345678\r\n"
         "AT&Z2=0312345679\r\n"
         "AT*S1=1234*S2=5678\r\n"
         "ATS60=000S61=000S62=001S63=000\r\n"
         "AT\\G0\\J0\\X0\r\n";
}

std::string SpreadListing() {
  return "ATE1X4Q1V0\r\n"
         "AT&C1&D2\r\n"
         "AT&K3\\Q3\\V2\r\n"
         "\r\n"
         "ATS0=000\r\n"
         "ATS2=043S3=013\r\n"
         "AT%B64000\r\n"
         "AT&Z1=0312345678\r\n"
         "AT*S1=1234*S2=5678\r\n"
         "AT\\G0\\J0\\X0";
}

// Walks from LF to LF; the end of the text also ends a line, so a last command without a line end
// is kept. SpreadListing, with ten lines of which one is empty, gives nine commands.
std::vector<std::string> ListingCommands(std::string_view listing) {
  std::vector<std::string> commands;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(at, end - at);
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (!line.empty()) commands.emplace_back(line);
    at = end + 1;
  }
  return commands;
}

// Whole lines are added, so the result may exceed `min_bytes` by part of a line. A minimum below
// the built-in size adds nothing. Values wrap at 256: register 255 gets 255, register 256 gets
// 000.
std::string LongListing(size_t min_bytes) {
  std::string listing = BuiltInListing();
  for (int reg = 100; listing.size() < min_bytes; ++reg) {
    char line[40];
    std::snprintf(line, sizeof line, "ATS%d=%03d\r\n", reg, reg % 256);
    listing += line;
  }
  return listing;
}

// Empty lines stay, as CR LF alone: "A\n\nB" becomes "A\r\n\r\nB\r\n". Just one CR is dropped
// before each LF.
std::string ListingFromText(std::string_view text) {
  std::string listing;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    listing.append(line);
    listing += "\r\n";
    at = end + 1;
  }
  return listing;
}

}  // namespace verup::sim
