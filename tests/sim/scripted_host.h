// A small scripted host for tests of the adapter model: it talks to the model through the
// in-process port on a virtual clock, writes commands, lets time pass and reads the answers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/image.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"

namespace verup::sim::testing {

inline const std::string kOk = "\r\nOK\r\n";
inline const std::string kError = "\r\nERROR\r\n";

// Settings that keep the dialogue short on the virtual clock.
inline AdapterSettings QuickSettings() {
  AdapterSettings s;
  s.mlr_restart = Ms(3000);
  s.load_restart = Ms(5000);
  return s;
}

class ScriptedHost {
 public:
  struct Chunk {
    Micros at;
    std::string bytes;
  };
  struct CtsChange {
    Micros at;
    bool on;
  };

  explicit ScriptedHost(AdapterSettings settings = QuickSettings())
      : model(clock, port, std::move(settings)) {
    port.AttachDevice(&model);
    port.SetPort("COM1");
    port.SetBaudRate(115200);
    TComPortEvents events;
    events.OnRxChar = [this](int count) {
      std::string bytes(static_cast<size_t>(count), '\0');
      bytes.resize(static_cast<size_t>(port.Read(bytes.data(), count)));
      received += bytes;
      chunks.push_back({clock.Now(), bytes});
    };
    events.OnCTSChange = [this](bool on) { cts.push_back({clock.Now(), on}); };
    port.SetEvents(std::move(events));
    port.Open();
  }

  void Send(std::string_view bytes) { port.Write(bytes.data(), static_cast<int>(bytes.size())); }
  void Wait(int64_t ms) { clock.AdvanceMs(ms); }
  // Everything received since the last Take.
  std::string Take() { return std::exchange(received, {}); }
  std::string Exchange(std::string_view bytes, int64_t ms = 200) {
    Send(bytes);
    Wait(ms);
    return Take();
  }
  // Lets time pass until the received bytes contain `text` (true) or `limit_ms` has passed.
  bool WaitFor(std::string_view text, int64_t limit_ms) {
    return clock.RunUntil([&] { return received.find(text) != std::string::npos; }, Ms(limit_ms));
  }
  void Reopen() {
    port.Close();
    port.Open();
  }

  VirtualClock clock;
  SimPort port{clock};
  AdapterModel model;
  std::string received;
  std::vector<Chunk> chunks;
  std::vector<CtsChange> cts;
};

// The 10-byte load header the utility builds for `image`: 'A', address, declared length, CR.
inline std::string LoadHeaderFor(const std::string& image) {
  const ImageHeader h = DeriveImageHeader(std::string_view(image).substr(0, kImageHeaderSize),
                                          static_cast<int32_t>(image.size()));
  std::string header = "A";
  header.append(reinterpret_cast<const char*>(h.sadr), 4);
  header.append(reinterpret_cast<const char*>(h.filesize), 4);
  return header + "\r";
}

// From power-on to the transfer prompt: first command, loader command and the two "Y".
inline void DriveToTransferPrompt(ScriptedHost& host) {
  host.Exchange("ATE0Q0V1\\Q3\r");
  host.Exchange("\rAT&Vlup\r");
  host.Exchange("Y");
  host.Exchange("Y");
  host.WaitFor("COM", 60000);
  host.Take();
}

// From power-on through a load of `image` and the restart to the version answer, after which
// every line is a settings line written back.
inline void DriveToReplay(ScriptedHost& host, const std::string& image) {
  DriveToTransferPrompt(host);
  host.Send(LoadHeaderFor(image));
  host.Send(std::string_view(image).substr(kImageHeaderSize));
  host.WaitFor("LOADCOMP\r\n", 60000);
  host.Reopen();
  host.clock.Advance(host.model.settings().load_restart + Ms(100));
  host.Exchange("ATE0Q0V1\r");
  host.Exchange("AT\\I\r");
}

}  // namespace verup::sim::testing
