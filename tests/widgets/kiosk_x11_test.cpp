// Kiosk mode against a real X server (Xvfb): the close request a window
// manager sends for Alt+F4 or its close button, and real pointer input from
// xdotool on the hold area over a button. The program starts its own X
// server before its application object, so the whole test runs on the xcb
// platform whatever the environment says.

#include <memory>

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "services/shell/kiosk_mode.h"
#include "support/test_util.h"
#include "support/x_server.h"
#include "widgets/kiosk_exit_hold.h"
#include "widgets/kiosk_window.h"

namespace {

// Counts the close requests that reach a window, before anything refuses
// them.
class CloseCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            ++count;
        return false;
    }
};

void sendCloseRequest(QWindow* window)
{
    const auto result = TestUtil::run(QStringLiteral("python3"),
                                      {QStringLiteral(KRO_SOURCE_DIR "/tests/fixtures/x11_close_request.py"),
                                       QString::number(window->winId())},
                                      {}, 20000);
    QVERIFY2(result.exitCode == 0, result.err.constData());
}

void xdotool(const QStringList& arguments)
{
    const auto result = TestUtil::run(QStringLiteral("xdotool"), arguments, {}, 20000);
    QVERIFY2(result.exitCode == 0, result.err.constData());
}

// The window's rectangle as the X server has it (this process's DISPLAY).
QRect xGeometry(QWindow* window)
{
    return XServer::geometryFromXdotool(TestUtil::run(
                                            QStringLiteral("xdotool"),
                                            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                             QString::number(window->winId())},
                                            {}, 20000))
        .value_or(QRect());
}

} // namespace

class KioskX11Test : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { KioskMode::instance().setActive(false); }

    void closeRequestRefusedWhileKiosk()
    {
        KioskMode::instance().setActive(true);
        QQuickWindow window;
        window.resize(320, 200);
        auto* guard = new KioskWindowGuard(&window);
        QVERIFY(guard->engaged());
        // Installed after the guard, so it sees each request first.
        CloseCounter requests;
        window.installEventFilter(&requests);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.visibility(), QWindow::FullScreen);
        QTRY_COMPARE(window.geometry(), window.screen()->geometry());
        QVERIFY(window.flags() & Qt::FramelessWindowHint);

        sendCloseRequest(&window);
        QTRY_COMPARE(requests.count, 1);
        QTest::qWait(100);
        QVERIFY(window.isVisible());

        KioskMode::instance().exit();
        QTRY_COMPARE(window.visibility(), QWindow::Windowed);
        QVERIFY(!(window.flags() & Qt::FramelessWindowHint));
        QTRY_COMPARE(window.size(), QSize(320, 200));
        sendCloseRequest(&window);
        QTRY_COMPARE(requests.count, 2);
        QTRY_VERIFY(!window.isVisible());
    }

    // No window manager here: full screen is the screen's geometry, taken by
    // the window itself, and leaving kiosk mode keeps it.
    void aFullScreenWindowStaysFullScreenAfterKiosk()
    {
        QQuickWindow window;
        window.resize(320, 200);
        KioskWindowGuard::coverScreen(&window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect screen = window.screen()->geometry();
        QTRY_COMPARE(xGeometry(&window), screen);
        auto* guard = new KioskWindowGuard(&window);
        KioskMode::instance().setActive(true);
        QVERIFY(guard->engaged());
        QTRY_COMPARE(xGeometry(&window), screen);
        KioskMode::instance().exit();
        QVERIFY(!(window.flags() & Qt::FramelessWindowHint));
        QTRY_VERIFY(window.isVisible());
        QTRY_COMPARE(xGeometry(&window), screen);
        QCOMPARE(window.visibility(), QWindow::FullScreen);
    }

    void realPointerOnTheHoldArea()
    {
        QQmlEngine engine;
        QQuickWindow window;
        window.resize(400, 300);
        window.setPosition(0, 0);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import KroE
            Item {
                property int clicks: 0
                property alias area: area
                Button {
                    x: 300; y: 200; width: 100; height: 100
                    onClicked: parent.clicks++
                }
                KioskExitHoldLayer { id: area; holdMilliseconds: 400 }
            })",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* item = qobject_cast<QQuickItem*>(root.get());
        item->setSize({400, 300});
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* area = root->property("area").value<KioskExitHoldLayer*>();
        QSignalSpy completed(area, &KioskExitHoldLayer::holdCompleted);
        const QPoint corner = window.mapToGlobal(QPoint(370, 270));
        const QString wid = QString::number(window.winId());
        xdotool({"mousemove", "--sync", QString::number(corner.x()), QString::number(corner.y())});

        // A quick click: the button is clicked, no hold completes.
        xdotool({"click", "1"});
        QTRY_COMPARE(item->property("clicks").toInt(), 1);
        QTest::qWait(600);
        QCOMPARE(completed.size(), 0);

        // Held: the hold completes while the button is down, and the button
        // still gets its click at the release.
        xdotool({"mousedown", "1"});
        QTRY_VERIFY(area->holding());
        QTRY_COMPARE(completed.size(), 1);
        QCOMPARE(item->property("clicks").toInt(), 1);
        xdotool({"mouseup", "1"});
        QTRY_COMPARE(item->property("clicks").toInt(), 2);
    }
};

int main(int argc, char** argv)
{
    XServer x;
    if (!x.start(QSize(1024, 768))) {
        qCritical("Xvfb did not start: %s", x.errors().constData());
        return 1;
    }
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int code = 0;
    {
        QGuiApplication application(argc, argv);
        KioskX11Test test;
        code = QTest::qExec(&test, argc, argv);
    }
    return code;
}

#include "kiosk_x11_test.moc"
