// The Qt timer behind the session's timers and the hand-over of port events to the event loop.
#include <QThread>
#include <QtTest>
#include <memory>
#include <thread>
#include <vector>

#include "gui/qt_timer.h"
#include "gui/qt_ui_dispatcher.h"

using verup::gui::QtTimer;
using verup::gui::QtUiDispatcher;

class QtTimerDispatcherTest : public QObject {
  Q_OBJECT

 private slots:
  void zeroStops();
  void sameIntervalRestartsTheCount();
  void ticksRepeatUntilStopped();
  void handlerMayClearItselfWhileRunning();
  void workIsQueuedNotRunAtOnce();
  void workFromAnotherThreadRunsInOrderOnTheUiThread();
  void workLeftWhenTheDispatcherGoesIsDropped();
};

void QtTimerDispatcherTest::zeroStops() {
  QtTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&] { ++ticks; });
  // Setting a non-zero interval also starts the timer. No events are processed before the stop
  // below, so no tick can slip in.
  timer.SetInterval(5);
  QVERIFY(timer.Running());
  QCOMPARE(timer.Interval(), 5);
  timer.SetInterval(0);
  QVERIFY(!timer.Running());
  QCOMPARE(timer.Interval(), 0);
  // Six times the 5 ms interval, long enough for a timer still running to show itself.
  QTest::qWait(30);
  QCOMPARE(ticks, 0);
}

void QtTimerDispatcherTest::sameIntervalRestartsTheCount() {
  QtTimer timer;
  timer.SetInterval(60000);
  QTest::qWait(30);
  // After the wait roughly 59970 ms remain. Setting 60000 again must raise that figure; an
  // implementation that skipped equal values would leave it at or below `before`.
  const int before = timer.RemainingTime();
  QVERIFY(before < 60000);
  timer.SetInterval(60000);
  QVERIFY(timer.RemainingTime() > before);
  QCOMPARE(timer.Interval(), 60000);
}

void QtTimerDispatcherTest::ticksRepeatUntilStopped() {
  QtTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&] {
    // Stops from inside the handler at the third tick; the later wait shows that no fourth
    // follows.
    if (++ticks == 3) timer.SetInterval(0);
  });
  timer.SetInterval(1);
  QTRY_COMPARE(ticks, 3);
  QVERIFY(!timer.Running());
  QTest::qWait(20);
  QCOMPARE(ticks, 3);
}

void QtTimerDispatcherTest::handlerMayClearItselfWhileRunning() {
  QtTimer timer;
  auto counter = std::make_shared<int>(0);
  // The counter is held by value and used after the handler has been cleared, so the timer must
  // run a copy; otherwise the increment would read a destroyed capture.
  timer.SetOnTimer([&timer, counter] {
    timer.SetOnTimer({});  // destroys this handler's stored copy while it runs
    ++*counter;
  });
  timer.SetInterval(1);
  QTRY_COMPARE(*counter, 1);
  QTest::qWait(20);
  QCOMPARE(*counter, 1);
}

void QtTimerDispatcherTest::workIsQueuedNotRunAtOnce() {
  QtUiDispatcher dispatcher;
  bool ran = false;
  dispatcher.Post([&] { ran = true; });
  // No events have been processed since Post, so this check does not depend on timing.
  QVERIFY(!ran);
  QTRY_VERIFY(ran);
}

void QtTimerDispatcherTest::workFromAnotherThreadRunsInOrderOnTheUiThread() {
  QtUiDispatcher dispatcher;
  std::vector<int> order;
  bool all_on_ui_thread = true;
  QThread* const ui_thread = QThread::currentThread();
  std::thread watcher([&] {
    for (int i = 0; i < 100; ++i) {
      dispatcher.Post([&, i] {
        all_on_ui_thread = all_on_ui_thread && QThread::currentThread() == ui_thread;
        order.push_back(i);
      });
    }
  });
  // Joining first means all 100 items are posted before the loop runs any. The vector and flag are
  // then touched on one thread and need no lock.
  watcher.join();
  QTRY_COMPARE(order.size(), size_t{100});
  for (int i = 0; i < 100; ++i)
    QCOMPARE(order[static_cast<size_t>(i)], i);
  QVERIFY(all_on_ui_thread);
}

void QtTimerDispatcherTest::workLeftWhenTheDispatcherGoesIsDropped() {
  bool ran = false;
  {
    // The inner scope destroys the dispatcher with work still queued. `ran` lives outside it, so a
    // late run would be seen.
    QtUiDispatcher dispatcher;
    dispatcher.Post([&] { ran = true; });
  }
  QCoreApplication::processEvents();
  QTest::qWait(10);
  QVERIFY(!ran);
}

QTEST_MAIN(QtTimerDispatcherTest)
#include "qt_timer_dispatcher_test.moc"
