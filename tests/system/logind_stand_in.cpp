/*
 * Runs a private dbus-daemon in a temporary folder and answers Inhibit calls on it with the write
 * ends of pipes, so that a test can see which locks are still held. The constructor writes the
 * configuration, starts the daemon and reads its address; Serve then takes the logind name and
 * starts a thread that dispatches messages to OnMessage. That handler records calls and read ends
 * in Served, where Calls and Held read them under the same mutex. Stop undoes it all, the thread
 * first, for the destructor and for a constructor that fails once the daemon runs.
 */
#include "logind_stand_in.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace verup::system::testing {

// Lives on the heap so that the address given to libdbus and to the thread stays the same.
// `refused` is set before the thread starts and only read after that, so it needs no mutex;
// `connection` is left to the thread until Stop has joined it.
struct LogindStandIn::Served {
  DBusConnection* connection = nullptr;
  std::string refused;
  std::mutex mutex;
  std::vector<Call> calls;  // under mutex
  std::vector<int> locks;   // read ends of the pipes handed out, under mutex
  bool stopping = false;    // under mutex
};

namespace {

// Anyone may own any name and send anything: the bus is the test's alone.
std::string BusConfig(const std::string& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <listen>unix:path=" +
         socket +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow user=\"*\"/>\n"
         "    <allow own=\"*\"/>\n"
         "    <allow send_destination=\"*\"/>\n"
         "    <allow receive_sender=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// The first line the daemon prints on `fd`, within a few seconds; empty when none comes.
std::string ReadLine(int fd) {
  std::string line;
  pollfd ready{fd, POLLIN, 0};
  // The limit holds for each wait, not for the whole line: every chunk that arrives starts a new
  // 5000 ms.
  while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 5000) > 0) {
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<size_t>(got));
  }
  // Without an LF, find gives npos and substr returns all that came, so a line cut short is
  // returned as it is.
  return line.substr(0, line.find('\n'));
}

// org.freedesktop.login1.Manager.Inhibit(what, who, why, mode) -> h, as logind answers it.
DBusHandlerResult OnMessage(DBusConnection* connection, DBusMessage* message, void* data) {
  auto& served = *static_cast<LogindStandIn::Served*>(data);
  if (!dbus_message_is_method_call(message, "org.freedesktop.login1.Manager", "Inhibit")) {
    // Leaves other messages to libdbus, which answers an unknown method call with an error of its
    // own.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  LogindStandIn::Call call;
  // libdbus points these into the message, which it owns, so the texts are copied into `call`
  // before the handler returns.
  const char* what = "";
  const char* who = "";
  const char* why = "";
  const char* mode = "";
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = nullptr;
  if (!dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                             DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID)) {
    reply = dbus_message_new_error(message, DBUS_ERROR_INVALID_ARGS, error.message);
    dbus_error_free(&error);
  } else {
    call = {what, who, why, mode};
    // Held until the read end is stored too, so a test that sees a granted call in Calls also
    // finds its lock counted by Held.
    std::lock_guard lock(served.mutex);
    // Recorded before the decision, so refused calls show up in Calls as well.
    served.calls.push_back(call);
    // Close-on-exec keeps a program started meanwhile from inheriting the write end, which would
    // make the lock look held after its client let go.
    int lock_pipe[2];
    // A part of the text is enough: "sleep" refuses "idle:sleep". The empty case is tested first
    // because find would match an empty text everywhere.
    if (!served.refused.empty() && call.what.find(served.refused) != std::string::npos) {
      reply = dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED,
                                     "Permission denied by the stand-in's policy");
    } else if (::pipe2(lock_pipe, O_CLOEXEC) == 0) {
      reply = dbus_message_new_method_return(message);
      // libdbus sends a copy of the descriptor: the stand-in's own copy goes at once.
      dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &lock_pipe[1], DBUS_TYPE_INVALID);
      ::close(lock_pipe[1]);
      // Never read from, only polled by Held; it stays open until Stop, even after the lock is
      // released.
      served.locks.push_back(lock_pipe[0]);
    } else {
      reply = dbus_message_new_error(message, DBUS_ERROR_FAILED, "no pipe");
    }
  }
  // Sending queues the reply with a reference of its own, so ours can go right away.
  dbus_connection_send(connection, reply, nullptr);
  dbus_message_unref(reply);
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace

LogindStandIn::LogindStandIn(std::string refused, bool serves)
    : served_(std::make_unique<Served>()) {
  served_->refused = std::move(refused);
  // mkdtemp writes the final name over the X's in place, so it needs this writable string.
  std::string folder = std::filesystem::temp_directory_path() / "verup_logind_XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = folder;
  const std::string config = folder_ + "/bus.conf";
  std::ofstream(config) << BusConfig(folder_ + "/bus");

  int address_pipe[2];
  if (::pipe2(address_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 3 must match --print-address=3 below. The copy survives the exec, while the pipe's
  // own two ends close there.
  posix_spawn_file_actions_adddup2(&actions, address_pipe[1], 3);
  // What the daemon says (that it cannot raise its descriptor limit, as no root in a container
  // can) stays in its folder.
  const std::string log = folder_ + "/daemon.log";
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = "dbus-daemon";
  std::string config_arg = "--config-file=" + config;
  // Without this the daemon could put itself in the background, and daemon_ would no longer be the
  // process to signal and wait for.
  std::string nofork = "--nofork";
  std::string print = "--print-address=3";
  char* argv[] = {program.data(), config_arg.data(), nofork.data(), print.data(), nullptr};
  const int spawned = ::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(address_pipe[1]);
  if (spawned != 0) {
    ::close(address_pipe[0]);
    daemon_ = -1;
    throw std::runtime_error("cannot start dbus-daemon (scripts/deps.sh test installs it)");
  }
  // Our write end is closed by now, so a daemon that dies early ends the read at once instead of
  // using up the wait.
  address_ = ReadLine(address_pipe[0]);
  ::close(address_pipe[0]);
  try {
    if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
    if (serves) Serve();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the daemon and folder have to be
    // cleared here.
    Stop();
    throw;
  }
}

void LogindStandIn::Serve() {
  DBusError error;
  dbus_error_init(&error);
  // Private, because Stop closes it: libdbus forbids closing a shared connection.
  DBusConnection* connection = dbus_connection_open_private(address_.c_str(), &error);
  if (connection != nullptr) {
    // Stored before the steps that can fail, so that Stop finds it then.
    served_->connection = connection;
    // Otherwise libdbus would end the whole test program when the bus goes away.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
  }
  // Registering must come before asking for the name. With DO_NOT_QUEUE a taken name fails at once
  // instead of waiting in line.
  if (connection == nullptr || !dbus_bus_register(connection, &error) ||
      dbus_bus_request_name(connection, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                            &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    // Copied before dbus_error_free releases it; it is null when the name was refused without an
    // error.
    const std::string why = error.message != nullptr ? error.message : "no reason given";
    dbus_error_free(&error);
    throw std::runtime_error("the stand-in cannot take org.freedesktop.login1: " + why);
  }
  // The first slot would free the user data; it is null because served_ owns that.
  static const DBusObjectPathVTable kVtable = {nullptr, &OnMessage, nullptr,
                                               nullptr, nullptr,    nullptr};
  dbus_connection_register_object_path(connection, "/org/freedesktop/login1", &kVtable,
                                       served_.get());
  server_ = std::thread([served = served_.get()] {
    for (;;) {
      {
        // The mutex must be free again before dispatching: OnMessage takes it on this same thread
        // and would deadlock.
        std::lock_guard lock(served->mutex);
        if (served->stopping) return;
      }
      // The 20 ms bound how long an idle thread takes to notice `stopping`; false means the
      // connection is gone.
      if (!dbus_connection_read_write_dispatch(served->connection, 20)) return;
    }
  });
}

LogindStandIn::~LogindStandIn() {
  Stop();
}

// Each step first looks for something to undo, so a half-built object can be stopped too.
void LogindStandIn::Stop() {
  if (server_.joinable()) {
    {
      // The inner block releases the mutex before the join, since the thread needs it to see the
      // flag.
      std::lock_guard lock(served_->mutex);
      served_->stopping = true;
    }
    server_.join();
  }
  if (served_->connection != nullptr) {
    // A private connection must be closed before its last reference is dropped.
    dbus_connection_close(served_->connection);
    dbus_connection_unref(served_->connection);
    served_->connection = nullptr;
  }
  for (const int fd : served_->locks)
    ::close(fd);
  served_->locks.clear();
  if (daemon_ > 0) {
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
    daemon_ = -1;
  }
  std::error_code ignored;
  // Reports a failure through the code rather than by throwing, as this also runs in the
  // destructor.
  std::filesystem::remove_all(folder_, ignored);
}

std::vector<LogindStandIn::Call> LogindStandIn::Calls() {
  std::lock_guard lock(served_->mutex);
  return served_->calls;
}

int LogindStandIn::Held() {
  std::lock_guard lock(served_->mutex);
  int held = 0;
  for (const int fd : served_->locks) {
    // Every copy of the write end closed: the read end hangs up.
    pollfd lock_end{fd, POLLIN, 0};
    // No event means some copy of the write end is still open; a hang-up makes poll return 1. With
    // three locks handed out and one released, the count is 2.
    if (::poll(&lock_end, 1, 0) == 0) ++held;
  }
  return held;
}

bool LogindStandIn::WaitUntilHeld(int count, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Waits for exactly `count`, so more locks than that do not satisfy it. The state is checked
  // before the clock, so even a zero limit gets one look.
  while (Held() != count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace verup::system::testing
