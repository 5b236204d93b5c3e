// The facts a box's details give, so that a person sees why the session ended as it did: which
// model and version met which image, which line stayed silent, what a completed update or
// restore left behind. Lines are separated by CR LF. Values from the adapter and the image are
// 8-bit text as the session holds them; paths are UTF-8.
#pragma once

#include <string>

#include "core/ports.h"

namespace verup {

// The adapter's model and version beside the image's, and the image's file. An empty
// `adapter_model` is one that could not be read from the adapter's answer; an empty version was
// not read; the image's lines are left out when there is no image.
std::string ModelFacts(const std::string& adapter_model, const std::string& adapter_version,
                       const std::string& image_model, const std::string& image_version,
                       const std::string& image_path);

// The version the adapter reports after the update beside the image's.
std::string VersionAfterUpdateFacts(const std::string& reported, const std::string& image_version);

// A line that gave no usable answer: the port as chosen, the device it opens (left out when
// unknown), the speed, and how many bytes of the awaited answer came.
std::string LineFacts(const std::string& port, const std::string& device, int bps, int received);

// A completed update: the adapter's version before and after, and the copy of its settings
// (left out when none was kept).
std::string CompletionFacts(const std::string& version_before, const std::string& version_after,
                            const std::string& copy_path);

// A completed restore: the file written back and the adapter it went to.
std::string RestoreFacts(const std::string& file, const std::string& adapter_model,
                         const std::string& adapter_version);

// The program that holds a refused port, for the box's text; empty when none is known.
std::string PortHolderLine(const PortRefusal& refusal);

}  // namespace verup
