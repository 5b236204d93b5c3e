// The figures of a transfer, read off the line model's wire record, and their lines as the
// benchmarks print them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/line_model.h"

namespace verup::bench {

struct TransferFigures {
  double efficiency = 0;  // the body's line time over the transfer's time (1.0: never idle)
  double gap_p50_ms = 0;  // idle line before a block, after the first
  double gap_p99_ms = 0;
};

// A record of the load header (writes[0]) and the body's blocks, nothing after them. The
// transfer's time runs from the first block handed to the port to the last byte off the wire.
inline TransferFigures FiguresOf(const sim::WireRecord& record, uint32_t body_size) {
  const double line_ns = static_cast<double>(body_size) * static_cast<double>(record.byte_ns);
  TransferFigures figures;
  figures.efficiency =
      line_ns / static_cast<double>(record.last_end_ns - record.writes[1].handed_ns);
  std::vector<int64_t> gaps;
  for (size_t i = 2; i < record.writes.size(); ++i)
    gaps.push_back(record.writes[i].idle_ns);
  std::sort(gaps.begin(), gaps.end());
  const auto at = [&](double q) {
    return static_cast<double>(
               gaps[static_cast<size_t>(q * static_cast<double>(gaps.size() - 1))]) /
           1e6;
  };
  figures.gap_p50_ms = at(0.50);
  figures.gap_p99_ms = at(0.99);
  return figures;
}

// Three lines for scripts/bench-goals, or one saying the transfer did not complete.
inline void PrintFigures(const std::string& where, const TransferFigures* figures) {
  const int width = 33;
  if (figures == nullptr) {
    std::printf("transfer %-*s did not complete\n", width, where.c_str());
  } else {
    std::printf("transfer efficiency %-*s %6.3f  goal >= 0.95  ratio %.2f\n", width, where.c_str(),
                figures->efficiency, figures->efficiency / 0.95);
    std::printf("idle gap p50        %-*s %6.3f ms\n", width, where.c_str(), figures->gap_p50_ms);
    std::printf("idle gap p99        %-*s %6.3f ms  goal <= 0.5 ms  ratio %.2f\n", width,
                where.c_str(), figures->gap_p99_ms, figures->gap_p99_ms / 0.5);
  }
  std::fflush(stdout);
}

}  // namespace verup::bench
