// Why a file of the run could not be used, said in the user's language: the system's error by
// its number (in Japanese from the interface's own words), a settings file by what was wrong
// with it.
#pragma once

#include <string>

#include "core/ports.h"
#include "core/settings_file_refusal.h"

namespace verup::cli {

// The reason for an errno value (a Windows error as its counterpart).
std::string ReasonText(int error);

// `path` could not be written: `failure` says why, by its error number where it has one.
std::string CannotWriteText(const std::string& path, const EInOutError& failure);

// The settings file at `path` was not read.
std::string SettingsFileRefusalText(const std::string& path, const ESettingsFileRefused& refusal);

}  // namespace verup::cli
