/*
 * Turns the state of an adapter model into text and raw files on disk. WriteRunReport builds each
 * content in memory, the summary through ReportSummary, and hands it to WriteWhole, which puts it
 * in place by a rename. The model is only read, so a report can be written more than once, each
 * time replacing the files before it.
 */
#include "sim/run_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/escape.h"

namespace verup::sim {

namespace {

// An empty path means the file was not asked for and is skipped without an error. The temporary
// name is the path with ".part" added, so both names lie in the same directory and the rename need
// not cross file systems.
void WriteWhole(const std::string& path, const std::string& content) {
  if (path.empty()) return;
  const std::string aside = path + ".part";
  {
    std::ofstream file(aside, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot create " + aside + ": " + std::strerror(errno));
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings a full disk to light while it can still be thrown; the stream's
    // destructor would close the file without reporting it.
    if (!file.flush()) throw std::runtime_error("cannot write " + aside);
  }
  // The block above has closed the stream by now, so the complete content is in the file before it
  // takes the final name.
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename " + aside + " to " + path + ": " +
                             std::strerror(errno));
  }
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

}  // namespace

std::string ReportSummary(const AdapterModel& model) {
  std::ostringstream out;
  out << "phase: " << model.PhaseName() << "\n";
  out << "finished: " << YesNo(model.Finished()) << "\n";
  out << "replay-complete: " << YesNo(model.ReplayComplete()) << "\n";
  out << "commands: " << model.Commands().size() << "\n";
  for (const auto& command : model.Commands())
    out << "command: " << EscapeBytes(command) << "\n";
  out << "probes: " << model.ProbeCount() << "\n";
  out << "answered-probes: " << model.AnsweredProbeCount() << "\n";
  out << "restarts: " << model.RestartCount() << "\n";
  out << "erase-marks: " << model.EraseMarksSent() << "\n";
  out << "header: " << EscapeBytes(model.ReceivedHeader()) << "\n";
  out << "body-bytes: " << model.ReceivedBody().size() << "\n";
  out << "bytes-after-body: " << model.BytesAfterBody() << "\n";
  out << "ignored-bytes: " << model.IgnoredBytes() << "\n";
  out << "firmware: " << AdapterModel::FirmwareName(model.firmware()) << "\n";
  out << "stored-settings: " << model.StoredSettings().size() << "\n";
  for (const auto& line : model.StoredSettings())
    out << "stored: " << EscapeBytes(line) << "\n";
  out << "replay-lines: " << model.ReplayedLines().size() << "\n";
  out << "replay-sends: " << model.ReplaySends().size() << "\n";
  // An answer that is empty is shown as "-", so the word after "answer" is not missing and the
  // fields keep their places.
  for (const auto& send : model.ReplaySends()) {
    out << "replay: line " << send.line << " send " << send.send << " answer "
        << (send.answer.empty() ? std::string("-") : EscapeBytes(send.answer)) << " bytes "
        << EscapeBytes(send.bytes) << "\n";
  }
  return out.str();
}

// The files are written one after the other: if one throws, those before it are already in place
// and those after it are untouched.
void WriteRunReport(const AdapterModel& model, const ReportPaths& paths) {
  WriteWhole(paths.summary, ReportSummary(model));
  WriteWhole(paths.body, model.ReceivedBody());
  std::string lines;
  for (const auto& line : model.ReplayedLines())
    lines += line;
  WriteWhole(paths.lines, lines);
}

}  // namespace verup::sim
