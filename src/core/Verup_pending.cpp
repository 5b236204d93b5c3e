// TEMPORARY: session stages not written yet. Removed as each stage lands.
#include "core/Verup.h"
namespace verup {
void TMain_Form::Bt_jikkouClick() {}
void TMain_Form::Timer2Timer() {}
void TMain_Form::Tm_timeoutTimer() {}
void TMain_Form::Comm_Terminate() {}
void TMain_Form::Comm1TxEmpty() {}
}  // namespace verup
