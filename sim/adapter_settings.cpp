/*
 * Translates steps to names and back by searching one shared table, so both directions agree.
 */
#include "sim/adapter_settings.h"

#include <array>
#include <utility>

namespace verup::sim {

namespace {

// The size must match the rows: a spare element would hold a null name, which StepFromName would
// compare with a string.
constexpr std::array<std::pair<Step, const char*>, 14> kStepNames = {{
    {Step::FirstCommand, "first-command"},
    {Step::Identification, "identification"},
    {Step::Version, "version"},
    {Step::Listing, "listing"},
    {Step::Mlr, "mlr"},
    {Step::Probe, "probe"},
    {Step::LoaderPrompt, "loader-prompt"},
    {Step::ModelConfirm, "model-confirm"},
    {Step::Erase, "erase"},
    {Step::TransferPrompt, "transfer-prompt"},
    {Step::Header, "header"},
    {Step::Verdict, "verdict"},
    {Step::NewVersion, "new-version"},
    {Step::Replay, "replay"},
}};

}  // namespace

const char* StepName(Step step) {
  for (const auto& [s, name] : kStepNames) {
    if (s == step) return name;
  }
  // Reached for a step without a row; "?" does not convert back.
  return "?";
}

std::optional<Step> StepFromName(const std::string& name) {
  for (const auto& [s, n] : kStepNames) {
    // The match is exact, case included: "mlr" gives Step::Mlr, "MLR" gives nothing.
    if (name == n) return s;
  }
  return std::nullopt;
}

}  // namespace verup::sim
