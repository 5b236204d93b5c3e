// Phase 4: the adapter's settings listing is read into Valbuf, completed with the trailer that
// stores and restarts, and patched so that the replayed settings keep the session's answer mode.
#include "core/Verup.h"
#include "core/dialogue.h"
#include "core/status_states.h"

namespace verup {

void TMain_Form::StartCapture() {
  Val_recvcnt = 5;
  UseValbuf();
  Tm_timeout.SetInterval(6000);
  Comm_phase = 4;
  SendString("AT&Vset\r");
}

void TMain_Form::Comm1Rx_phase4() {
  if (Recv_cnt <= Val_recvcnt) return;  // nothing new since the last tick
  if (!dialogue::ListingComplete(Received())) {
    Val_recvcnt = Recv_cnt;
    Tm_timeout.SetInterval(3000);
    return;
  }
  Val_listing.assign(Valbuf, static_cast<size_t>(Recv_cnt) - dialogue::kListingEnd.size());
  Val_recvcnt = dialogue::FinishCapture(Valbuf, Recv_cnt);
  UseBuf();
  Tm_timeout.SetInterval(3000);
  if (DoubleFW_flag) {
    Comm_phase = 5;
    SendString("AT%MLR\r");
  } else {
    Comm_phase = 7;
    SendLoaderCommand();
  }
  status::GaugeInPlace(StatusDlg);
}

}  // namespace verup
