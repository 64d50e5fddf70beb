// The shell as a person starts it: the window comes up and plays the
// project it was given on the running screen, or shows why that project
// could not be opened.

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "app.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "services/shell/i18n.h"
#include "support/test_util.h"

namespace {

QQuickWindow* mainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            return quick;
    }
    return nullptr;
}

// An item of the window by its objectName, found in the item tree (the
// navigation stack's pages are its visual children only).
QQuickItem* namedItem(const char* name)
{
    QQuickWindow* window = mainWindow();
    std::vector<QQuickItem*> pending;
    if (window)
        pending.push_back(window->contentItem());
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (item->objectName() == QLatin1String(name))
            return item;
        const QList<QQuickItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}

// The text of a label the user can see now; empty when it is hidden.
QString visibleText(const char* name)
{
    QQuickItem* label = namedItem(name);
    return label && label->isVisible() ? label->property("text").toString() : QString();
}

} // namespace

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void playsTheLaunchProjectOnTheRunningScreen();
    void showsWhyAProjectFailed();
    void playerProcessOpensTheCommandLineProject();
};

void AppTest::initTestCase()
{
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void AppTest::playsTheLaunchProjectOnTheRunningScreen()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("Lobby.tpxproj");
    TestUtil::writeFile(project, R"({"pages":[{"id":"a"},{"id":"b"},{"id":"c"}]})");
    ZadAPlayerApp app(project);
    QVERIFY(app.start());
    QCOMPARE(mainWindow()->title(), I18n::tr("player.window_title"));
    QTRY_VERIFY(app.screen());
    QCOMPARE(app.state().pageCount(), 3);
    QCOMPARE(app.state().projectName(), QString("Lobby"));
    QVERIFY(!app.state().loading());

    // QML placed the screen on the navigation stack, right above its bottom,
    // and it plays the project: its canvas shows the first page.
    QQuickItem* stack = namedItem("navigation");
    QVERIFY(stack);
    QCOMPARE(stack->property("depth").toInt(), 2);
    QCOMPARE(stack->property("currentItem").value<QQuickItem*>(), app.screen());
    QCOMPARE(app.screen()->project()->path(), project);
    QTRY_VERIFY(app.screen()->state().canvas()
                && app.screen()->state().canvas()->currentPageId == std::optional<std::string>("a"));
    QCOMPARE(app.screen()->size(), mainWindow()->contentItem()->size());
    QVERIFY(!namedItem("launchView")->isVisible());

    // F3 on the running screen reaches the shell.
    QSignalSpy switchRequests(&app.state(), &ZadAPlayerAppState::switchProjectRequested);
    QTest::keyClick(mainWindow(), Qt::Key_F3);
    QCOMPARE(switchRequests.size(), 1);
}

void AppTest::showsWhyAProjectFailed()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("Broken.tpxproj");
    TestUtil::writeFile(project, "[]");
    ZadAPlayerApp app(project);
    QVERIFY(app.start());
    QTRY_VERIFY(!app.state().errorText().isEmpty());
    QVERIFY2(app.state().errorText().contains("JSON object"), qPrintable(app.state().errorText()));
    QTRY_COMPARE(visibleText("errorLine"), app.state().errorText());
    QCOMPARE(app.screen(), nullptr);
    QCOMPARE(namedItem("navigation")->property("depth").toInt(), 1);
}

void AppTest::playerProcessOpensTheCommandLineProject()
{
    // The whole start-up order, in a real process: options are skipped and
    // the first project argument is opened.
    QTemporaryDir dir;
    const QString project = dir.filePath("Hall.tpxproj");
    TestUtil::writeFile(project, R"({"pages":[{"id":"a"},{"id":"b"}]})");
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "kro-e.*=true");
    player.setProcessEnvironment(env);
    player.start(QStringLiteral(KRO_PLAYER_EXE), {"--some-option", dir.filePath("missing.vede"), project});
    QVERIFY(player.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += player.readAllStandardError()).contains("project opened:"), 30000);
    QVERIFY2(err.contains("Hall.tpxproj with 2 pages"), err.constData());
    QVERIFY2(err.contains("video playback ready"), err.constData());
    player.kill();
    player.waitForFinished();
}

QTEST_MAIN(AppTest)
#include "app_test.moc"
