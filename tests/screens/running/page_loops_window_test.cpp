// Lists that start page operations on the real window, with a controller on
// the wire: closing a pop-up whose hide list goes home (and its kin) ends
// with the right page shown instead of a stack overflow, and a controller
// that keeps a page's value latched at 1 does not make the player reload the
// page for ever.

#include <QQuickWindow>
#include <QTest>

#include "common/doc_values.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/test_util.h"

class PageLoopsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void closingAPopUp_data();
    void closingAPopUp();
    void aLatchedPageValueLoadsThePageOnce();
};

#ifndef Q_MOC_RUN
namespace {

const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
const QColor kCyan(0, 255, 255);
const QColor kMagenta(255, 0, 255);

QByteArray action(const QByteArray& property, const QByteArray& value)
{
    return R"({"property": ")" + property + R"(", "value": ")" + value + R"("})";
}

QByteArray box(const QByteArray& id, int left, int top, const QByteArray& colour, const QByteArray& release)
{
    return R"({"id": ")" + id + R"(", "current_state": "0", "states": {"0": {"left": ")" + QByteArray::number(left)
           + R"(", "top": ")" + QByteArray::number(top) + R"(", "width": "100", "height": "50", "background-color": ")"
           + colour + R"("}}, "action0": [)" + release + "]}";
}

// Design 800 x 600, shown at scale 1:
// - page "home" (blue) with "open" at 20,20, which opens the pop-up, and a
//   second button "lighting" at 20,100 for page "lighting" (link id 21);
// - pop-up "pop" (yellow) at 300,200, 300 x 200, with its close button at
//   10,10 inside it;
// - pop-up "pop2" (cyan) at 300,450, 300 x 100;
// - pages "third" (magenta) and "lighting" (cyan, link id 21), whose "home"
//   button at 20,20 goes home.
QByteArray project(int port, const QByteArray& homeHide, const QByteArray& popShow, const QByteArray& popHide,
                   const QByteArray& pop2Hide, const QByteArray& close)
{
    return R"({"global_width": 800, "global_height": 600, "websocket_ip": "127.0.0.1", "websocket_port": )"
           + QByteArray::number(port) + R"(, "pages": [
      {"id": "home", "background_color": "#0000FF", "action0": [)" + homeHide + R"(], "elements": [)"
           + box("open", 20, 20, "#FF0000", action("SHOW", "pop")) + ", "
           + box("lighting", 20, 100, "#FF0000", action("SHOW", "lighting")) + R"(]},
      {"id": "pop", "is_subpage": true, "x": 300, "y": 200, "width": 300, "height": 200, "background_color": "#FFFF00",
       "action1": [)" + popShow + R"(], "action0": [)" + popHide + R"(], "elements": [)"
           + box("close", 10, 10, "#00FF00", close) + R"(]},
      {"id": "pop2", "is_subpage": true, "x": 300, "y": 450, "width": 300, "height": 100, "background_color": "#00FFFF",
       "action0": [)" + pop2Hide + R"(], "elements": []},
      {"id": "third", "background_color": "#FF00FF", "elements": []},
      {"id": "lighting", "link_id": "21", "background_color": "#00FFFF", "elements": [)"
           + box("home", 20, 20, "#FF0000", action("SHOW", "home")) + R"(]}
    ]})";
}

bool near(QColor actual, QColor expected)
{
    return TestUtil::coloursNear(actual, expected, 12);
}

struct Fixture {
    RecordingController controller;
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;

    explicit Fixture(const std::function<QByteArray(int port)>& makeProject)
    {
        window.resize(800, 600);
        screen = new EmulatorScreen(JsonTestUtil::parse(makeProject(controller.port())), QStringLiteral("test"));
        screen->setParentItem(window.contentItem());
        window.show();
    }
    ~Fixture()
    {
        delete screen;
        // The controller link finishes closing on the event loop.
        QTest::qWait(100);
    }

    std::optional<std::string> currentPage() const
    {
        const EmulatorCanvasState* canvas = screen->state().canvas();
        return canvas ? canvas->currentPageId : std::nullopt;
    }
    bool shows(const std::string& page)
    {
        return QTest::qWaitFor([&] { return currentPage() == page; }, 20000)
               && QTest::qWaitFor([&] { return window.width() == 800 && std::abs(screen->canvasScale() - 1) < 1e-9; });
    }
    QColor pixel(int x, int y) { return window.grabWindow().pixelColor(x, y); }
    void click(int x, int y) { QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(x, y)); }

    // How many page-state requests for the page reached the controller.
    int requestsFor(const std::string& page) const
    {
        int count = 0;
        for (const QByteArray& text : controller.texts) {
            const Json message = Json::parse(text.toStdString(), nullptr, false);
            if (message.is_object() && DocValues::textOr(message, "action", "") == "request_page_states"
                && DocValues::textOr(message, "page_id", "") == page)
                ++count;
        }
        return count;
    }
};

} // namespace

void PageLoopsWindowTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void PageLoopsWindowTest::closingAPopUp_data()
{
    QTest::addColumn<QByteArray>("homeHide");
    QTest::addColumn<QByteArray>("popShow");
    QTest::addColumn<QByteArray>("popHide");
    QTest::addColumn<QByteArray>("pop2Hide");
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("loaded");

    const QByteArray hidePop = action("HIDE", "pop");
    QTest::newRow("its hide list goes home") << QByteArray() << QByteArray() << action("SHOW", "home") << QByteArray()
                                             << hidePop << "home" << kBlue << true;
    QTest::newRow("its hide list hides it") << QByteArray() << QByteArray() << hidePop << QByteArray() << hidePop << "home"
                                            << kBlue << false;
    QTest::newRow("two pop-ups that hide each other")
        << QByteArray() << action("SHOW_SUBPAGE", "pop2") << action("HIDE", "pop2") << hidePop << hidePop << "home"
        << kBlue << false;
    QTest::newRow("the page's hide list shows another page, the close button a third")
        << action("SHOW", "lighting") << QByteArray() << action("SHOW", "home") << QByteArray()
        << action("SHOW", "third") << "third" << kMagenta << true;
}

void PageLoopsWindowTest::closingAPopUp()
{
    QFETCH(QByteArray, homeHide);
    QFETCH(QByteArray, popShow);
    QFETCH(QByteArray, popHide);
    QFETCH(QByteArray, pop2Hide);
    QFETCH(QByteArray, close);
    QFETCH(QString, page);
    QFETCH(QColor, colour);
    QFETCH(bool, loaded);

    Fixture f([&](int port) { return project(port, homeHide, popShow, popHide, pop2Hide, close); });
    QVERIFY(f.shows("home"));
    f.click(70, 45);
    QTRY_VERIFY(near(f.pixel(550, 350), kYellow));
    if (!popShow.isEmpty())
        QTRY_VERIFY(near(f.pixel(550, 500), kCyan));
    const int requestsBefore = f.requestsFor(page.toStdString());

    // The close button, inside the pop-up.
    f.click(360, 235);
    QTRY_COMPARE(f.currentPage(), std::optional<std::string>(page.toStdString()));
    QTRY_VERIFY(f.screen->state().canvas()->openSubpages.empty());
    QTRY_VERIFY(near(f.pixel(550, 350), colour));
    QVERIFY(near(f.pixel(550, 500), colour));
    QVERIFY(near(f.pixel(780, 580), colour));
    // A page loaded on the way asked the controller for its states.
    if (loaded)
        QTRY_VERIFY(f.requestsFor(page.toStdString()) > requestsBefore);
}

void PageLoopsWindowTest::aLatchedPageValueLoadsThePageOnce()
{
    // The controller keeps "lighting" (link id 21) at 1 and says so in
    // answer to every page-state request that names it, as controllers with
    // latched page values do.
    Fixture f([](int port) { return project(port, {}, {}, {}, {}, {}); });
    const QByteArray latched = R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "21", "Value": "1"}]})";
    int answered = 0;
    QObject::connect(&f.controller.server, &QWebSocketServer::newConnection, [&] {
        QObject::connect(f.controller.current, &QWebSocket::textMessageReceived, [&](const QString& text) {
            const Json message = Json::parse(text.toStdString(), nullptr, false);
            const Json* ids = DocValues::member(message, "link_ids");
            if (ids && ids->is_array() && std::find(ids->begin(), ids->end(), Json("21")) != ids->end()) {
                ++answered;
                f.controller.send(latched);
            }
        });
    });
    // The request made on connecting names every link id: the answer loads
    // "lighting", the request after that load is answered 1 again.
    QVERIFY(f.shows("lighting"));
    QTRY_VERIFY(f.requestsFor("lighting") >= 1 && answered >= 2);
    QTRY_VERIFY(near(f.pixel(780, 580), kCyan));
    // Time for a reload loop to show itself: it reloaded many times a second.
    QTest::qWait(500);
    QCOMPARE(f.requestsFor("lighting"), 1);

    // Home, and home stays: the latched value does not pull the page back.
    f.click(70, 45);
    QTRY_COMPARE(f.currentPage(), std::optional<std::string>("home"));
    QTRY_VERIFY(near(f.pixel(780, 580), kBlue));
    QTest::qWait(500);
    QCOMPARE(f.currentPage(), std::optional<std::string>("home"));
    QCOMPARE(f.requestsFor("lighting"), 1);
}

#endif // Q_MOC_RUN

QTEST_MAIN(PageLoopsWindowTest)
#include "page_loops_window_test.moc"
