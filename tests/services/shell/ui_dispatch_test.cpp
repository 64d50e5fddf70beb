// Deferral of work to the event loop and to drawn frames, with real Qt Quick
// windows on the offscreen platform.

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "services/shell/ui_dispatch.h"

namespace {

// A shown Qt Quick window that has drawn its first frame and is idle, so any
// further frame is one that somebody asked for.
std::unique_ptr<QQuickWindow> idleWindow()
{
    auto window = std::make_unique<QQuickWindow>();
    window->resize(160, 120);
    QSignalSpy firstFrame(window.get(), &QQuickWindow::frameSwapped);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !firstFrame.wait(5000))
        qFatal("the test window never drew a frame");
    QTest::qWait(20);
    return window;
}

} // namespace

class UiDispatchTest : public QObject
{
    Q_OBJECT

private slots:
    void onMainRunsAfterCurrentWorkBeforeTimers();
    void onMainSurvivesAThrowingAction();

    void withoutADrawingWindowActionsRunOnTheNextTurn_data();
    void withoutADrawingWindowActionsRunOnTheNextTurn();
    void afterFrameRunsRightAfterARequestedFrame();
    void forDialogRunsAfterTwoFrames();
    void windowGoneWhileWaiting_data();
    void windowGoneWhileWaiting();
    void aFrameTakenBeforeAnActionDoesNotCountForIt();
};

void UiDispatchTest::onMainRunsAfterCurrentWorkBeforeTimers()
{
    QStringList log;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&] { log << "timer"; });

    // The "current work" is itself an event-loop call, as a socket or timer
    // callback would be; the timers are due before the micro-tasks are queued.
    QMetaObject::invokeMethod(this, [&] {
        timer.start(0);
        QTimer::singleShot(0, this, [&] { log << "single shot"; });
        UiDispatch::onMain([&] {
            log << "task 1";
            UiDispatch::onMain([&] { log << "queued by task 1"; });
        });
        UiDispatch::onMain([&] { log << "task 2"; });
        log << "work done";
    }, Qt::QueuedConnection);

    QTRY_COMPARE(log.size(), 6);
    QCOMPARE(log.mid(0, 4), (QStringList{"work done", "task 1", "task 2", "queued by task 1"}));
    QVERIFY(log.contains("timer"));
    QVERIFY(log.contains("single shot"));
}

void UiDispatchTest::onMainSurvivesAThrowingAction()
{
    QStringList log;
    QTest::ignoreMessage(QtWarningMsg, "[kro-e] deferred UI action failed: boom");
    UiDispatch::onMain([] { throw std::runtime_error("boom"); });
    UiDispatch::onMain([&] { log << "next"; });
    QTRY_COMPARE(log, QStringList{"next"});
}

void UiDispatchTest::withoutADrawingWindowActionsRunOnTheNextTurn_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("forDialog");

    for (const bool forDialog : {false, true}) {
        const char* method = forDialog ? "forDialog, " : "afterFrame, ";
        QTest::addRow("%sno window", method) << "none" << forDialog;
        QTest::addRow("%shidden Qt Quick window", method) << "hidden" << forDialog;
        QTest::addRow("%sshown plain window", method) << "plain" << forDialog;
    }
}

void UiDispatchTest::withoutADrawingWindowActionsRunOnTheNextTurn()
{
    QFETCH(QString, window);
    QFETCH(bool, forDialog);

    QQuickWindow hidden;
    QWindow plain;
    if (window == "plain") {
        plain.resize(80, 60);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
    }

    int runs = 0;
    const auto action = [&] { ++runs; };
    forDialog ? UiDispatch::forDialog(action) : UiDispatch::afterFrame(action);
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QTest::qWait(50);
    QCOMPARE(runs, 1);
}

void UiDispatchTest::afterFrameRunsRightAfterARequestedFrame()
{
    const auto window = idleWindow();
    int swaps = 0;
    connect(window.get(), &QQuickWindow::frameSwapped, this, [&] { ++swaps; }, Qt::DirectConnection);

    int runs = 0;
    int swapsSeen = -1;
    UiDispatch::afterFrame([&] {
        ++runs;
        swapsSeen = swaps;
    });
    QCOMPARE(runs, 0);
    // The window was idle: the frame that comes is the one afterFrame asked
    // for, and the action follows it before any other.
    QTRY_COMPARE(runs, 1);
    QCOMPARE(swapsSeen, 1);

    window->update();
    QTRY_VERIFY(swaps >= 2);
    QCOMPARE(runs, 1);
    // Nothing is left behind per call.
    const auto children = QCoreApplication::instance()->children().size();
    UiDispatch::afterFrame([&] { ++runs; });
    QTRY_COMPARE(runs, 2);
    QCOMPARE(QCoreApplication::instance()->children().size(), children);
}

void UiDispatchTest::forDialogRunsAfterTwoFrames()
{
    const auto window = idleWindow();
    int swaps = 0;
    connect(window.get(), &QQuickWindow::frameSwapped, this, [&] { ++swaps; }, Qt::DirectConnection);

    int runs = 0;
    int swapsSeen = -1;
    UiDispatch::forDialog([&] {
        ++runs;
        swapsSeen = swaps;
    });
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QCOMPARE(swapsSeen, 2);
}

void UiDispatchTest::windowGoneWhileWaiting_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<bool>("forDialog");

    QTest::newRow("afterFrame, window destroyed") << true << false;
    QTest::newRow("afterFrame, window hidden") << false << false;
    QTest::newRow("forDialog, window destroyed") << true << true;
    QTest::newRow("forDialog, window hidden") << false << true;
}

void UiDispatchTest::windowGoneWhileWaiting()
{
    QFETCH(bool, destroy);
    QFETCH(bool, forDialog);

    auto window = idleWindow();
    int runs = 0;
    const auto action = [&] { ++runs; };
    forDialog ? UiDispatch::forDialog(action) : UiDispatch::afterFrame(action);
    if (forDialog) {
        // Let the micro-task start waiting for the window's frame.
        QCoreApplication::sendPostedEvents();
    }
    if (destroy)
        window.reset();
    else
        window->hide();

    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QTest::qWait(50);
    QCOMPARE(runs, 1);
}

void UiDispatchTest::aFrameTakenBeforeAnActionDoesNotCountForIt()
{
    // An action added once a frame has been drawn, but before the queue has
    // heard of that frame (its notice is still on the way, as with every
    // frame of a threaded render loop), waits for the next frame: the one
    // drawn had been taken from the items before the action was added.
    const auto window = idleWindow();
    FrameQueue queue(FrameQueue::WithoutFrames::Wait);
    queue.setWindow(window.get());
    int swaps = 0;
    int swapsAtAdd = -1;
    int swapsAtRun = -1;
    connect(window.get(), &QQuickWindow::frameSwapped, this, [&] {
        ++swaps;
        if (swapsAtAdd < 0) {
            swapsAtAdd = swaps;
            queue.add([&] { swapsAtRun = swaps; });
        }
    }, Qt::DirectConnection);
    window->update();
    QTRY_VERIFY(swapsAtRun >= 0);
    QCOMPARE(swapsAtAdd, 1);
    QCOMPARE(swapsAtRun, 2);
    QVERIFY(queue.isEmpty());
}

QTEST_MAIN(UiDispatchTest)
#include "ui_dispatch_test.moc"
