// The image file as the program finds it: unusable when 実行 is pressed, or changed between 実行
// and the transfer, when the file is opened again for its body. The loader must only ever get
// the body whose header was announced, and the program must never block on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/Verup.h"
#include "e2e_rig.h"
#include "sim/image_maker.h"

namespace {

using namespace std::chrono_literals;
using verup::e2e::Person;
using verup::e2e::ProgramOnPort;
using verup::testing::ToolProcess;
namespace fs = std::filesystem;

enum class Change { kNone, kDeleted, kTruncated, kGrown, kSameSizeOtherBody, kOtherModel, kFifo };
enum class Unusable { kDirectory, kFifo, kMissing, kShort };

// While the program might be blocked opening a FIFO for reading, opens it for writing once
// `after` has passed without `done`, which lets such an open return; notes whether it had to.
class FifoRescue {
 public:
  FifoRescue(std::string path, std::chrono::milliseconds after)
      : thread_([this, path = std::move(path), after] {
          const auto deadline = std::chrono::steady_clock::now() + after;
          while (!done_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
          if (done_) return;
          // Succeeds only while someone has the FIFO open for reading.
          for (int i = 0; i < 100 && !done_; ++i) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
              rescued_ = true;
              ::close(fd);
              return;
            }
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  ~FifoRescue() {
    done_ = true;
    thread_.join();
  }
  void Done() { done_ = true; }
  bool Rescued() const { return rescued_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

class ImageChangeEndToEnd : public QObject {
  Q_OBJECT

 private:
  fs::path dir_;
  verup::sim::ImageSpec spec_;

  // A fresh image for one case, so that no case sees another's changes.
  std::string FreshImage(const char* name) {
    const fs::path case_dir = dir_ / name;
    fs::create_directories(case_dir);
    const std::string image = (case_dir / verup::sim::DefaultImageName(spec_)).string();
    verup::sim::WriteImage(image, spec_);
    return image;
  }

  static void Apply(Change change, const std::string& image, const verup::sim::ImageSpec& spec) {
    switch (change) {
      case Change::kNone:
        break;
      case Change::kDeleted:
        fs::remove(image);
        break;
      case Change::kTruncated:
        fs::resize_file(image, 24 + spec.body_size / 2);
        break;
      case Change::kGrown: {
        std::ofstream(image, std::ios::binary | std::ios::app) << std::string(100, 'x');
        break;
      }
      case Change::kSameSizeOtherBody: {
        // Another good image of the same model, version and size, written as a new file in its
        // place, as a copy tool or a download does.
        verup::sim::ImageSpec other = spec;
        other.seed = spec.seed + 1;
        verup::sim::WriteImage(image + ".new", other);
        fs::rename(image + ".new", image);
        break;
      }
      case Change::kOtherModel: {
        verup::sim::ImageSpec other = spec;
        other.model_id = "KX999";
        other.seed = spec.seed + 2;
        verup::sim::WriteImage(image, other);  // rewritten in place
        break;
      }
      case Change::kFifo:
        fs::remove(image);
        ::mkfifo(image.c_str(), 0600);
        break;
    }
  }

 private slots:
  void initTestCase() {
    dir_ = fs::temp_directory_path() / ("verup-e2e-image-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    spec_.body_size = 20000;
  }
  void cleanupTestCase() { fs::remove_all(dir_); }

  void imageChangedBeforeTheTransfer_data() {
    QTest::addColumn<Change>("change");
    QTest::newRow("deleted") << Change::kDeleted;
    QTest::newRow("truncated") << Change::kTruncated;
    QTest::newRow("grown") << Change::kGrown;
    QTest::newRow("replaced by another body of the same size") << Change::kSameSizeOtherBody;
    QTest::newRow("rewritten for another model") << Change::kOtherModel;
    QTest::newRow("replaced by a FIFO") << Change::kFifo;
  }

  // The adapter is erased by then and its settings are in the program's memory only: the session
  // ends as a failed transfer does, offering the settings, and the loader got no body at all.
  void imageChangedBeforeTheTransfer() {
    QFETCH(Change, change);
    const std::string image = FreshImage(QTest::currentDataTag());
    const fs::path body_out = fs::path(image).parent_path() / "body.bin";
    const fs::path report = fs::path(image).parent_path() / "report.txt";
    ToolProcess sim(VERUP_SIM_TOOL, {"--body-out", body_out.string(), "--report", report.string()});
    QVERIFY(!verup::e2e::PointCom1At(sim).empty());

    Person person;
    ProgramOnPort run(image);
    QVERIFY(run.started);
    person.on_confirm = [&] { Apply(change, image, spec_); };
    bool enabled_at_box = false;
    bool connected_at_box = true;
    person.on_box = [&](const Person::Box&) {
      enabled_at_box = run.program.Main().isEnabled();
      connected_at_box = run.port->Connected();
    };
    person.end_on_title = QStringLiteral("エラー");
    std::unique_ptr<FifoRescue> rescue;
    if (change == Change::kFifo) rescue = std::make_unique<FifoRescue>(image, 60000ms);
    run.PressJikkou();

    const int ended = verup::e2e::RunLoop(120000ms);
    if (rescue) {
      rescue->Done();
      QVERIFY2(!rescue->Rescued(), "the program blocked opening the FIFO");
    }
    QCOMPARE(ended, 7);
    QCOMPARE(person.boxes.size(), size_t{2});  // the start-up question and the failure
    QCOMPARE(person.boxes[1].title, QStringLiteral("エラー"));
    QCOMPARE(person.boxes[1].text, QStringLiteral("バージョンアップに失敗しました。"));
    QVERIFY(person.boxes[1].keeps_settings);
    QVERIFY(enabled_at_box);
    QVERIFY(!connected_at_box);
    QCOMPARE(run.program.Form().Comm_phase, 0);
    // The erase was over and the loader had asked for the transfer.
    QVERIFY(run.Log().contains(QStringLiteral("COM")));

    QCOMPARE(sim.Finish(SIGTERM), 0);  // the output files are written on exit
    QVERIFY2(verup::e2e::ReadWhole(body_out).empty(), "the loader got body bytes");
  }

  // Nothing changed: the same rig completes, so the cases above fail for their change alone.
  void unchangedImageIsLoaded() {
    const std::string image = FreshImage("unchanged");
    const fs::path body_out = fs::path(image).parent_path() / "body.bin";
    ToolProcess sim(VERUP_SIM_TOOL, {"--exit-after-complete", "--body-out", body_out.string()});
    QVERIFY(!verup::e2e::PointCom1At(sim).empty());
    Person person;
    ProgramOnPort run(image);
    QVERIFY(run.started);
    run.PressJikkou();
    QCOMPARE(verup::e2e::RunLoop(240000ms), 0);  // the program ends after its final box
    QCOMPARE(person.boxes.back().title, QStringLiteral("完了"));
    QCOMPARE(sim.Finish(0), 0);
    QVERIFY(verup::e2e::ReadWhole(body_out) == verup::sim::MakeImageBody(spec_));
  }

  void unusableImageAtJikkou_data() {
    QTest::addColumn<Unusable>("what");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");  // empty: any text
    const QString app_title = QString::fromUtf8(verup::text::kAppTitle);
    QTest::newRow("directory") << Unusable::kDirectory << app_title << QString();
    QTest::newRow("FIFO") << Unusable::kFifo << app_title << QString();
    QTest::newRow("shorter than its header") << Unusable::kShort << app_title << QString();
    QTest::newRow("missing") << Unusable::kMissing << QStringLiteral("選択確認")
                             << QStringLiteral("指定されたファイルが見つかりません。");
  }

  // No session starts: nothing is sent, the port stays closed and the window stays usable.
  void unusableImageAtJikkou() {
    QFETCH(Unusable, what);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const fs::path case_dir = dir_ / (std::string("unusable-") + QTest::currentDataTag());
    fs::create_directories(case_dir);
    const std::string image = (case_dir / "KX550V201.BIN").string();
    switch (what) {
      case Unusable::kDirectory:
        fs::create_directory(image);
        break;
      case Unusable::kFifo:
        QCOMPARE(::mkfifo(image.c_str(), 0600), 0);
        break;
      case Unusable::kShort:
        std::ofstream(image, std::ios::binary) << verup::sim::MakeImage(spec_).substr(0, 23);
        break;
      case Unusable::kMissing:
        break;
    }
    ToolProcess sim(VERUP_SIM_TOOL, {});
    QVERIFY(!verup::e2e::PointCom1At(sim).empty());
    Person person;
    ProgramOnPort run(image);
    QVERIFY(run.started);
    person.end_on_title = title;
    std::unique_ptr<FifoRescue> rescue;
    if (what == Unusable::kFifo) rescue = std::make_unique<FifoRescue>(image, 20000ms);
    run.PressJikkou();

    const int ended = verup::e2e::RunLoop(60000ms);
    if (rescue) {
      rescue->Done();
      QVERIFY2(!rescue->Rescued(), "the program blocked opening the FIFO");
    }
    QCOMPARE(ended, 7);
    QCOMPARE(person.boxes.size(), size_t{2});
    QCOMPARE(person.boxes[1].title, title);
    if (!text.isEmpty()) QCOMPARE(person.boxes[1].text, text);
    QVERIFY(run.program.Main().isEnabled());
    QVERIFY(!run.port->Connected());
    QCOMPARE(run.program.Form().Comm_phase, 0);
    QVERIFY2(run.Log().isEmpty(), "a command went out");
    sim.Finish(SIGTERM);
  }
};

}  // namespace

QTEST_MAIN(ImageChangeEndToEnd)
#include "image_change_e2e_test.moc"
