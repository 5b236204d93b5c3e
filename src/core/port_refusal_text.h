// The details of the box "指定されたポートは使用できません。": which device, and why it could not
// be opened, in the words of the interface.
#pragma once

#include <string>

#include "core/ports.h"

namespace verup {

// Lines separated by CR LF: the device, the reason, and what the user can do about a port that
// the user may not open (join the dialout group). Empty when nothing is known of the refusal.
std::string PortRefusalDetails(const PortRefusal& refusal);

}  // namespace verup
