// The hold on Linux: logind's Inhibit on the system bus, through libdbus. logind hands out one end
// of a pipe and keeps the lock while any copy of that end is open; closing it releases the lock,
// and so does the process's end, whatever way it ends.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>

#include "system/sleep_inhibitor.h"

namespace verup::system {
namespace {

// logind answers at once; a bus that does not answer within this must not hold up the update.
constexpr int kCallLimitMs = 2000;

// Sleep and hibernation, the idle action, and the lid: closing a laptop's lid suspends it
// whatever sleep inhibitors say, unless its handling is inhibited too. An account that may not
// take the lid (polkit's rule for inhibit-handle-lid-switch) still takes the rest.
constexpr const char* kWhatTried[] = {"sleep:idle:handle-lid-switch", "sleep:idle"};

// The inhibitor's file descriptor for `what`; -1 when logind refuses it (`refused`) or the call
// fails otherwise.
int Inhibit(DBusConnection* bus, const char* what, const char* why, bool& refused) {
  refused = false;
  DBusMessage* call =
      dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "Inhibit");
  if (call == nullptr) return -1;
  const char* who = "verup";
  const char* mode = "block";
  int fd = -1;
  if (dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                               DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode,
                               DBUS_TYPE_INVALID)) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallLimitMs, &error);
    if (reply != nullptr) {
      // libdbus gives a descriptor of the caller's own, closed on exec.
      if (!dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
        fd = -1;
      }
      dbus_message_unref(reply);
    } else {
      refused = dbus_error_has_name(&error, DBUS_ERROR_ACCESS_DENIED) ||
                dbus_error_has_name(&error,
                                    "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired");
    }
    dbus_error_free(&error);
  }
  dbus_message_unref(call);
  return fd;
}

}  // namespace

SleepInhibitor::~SleepInhibitor() {
  Release();
}

void SleepInhibitor::Hold(const std::string& why) {
  if (Held()) return;
  // The system bus where DBUS_SYSTEM_BUS_ADDRESS says (as the tests have it), else where Debian
  // keeps it; read at each hold, where libdbus's own lookup reads it once for the process.
  const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string address =
      given != nullptr && *given != '\0' ? given : "unix:path=/run/dbus/system_bus_socket";
  // A connection of its own, closed right after: the lock lives in the descriptor, not in the
  // connection.
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  if (bus != nullptr && !dbus_bus_register(bus, &error)) {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
  }
  dbus_error_free(&error);
  if (bus == nullptr) return;  // no system bus: nothing to hold
  for (const char* what : kWhatTried) {
    bool refused = false;
    const int fd = Inhibit(bus, what, why.c_str(), refused);
    if (fd >= 0) {
      hold_ = fd;
      break;
    }
    if (!refused) break;
  }
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

void SleepInhibitor::Release() {
  if (!Held()) return;
  ::close(static_cast<int>(hold_));
  hold_ = -1;
}

}  // namespace verup::system
