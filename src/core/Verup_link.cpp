// The serial link: sending commands, collecting received bytes into the active receive buffer,
// opening and closing the port, following CTS, and the diagnostic log.
#include <algorithm>
#include <cstring>
#include <exception>

#include "core/Verup.h"
#include "core/ansi.h"

namespace verup {

void TMain_Form::AppendLog(std::string_view bytes) {
  std::string text;
  AppendAnsiAsUtf8(text, bytes);
  View.AppendLog(text);
}

void TMain_Form::SendString(std::string_view str) {
  Comm1.Write(str.data(), static_cast<int>(str.size()));
  std::string logged(str);
  logged.push_back('\n');
  AppendLog(logged);
  View.ShowSentLength(static_cast<int>(str.size()));
}

void TMain_Form::CommRbufClear() {
  Tm_timeout.SetInterval(0);
  Recv_cnt = 0;
  Rbuf[0] = 0;
}

void TMain_Form::CommRbufDrop(int32_t count) {
  Tm_timeout.SetInterval(0);
  count = std::clamp(count, 0, Recv_cnt);
  std::memmove(Rbuf, Rbuf + count, static_cast<size_t>(Recv_cnt - count));
  Recv_cnt -= count;
  Rbuf[Recv_cnt] = 0;
}

void TMain_Form::SetRbuf(char* buffer, int32_t capacity) {
  Rbuf = buffer;
  Rbuf_maxlen = capacity;
}

void TMain_Form::UseBuf() {
  SetRbuf(Buf, kBufCapacity);
  CommRbufClear();
}

void TMain_Form::UseValbuf() {
  SetRbuf(Valbuf, kValbufCapacity);
  CommRbufClear();
}

void TMain_Form::Comm1Open() {
  if (Comm1_Open_flag) return;
  Comm1.SetBaudRate(View.BpsIndex() == 0 ? 38400 : 115200);
  Comm1.SetPort(View.ComText());
  Comm1_Not_ours_flag = false;
  Comm1_Holder.clear();
  try {
    Comm1.Open();
    Comm1_Open_flag = true;
  } catch (const EPortNotOurs& e) {
    // Kept for the restart wait, which says who took the port.
    Comm1_Not_ours_flag = true;
    Comm1_Holder = e.Holder();
    Comm1_Open_refusal = e.Refusal();
    Comm1_Open_error = e.what();
  } catch (const EComPort& e) {
    Comm1_Open_refusal = e.Refusal();
    Comm1_Open_error = e.what();
  } catch (const std::exception& e) {
    Comm1_Open_refusal = PortRefusal{};
    Comm1_Open_error = e.what();
  }
  if (Comm1_Open_flag) {
    // Something the user should know, such as a port that could not be locked against others.
    if (const std::string note = Comm1.OpenNote(); !note.empty()) {
      View.AppendLog("# " + note + "\n");
    }
  }
  // When the open failed, the caller decides what to tell the user.
}

void TMain_Form::Comm1Close() {
  CloseComm1(false);
}

void TMain_Form::Comm1CloseKeepingClaim() {
  CloseComm1(true);
}

void TMain_Form::CloseComm1(bool keep_claim) {
  if (!Comm1_Open_flag) return;
  try {
    CommRbufClear();
    Comm1.ClearBuffer(true, true);
  } catch (const std::exception&) {
    // A purge that fails changes nothing: the port is closed all the same.
  }
  try {
    if (keep_claim) {
      Comm1.CloseKeepingClaim();
    } else {
      Comm1.Close();
    }
  } catch (const std::exception&) {
  }
  Comm1_Open_flag = false;
  Comm1_Claim_flag = keep_claim;
}

void TMain_Form::Comm1RxChar(int count) {
  if (count <= 0) return;
  char chunk[1024];
  int remaining = count;
  while (remaining > 0) {
    const int got = Comm1.Read(chunk, std::min(remaining, static_cast<int>(sizeof chunk)));
    if (got <= 0) break;
    remaining -= got;
    // The buffer keeps the first Rbuf_maxlen bytes since it was emptied; the rest are dropped.
    const int room = Rbuf_maxlen - Recv_cnt;
    const int take = std::min(got, room);
    std::memcpy(Rbuf + Recv_cnt, chunk, static_cast<size_t>(take));
    Recv_cnt += take;
  }
  Rbuf[Recv_cnt] = 0;
  View.ShowReceivedCount(Recv_cnt);
  AppendLog(Received());
}

void TMain_Form::Comm1CTSChange(bool on_off) {
  if (!on_off) {
    Comm1_CTS_flag = false;
    return;
  }
  if (Comm1_CTS_flag) return;
  Comm1_CTS_flag = true;
  // A transfer that stopped for lack of CTS goes on without waiting for a transmit-empty event.
  if ((Comm1.StateFlags() & fCtlHold) == 0) Comm1TxEmpty();
}

}  // namespace verup

namespace verup {

void TMain_Form::Comm1Lost(const std::string& what) {
  View.AppendLog("# " + what + "\n");
  if (Comm_phase == 0) return;
  Port_taken_note = text::kPortLost + what;
  // The transfer would wait for a transmit-empty that cannot come, and the verdict has no timer;
  // the other phases meet the loss at their next write or their response timer.
  if (Comm_phase == 11 || Comm_phase == 12) {
    Send_cnt += Block_cnt;  // not seen to go out
    Block_cnt = 0;
    EndWithFailure(Msg_timeout);
  }
}

}  // namespace verup
