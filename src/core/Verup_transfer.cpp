// Phases 10 to 12: the load header and the image body go to the loader, one block per
// transmit-empty event while CTS is on, and the loader's verdict is read.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "core/Verup.h"
#include "core/dialogue.h"
#include "core/image.h"
#include "core/status_states.h"

namespace verup {

using dialogue::Contains;

void TMain_Form::CloseImage() {
  if (Bpg_file.is_open()) Bpg_file.close();
  Bpg_file.clear();
}

bool TMain_Form::WriteAll(const char* data, int count) {
  // Every byte of a block must reach the adapter in order: a write cut short is continued, and
  // only a write that gets nothing out before its time limit fails.
  int done = 0;
  while (done < count) {
    const int written = Comm1.Write(data + done, count - done);
    if (written <= 0) return false;
    done += written;
  }
  return true;
}

void TMain_Form::Comm1Rx_phase10() {
  if (Recv_cnt < 4 || !Contains(Received(), "COM")) return;
  Tm_timeout.SetInterval(0);
  status::TransferState(StatusDlg);
  CloseImage();
  // The loader must get the body of the header it is about to be told of: an image changed,
  // replaced or no longer a regular file since 実行 ends the session before the header goes out.
  if (!OpenImageBody(Bpg_filename, Bpg_stamp, Bpg_file)) {
    EndWithFailure(Msg_timeout);
    return;
  }
  StatusDlg.SetGaugeProgress(0);
  CommRbufClear();
  char header[10];
  header[0] = 'A';
  std::memcpy(header + 1, Bpg_sadr, sizeof Bpg_sadr);
  std::memcpy(header + 5, Bpg_filesize, sizeof Bpg_filesize);
  header[9] = '\r';
  bool written = false;
  try {
    written = WriteAll(header, sizeof header);
  } catch (const std::exception& e) {
    NoteWriteRefused(e.what());
    written = false;
  }
  if (!written) {
    EndWithFailure(Msg_timeout);
    return;
  }
  // An adapter that keeps CTS on through the erase reports no change of it, and the flag would
  // hold the body back until the response timer gave up on an erased adapter.
  if (const std::optional<bool> cts = Comm1.LineCts()) Comm1_CTS_flag = *cts;
  Comm_phase = 11;
  Tm_timeout.SetInterval(35000);
}

void TMain_Form::NoteWriteRefused(const std::string& what) {
  View.AppendLog("# " + what + "\n");
  Port_taken_note = text::kPortLost + what;
}

void TMain_Form::Comm1TxEmpty() {
  if (Comm_phase != 11) return;
  if (Send_cnt <= 0) {
    Timer2.SetInterval(0);
    Tm_timeout.SetInterval(0);
    CloseImage();
    Comm_phase = 12;
    Timer2.SetInterval(50);
    return;
  }
  if (!Comm1_CTS_flag) return;  // the next rise of CTS goes on
  const int want = std::min(Send_cnt, static_cast<int32_t>(kBlockSize));
  Bpg_file.read(Sbuf, want);
  const int got = static_cast<int>(Bpg_file.gcount());
  bool written = false;
  if (got > 0) {
    try {
      written = WriteAll(Sbuf, got);
    } catch (const std::exception& e) {
      NoteWriteRefused(e.what());
      written = false;
    }
  }
  if (!written) {  // the image could not be read, or the port refused the block
    EndWithFailure(Msg_timeout);
    return;
  }
  Send_cnt -= got;
  Block_cnt += got;
  StatusDlg.SetGaugeProgress(dialogue::TransferGauge(Send_cnt, Bpg_size));
  Tm_timeout.SetInterval(60000);
}

void TMain_Form::Comm1Rx_phase11() {
  if (Recv_cnt < 7) return;
  if (Contains(Received(), "LOADERR")) EndWithFailure(Msg_timeout);
}

void TMain_Form::Comm1Rx_phase12() {
  if (Recv_cnt < 8) return;
  if (Contains(Received(), "LOADCOMP")) {
    EnterRestartAfterLoad();
  } else if (dialogue::VerdictMayFollow(Received())) {
    // The verdict's first letters are here and the rest is on its way: it is waited for, but not
    // for ever.
    if (Tm_timeout.Interval() == 0) Tm_timeout.SetInterval(3000);
  } else {
    EndWithFailure(Msg_timeout);
  }
}

}  // namespace verup
