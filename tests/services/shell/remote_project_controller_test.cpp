// The mailbox through which a second start, the network and device sync ask
// the shell to open a project: what waits for a handler, when deliveries
// happen, and that a failing handler stops nothing.

#include <QCoroTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "services/shell/remote_project_controller.h"
#include "services/shell/ui_dispatch.h"

using namespace std::chrono_literals;

namespace {

RemoteProjectController& mailbox()
{
    return RemoteProjectController::instance();
}

// A handler that notes each path it is given.
RemoteProjectController::Handler recorder(QStringList* delivered)
{
    return [delivered](QString path) -> QCoro::Task<> {
        delivered->append(path);
        co_return;
    };
}

// Waits until everything handed to UiDispatch::afterFrame before the call
// has run.
void settle()
{
    bool done = false;
    UiDispatch::afterFrame([&done] { done = true; });
    QTRY_VERIFY(done);
}

} // namespace

class RemoteProjectControllerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void deliveries_data();
    void deliveries();
    void deliveryWaitsForTheNextFrame();
    void handlerFailuresAreSwallowed();
    void handlerRemovedBeforeTheDeliveryKeepsThePath();
    void handlerReplacedWhileItRunsRunsToItsEnd();
};

void RemoteProjectControllerTest::cleanup()
{
    // The mailbox is the process's: each test leaves it empty, without a
    // handler and with no delivery on its way.
    settle();
    QStringList drained;
    mailbox().setHandler(recorder(&drained));
    settle();
    mailbox().setHandler({});
    QVERIFY(mailbox().pending().isEmpty());
}

void RemoteProjectControllerTest::deliveries_data()
{
    QTest::addColumn<bool>("handlerFirst");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("pending"); // before the handler is set
    QTest::addColumn<QStringList>("delivered");

    QTest::newRow("same path twice before a handler")
        << false << QStringList{"/p/a.vede", "/p/a.vede"} << QStringList{"/p/a.vede"} << QStringList{"/p/a.vede"};
    QTest::newRow("two paths before a handler, in arrival order")
        << false << QStringList{"/p/b.vede", "/p/a.vede"} << QStringList{"/p/b.vede", "/p/a.vede"}
        << QStringList{"/p/b.vede", "/p/a.vede"};
    QTest::newRow("a repeated path keeps its first place")
        << false << QStringList{"/p/a.vede", "/p/b.vede", "/p/a.vede"} << QStringList{"/p/a.vede", "/p/b.vede"}
        << QStringList{"/p/a.vede", "/p/b.vede"};
    QTest::newRow("paths differing in letter case are two")
        << false << QStringList{"/p/a.vede", "/p/A.vede"} << QStringList{"/p/a.vede", "/p/A.vede"}
        << QStringList{"/p/a.vede", "/p/A.vede"};
    // With a handler every request goes through; the shell's debounce picks
    // the one to open.
    QTest::newRow("handler set: every request, repeats too")
        << true << QStringList{"/p/a.vede", "/p/a.vede", "/p/b.vede"} << QStringList{}
        << QStringList{"/p/a.vede", "/p/a.vede", "/p/b.vede"};
}

void RemoteProjectControllerTest::deliveries()
{
    QFETCH(bool, handlerFirst);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, pending);
    QFETCH(QStringList, delivered);

    QStringList got;
    if (handlerFirst)
        mailbox().setHandler(recorder(&got));
    for (const QString& path : requests)
        mailbox().requestOpen(path);
    // Nothing happens within the call.
    QVERIFY(got.isEmpty());
    QVERIFY(mailbox().pending().isEmpty());
    settle();
    QCOMPARE(mailbox().pending(), pending);

    if (!handlerFirst) {
        mailbox().setHandler(recorder(&got));
        QVERIFY(mailbox().pending().isEmpty());
        // The pending paths, too, go out only after the next frame.
        QVERIFY(got.isEmpty());
    }
    settle();
    QCOMPARE(got, delivered);
    // Once only.
    QTest::qWait(50);
    QCOMPARE(got, delivered);
}

void RemoteProjectControllerTest::deliveryWaitsForTheNextFrame()
{
    QQuickWindow window;
    window.resize(120, 90);
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(frames.wait(5000));
    QTest::qWait(20);

    // Before and after the handler is set: each delivery comes after a
    // frame that the request itself asked for.
    int framesAtDelivery = -1;
    mailbox().requestOpen("/p/early.vede");
    settle();
    QCOMPARE(mailbox().pending(), QStringList{"/p/early.vede"});
    QStringList got;
    mailbox().setHandler([&](QString path) -> QCoro::Task<> {
        got.append(path);
        framesAtDelivery = frames.size();
        co_return;
    });
    frames.clear();
    settle();
    QCOMPARE(got, QStringList{"/p/early.vede"});
    QVERIFY(framesAtDelivery >= 1);

    frames.clear();
    framesAtDelivery = -1;
    mailbox().requestOpen("/p/late.vede");
    QTRY_COMPARE(got.size(), 2);
    QCOMPARE(got.last(), QString("/p/late.vede"));
    QVERIFY(framesAtDelivery >= 1);
}

void RemoteProjectControllerTest::handlerFailuresAreSwallowed()
{
    // One handler that fails at once for one path, later for another and
    // opens the third: the failures end in the debug output, and the
    // deliveries after them still happen.
    QStringList opened;
    mailbox().setHandler([&opened](QString path) -> QCoro::Task<> {
        if (path.endsWith("now.vede"))
            throw std::runtime_error("refused at once");
        return [](QString later, QStringList* done) -> QCoro::Task<> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(10ms);
            co_await qCoro(timer).waitForTimeout();
            if (later.endsWith("later.vede"))
                throw std::runtime_error("refused later");
            if (later.endsWith("odd.vede"))
                throw 42;
            done->append(later);
        }(path, &opened);
    });
    QTest::ignoreMessage(QtDebugMsg, "[kro-e] remote open of /p/now.vede failed: refused at once");
    QTest::ignoreMessage(QtDebugMsg, "[kro-e] remote open of /p/later.vede failed: refused later");
    QTest::ignoreMessage(QtDebugMsg, "[kro-e] remote open of /p/odd.vede failed");
    for (const char* path : {"/p/now.vede", "/p/later.vede", "/p/odd.vede", "/p/fine.vede"})
        mailbox().requestOpen(path);
    QTRY_COMPARE(opened, QStringList{"/p/fine.vede"});
}

void RemoteProjectControllerTest::handlerRemovedBeforeTheDeliveryKeepsThePath()
{
    // The shell removes its handler when it goes away; a delivery already
    // scheduled for it must not reach it but wait for the next handler.
    QStringList first;
    mailbox().requestOpen("/p/a.vede");
    settle();
    mailbox().setHandler(recorder(&first));
    mailbox().setHandler({});
    mailbox().requestOpen("/p/b.vede");
    settle();
    QVERIFY(first.isEmpty());
    QCOMPARE(mailbox().pending(), (QStringList{"/p/a.vede", "/p/b.vede"}));

    QStringList second;
    mailbox().setHandler(recorder(&second));
    settle();
    QCOMPARE(second, (QStringList{"/p/a.vede", "/p/b.vede"}));
    QVERIFY(first.isEmpty());
}

void RemoteProjectControllerTest::handlerReplacedWhileItRunsRunsToItsEnd()
{
    // The running handler's captures stay alive until it ends, though the
    // mailbox no longer holds it (AddressSanitizer would see them freed).
    auto finished = std::make_shared<QStringList>();
    mailbox().setHandler([state = std::make_shared<QString>("kept"), finished](QString path) -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20ms);
        co_await qCoro(timer).waitForTimeout();
        finished->append(*state + ":" + path);
    });
    mailbox().requestOpen("/p/a.vede");
    settle();
    mailbox().setHandler({});
    QVERIFY(finished->isEmpty());
    QTRY_COMPARE(*finished, QStringList{"kept:/p/a.vede"});
}

QTEST_MAIN(RemoteProjectControllerTest)
#include "remote_project_controller_test.moc"
