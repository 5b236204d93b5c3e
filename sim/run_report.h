// What the simulated adapter was given during a run, written to files for a test that compares
// it with the image body and the settings listing.
#pragma once

#include <string>

#include "sim/adapter_model.h"

namespace verup::sim {

struct ReportPaths {
  std::string summary;  // key: value lines (phase, counts, every replayed line and its answer)
  std::string body;     // the body bytes received, raw
  std::string lines;    // the first arrival of every replayed line, raw, one after the other
};

// The summary text.
std::string ReportSummary(const AdapterModel& model);

// Writes each file whose path is not empty, replacing it whole (written aside, then renamed), so
// a reader never sees half a file. Throws std::runtime_error when a file cannot be written.
void WriteRunReport(const AdapterModel& model, const ReportPaths& paths);

}  // namespace verup::sim
