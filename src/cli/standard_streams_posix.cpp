#include <unistd.h>

#include "cli/standard_streams.h"

namespace verup::cli {

StandardStreams::StandardStreams()
    : input_terminal_(::isatty(kInput) == 1),
      output_redraw_(::isatty(kOutput) == 1 ? LineRedraw::kErase : LineRedraw::kNone) {}

StandardStreams::~StandardStreams() = default;

}  // namespace verup::cli
