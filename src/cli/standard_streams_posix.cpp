#include <unistd.h>

#include "cli/standard_streams.h"

namespace verup::cli {

// A terminal is used as it is: nothing to put back.
struct StandardStreams::ConsoleSettings {};

StandardStreams::StandardStreams()
    : input_terminal_(::isatty(kInput) == 1),
      output_redraw_(::isatty(kOutput) == 1 ? LineRedraw::kErase : LineRedraw::kNone),
      question_stream_(::isatty(kError) != 1 && ::isatty(kOutput) == 1 ? kOutput : kError),
      saved_(std::make_unique<ConsoleSettings>()) {}

StandardStreams::~StandardStreams() = default;

}  // namespace verup::cli
