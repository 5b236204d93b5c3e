// Another program in the way: one that holds the adapter's port (its lock file, or the device
// open), and a second copy of the program started while an update runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_rig.h"
#include "gui/single_instance_guard.h"
#include "serial/port_lock.h"
#include "sim/image_maker.h"
#include "sim/settings_listing.h"
#include "support/captured_text.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using verup::e2e::Person;
using verup::e2e::ProgramOnPort;
using verup::testing::ToolProcess;
namespace fs = std::filesystem;

enum class Hold { kDeviceOpen, kLockFile };

// Another program, run with `args` (the first names it, found on PATH), with `device` open as its
// standard input when one is given.
class OtherProgram {
 public:
  OtherProgram(std::vector<std::string> args, const std::string& device) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!device.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, device.c_str(), O_RDWR | O_NOCTTY,
                                       0);
    }
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~OtherProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // Its exit status once it has ended (-1 when killed by a signal); nothing while it runs.
  std::optional<int> Exited() {
    if (exit_status_) return exit_status_;
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_status_;
  }
  // Whether it has `device` open yet (the spawn returns before the open is done).
  bool Holds(const std::string& device) const {
    struct stat wanted {};
    struct stat held {};
    const std::string fd0 = "/proc/" + std::to_string(pid_) + "/fd/0";
    return ::stat(device.c_str(), &wanted) == 0 && ::stat(fd0.c_str(), &held) == 0 &&
           held.st_rdev == wanted.st_rdev;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

class HeldPortEndToEnd : public QObject {
  Q_OBJECT

 private:
  fs::path dir_;
  std::string image_;
  std::string body_;

 private slots:
  void initTestCase() {
    dir_ = fs::temp_directory_path() / ("verup-e2e-held-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    verup::sim::ImageSpec spec;
    spec.body_size = 20000;
    image_ = (dir_ / verup::sim::DefaultImageName(spec)).string();
    verup::sim::WriteImage(image_, spec);
    body_ = verup::sim::MakeImageBody(spec);
  }
  void cleanupTestCase() { fs::remove_all(dir_); }

  void portHeldByAnotherProgram_data() {
    QTest::addColumn<Hold>("hold");
    QTest::newRow("device open") << Hold::kDeviceOpen;
    QTest::newRow("lock file in /run/lock") << Hold::kLockFile;
  }

  // Refused with the program's message, for root as well: nothing is sent to the adapter, the
  // other program and its lock stay as they were, and the window stays usable.
  void portHeldByAnotherProgram() {
    QFETCH(Hold, hold);
    ToolProcess sim(VERUP_SIM_TOOL, {"--report", (dir_ / "held-report.txt").string()});
    const std::string device = verup::e2e::PointCom1At(sim);
    QVERIFY(!device.empty());

    OtherProgram holder({"sleep", "600"}, hold == Hold::kDeviceOpen ? device : std::string());
    QVERIFY(holder.Pid() > 0);
    const std::string lock_file = std::string(verup::serial::kDefaultLockDir) + "/LCK.." +
                                  device.substr(device.rfind('/') + 1);
    struct LockFileRemover {
      std::string path;
      bool written = false;
      ~LockFileRemover() {
        if (written) ::unlink(path.c_str());
      }
    } remover{lock_file};
    std::string lock_content;
    if (hold == Hold::kDeviceOpen) {
      QVERIFY(verup::e2e::RunUntil([&] { return holder.Holds(device); }, 10000ms));
    } else {
      if (::access(verup::serial::kDefaultLockDir, W_OK) != 0) {
        QSKIP("the lock directory is not writable here");
      }
      char text[16];
      std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder.Pid()));
      lock_content = text;
      std::ofstream(lock_file, std::ios::binary | std::ios::trunc) << lock_content;
      remover.written = true;
    }

    Person person;
    ProgramOnPort run(image_);
    QVERIFY(run.started);
    person.end_on_title = QStringLiteral("エラー");
    run.PressJikkou();
    QCOMPARE(verup::e2e::RunLoop(60000ms), 7);
    QCOMPARE(person.boxes.size(), size_t{2});
    // The message as it always was, and under it the program that holds the port.
    QCOMPARE(person.boxes[1].text.section('\n', 0, 0),
             QStringLiteral("指定されたポートは使用できません。"));
    QVERIFY2(
        person.boxes[1].text.contains(
            QStringLiteral("ポートは他のプログラムが使用中です (プロセス %1").arg(holder.Pid())),
        qPrintable(person.boxes[1].text));
    QVERIFY(!person.boxes[1].keeps_settings);
    QVERIFY(run.program.Main().isEnabled());
    QVERIFY(!run.port->Connected());
    QCOMPARE(run.program.Form().Comm_phase, 0);
    QVERIFY2(run.Log().isEmpty(), "a command went out");
    QVERIFY(!holder.Exited());
    if (hold == Hold::kLockFile) QCOMPARE(verup::e2e::ReadWhole(lock_file), lock_content);
    if (hold == Hold::kDeviceOpen) QVERIFY(!fs::exists(lock_file));  // none taken and left
    sim.Finish(SIGTERM);
  }

  // While the adapter restarts after the load the port is closed, but its lock file stays,
  // naming this process: a second program started meanwhile (another runtime folder, so that
  // the one-update guard does not stop it first) is refused the port. The lock goes with the
  // update's end.
  void portStaysLockedThroughTheRestart() {
    if (::access(verup::serial::kDefaultLockDir, W_OK) != 0) {
      QSKIP("the lock directory is not writable here");
    }
    ToolProcess sim(VERUP_SIM_TOOL, {"--exit-after-complete"});
    const std::string device = verup::e2e::PointCom1At(sim);
    QVERIFY(!device.empty());
    const std::string lock_file = std::string(verup::serial::kDefaultLockDir) + "/LCK.." +
                                  device.substr(device.rfind('/') + 1);
    char ours[16];
    std::snprintf(ours, sizeof ours, "%10d\n", static_cast<int>(::getpid()));

    Person person;
    ProgramOnPort run(image_);
    QVERIFY(run.started);
    run.PressJikkou();
    const verup::TMain_Form& form = run.program.Form();
    QVERIFY(verup::e2e::RunUntil([&] { return form.Comm_phase == 13; }, 120000ms));
    QVERIFY(!run.port->Connected());
    QCOMPARE(verup::e2e::ReadWhole(lock_file), std::string(ours));

    const fs::path runtime = dir_ / "other-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string old_runtime =
        std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    OtherProgram second({VERUP_CLI, "--yes", "--port", device, image_}, std::string());
    if (old_runtime.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
    }
    QVERIFY(second.Pid() > 0);
    QVERIFY(verup::e2e::RunUntil([&] { return second.Exited().has_value(); }, 30000ms, 20ms));
    QCOMPARE(*second.Exited(), 17);  // the port cannot be used
    QCOMPARE(form.Comm_phase, 13);   // still waiting, undisturbed

    QCOMPARE(verup::e2e::RunLoop(240000ms), 0);  // the program ends after its final box
    QCOMPARE(person.boxes.back().title, QStringLiteral("完了"));
    QVERIFY(!fs::exists(lock_file));
    QCOMPARE(sim.Finish(0), 0);
  }

  // The second copy asks the first to come forward and ends; the update goes on undisturbed.
  void secondCopyDuringAnUpdate() {
    // A guard directory of this test's own, so that no other test's copy is taken for the first.
    const fs::path runtime = dir_ / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    verup::gui::SingleInstanceGuard guard;
    QVERIFY(!guard.AnotherInstanceRuns());
    int raise_requests = 0;
    guard.Listen([&] { ++raise_requests; });

    const fs::path body_out = dir_ / "second-body.bin";
    const fs::path lines_out = dir_ / "second-lines.bin";
    ToolProcess sim(VERUP_SIM_TOOL, {"--exit-after-complete", "--body-out", body_out.string(),
                                     "--lines-out", lines_out.string()});
    QVERIFY(!verup::e2e::PointCom1At(sim).empty());
    Person person;
    ProgramOnPort run(image_);
    QVERIFY(run.started);
    run.PressJikkou();

    const verup::TMain_Form& form = run.program.Form();
    QVERIFY(verup::e2e::RunUntil([&] { return form.Comm_phase >= 4; }, 60000ms));
    OtherProgram second({VERUP_PROGRAM, image_}, std::string());
    QVERIFY(second.Pid() > 0);
    // Its request is answered by this event loop while it waits.
    QVERIFY(verup::e2e::RunUntil([&] { return second.Exited().has_value(); }, 30000ms, 20ms));
    QCOMPARE(*second.Exited(), 0);
    QVERIFY(verup::e2e::RunUntil([&] { return raise_requests == 1; }, 10000ms));
    // The terminal program on the same port finds the port's lock the window program holds, and
    // ends with its code for another update (3).
    OtherProgram terminal({VERUP_CLI, "--yes", "--port", "COM1", image_}, std::string());
    QVERIFY(terminal.Pid() > 0);
    QVERIFY(verup::e2e::RunUntil([&] { return terminal.Exited().has_value(); }, 30000ms, 20ms));
    QCOMPARE(*terminal.Exited(), 3);
    QVERIFY(form.Comm_phase != 0);  // the update goes on

    QCOMPARE(verup::e2e::RunLoop(240000ms), 0);  // the program ends after its final box
    QCOMPARE(person.boxes.back().title, QStringLiteral("完了"));
    QCOMPARE(person.boxes.size(), size_t{2});  // no box came from the second copy
    QCOMPARE(sim.Finish(0), 0);
    QVERIFY(verup::e2e::ReadWhole(body_out) == body_);
    QVERIFY(verup::e2e::ReadWhole(lines_out) ==
            verup::testing::CapturedText(verup::sim::BuiltInListing()));
  }
};

}  // namespace

QTEST_MAIN(HeldPortEndToEnd)
#include "held_port_e2e_test.moc"
