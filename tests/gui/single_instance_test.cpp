// One copy per user: a second start of the real program asks the first to come forward and
// ends with exit code 0 without showing anything; when no window answers, it says why.
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/single_instance_guard.h"
#include "system/guard_directory_posix.h"

using verup::gui::SingleInstanceGuard;
using verup::system::GuardDirectory;

namespace {

// Runs the real program as a second start; its exit code, or -1 when it did not end by itself.
int RunSecondStart(const QString& runtime_dir) {
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(VERUP_BINARY), {QStringLiteral("/fw/KX0001.BIN")});
  if (!second.waitForStarted(10000)) return -1;
  // A copy that went on as the first would wait at its start-up question and never end. The
  // event loop keeps running meanwhile, so that the first copy here can answer.
  QDeadlineTimer deadline(30000);
  while (second.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second.waitForFinished(20);
  }
  if (second.state() != QProcess::NotRunning) {
    second.kill();
    second.waitForFinished();
    return -1;
  }
  if (second.exitStatus() != QProcess::NormalExit) return -1;
  return second.exitCode();
}

std::string GuardDirectoryOf(const QTemporaryDir& dir) {
  return GuardDirectory(::getuid(), dir.path().toLocal8Bit().constData());
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void secondStartRaisesTheFirstAndEnds();
  void secondStartSaysAnUpdateRunsWhenNoWindowAnswers();
  void secondGuardInProcess();
  void privateRuntimeDirectoryIsUsed();
  void sharedRuntimeDirectoryIsNotUsed();
  void anotherUsersDirectoryIsNotUsed();
  void fallbackDirectoryIsPrivate();

 private:
  std::unique_ptr<QTemporaryDir> runtime_dir_;
};

void SingleInstanceTest::init() {
  runtime_dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(runtime_dir_->isValid());
  QVERIFY(::chmod(runtime_dir_->path().toLocal8Bit().constData(), 0700) == 0);
  qputenv("XDG_RUNTIME_DIR", runtime_dir_->path().toLocal8Bit());
}

void SingleInstanceTest::secondStartRaisesTheFirstAndEnds() {
  SingleInstanceGuard first;
  QVERIFY(!first.AnotherInstanceRuns());
  QVERIFY(first.ServerName().startsWith(runtime_dir_->path()));
  QVERIFY(first.ServerName().contains(QStringLiteral("tavilo_utility-%1").arg(::getuid())));
  int raise_requests = 0;
  first.Listen([&] { ++raise_requests; });
  QCOMPARE(RunSecondStart(runtime_dir_->path()), 0);
  QTRY_COMPARE(raise_requests, 1);
}

// The lock held without a window listening (a first copy not yet showing its window): the second
// start says so in a box (and on standard error) instead of ending without a word.
void SingleInstanceTest::secondStartSaysAnUpdateRunsWhenNoWindowAnswers() {
  SingleInstanceGuard first;
  QVERIFY(!first.AnotherInstanceRuns());
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir_->path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(VERUP_BINARY), {QStringLiteral("/fw/KX0001.BIN")});
  QVERIFY(second.waitForStarted(10000));
  QByteArray said;
  QDeadlineTimer deadline(30000);
  while (!said.contains("verup-cli") && !deadline.hasExpired()) {
    second.waitForReadyRead(100);
    said += second.readAllStandardError();
  }
  QVERIFY2(QString::fromUtf8(said).contains(QString::fromUtf8(verup::gui::kAnotherUpdateRuns)),
           said.constData());
  // The box waits for its OK: the program has not ended by itself.
  QVERIFY(second.state() != QProcess::NotRunning);
  second.kill();
  second.waitForFinished();
}

void SingleInstanceTest::secondGuardInProcess() {
  int raise_requests = 0;
  {
    SingleInstanceGuard first;
    first.Listen([&] { ++raise_requests; });
    SingleInstanceGuard second;
    QVERIFY(second.AnotherInstanceRuns());
    second.AskFirstToRaise();
    QTRY_COMPARE(raise_requests, 1);
  }
  // With the first gone, the next start is a first one again.
  SingleInstanceGuard next;
  QVERIFY(!next.AnotherInstanceRuns());
}

void SingleInstanceTest::privateRuntimeDirectoryIsUsed() {
  QCOMPARE(QString::fromStdString(GuardDirectoryOf(*runtime_dir_)), runtime_dir_->path());
}

void SingleInstanceTest::sharedRuntimeDirectoryIsNotUsed() {
  const QByteArray path = runtime_dir_->path().toLocal8Bit();
  QVERIFY(::chmod(path.constData(), 0777) == 0);
  const std::string chosen = GuardDirectoryOf(*runtime_dir_);
  QVERIFY(chosen != path.toStdString());
  QVERIFY(GuardDirectory(::getuid(), "relative/dir") != "relative/dir");
}

void SingleInstanceTest::anotherUsersDirectoryIsNotUsed() {
  if (::getuid() != 0) QSKIP("needs root to give a directory to another user");
  const QByteArray path = runtime_dir_->path().toLocal8Bit();
  QVERIFY(::chown(path.constData(), 65534, 65534) == 0);
  QVERIFY(GuardDirectoryOf(*runtime_dir_) != path.toStdString());
  // And that user's own copy never looks into ours: its directory would be its own.
  QVERIFY(GuardDirectory(65534, path.constData()) == path.toStdString());
  QVERIFY(::chown(path.constData(), 0, 0) == 0);
}

void SingleInstanceTest::fallbackDirectoryIsPrivate() {
  const std::string chosen = GuardDirectory(::getuid(), nullptr);
  QCOMPARE(QString::fromStdString(chosen),
           QStringLiteral("/tmp/tavilo_utility-%1").arg(::getuid()));
  struct stat st {};
  QVERIFY(::lstat(chosen.c_str(), &st) == 0);
  QVERIFY(S_ISDIR(st.st_mode));
  QCOMPARE(st.st_mode & 0777, 0700u);
  QCOMPARE(st.st_uid, ::getuid());
}

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
