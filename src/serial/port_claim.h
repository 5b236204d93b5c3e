// What keeps a port this program's between its openings in one session, while the adapter
// restarts with the port closed: its lock file stays, naming us, and the device reached at the
// first opening is remembered, so that a reopen that finds another device refuses it.
#pragma once

#include <optional>
#include <string>

#include "serial/device_identity.h"
#include "serial/port_lock.h"

namespace verup::serial {

struct PortClaim {
  PortLock lock;                           // no file when none could be written
  std::optional<DeviceIdentity> identity;  // nothing before the first opening
  // What the first opening has to tell the user (why no lock file was written); taken by the
  // port once said.
  std::string note;
  IdentityRoots roots;  // where identities are looked up

  // Ends the claim: the lock file goes, the next opening is a first one again.
  void End() {
    lock.Release();
    identity.reset();
    note.clear();
  }
};

}  // namespace verup::serial
