// The shell as a person starts it: the window comes up and shows the
// project it was given, or why that project could not be opened.

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "app.h"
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

QString projectLineText()
{
    QQuickWindow* window = mainWindow();
    if (!window)
        return {};
    auto* label = window->findChild<QQuickItem*>("projectLine");
    return label && label->isVisible() ? label->property("text").toString() : QString();
}

} // namespace

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheLaunchProject();
    void showsWhyAProjectFailed();
    void playerProcessOpensTheCommandLineProject();
};

void AppTest::initTestCase()
{
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void AppTest::showsTheLaunchProject()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("Lobby.tpxproj");
    TestUtil::writeFile(project, R"({"pages":[{"id":"a"},{"id":"b"},{"id":"c"}]})");
    ZadAPlayerApp app(project);
    QVERIFY(app.start());
    QTRY_COMPARE(app.state().pageCount(), 3);
    QCOMPARE(app.state().projectName(), QString("Lobby"));
    QTRY_COMPARE(projectLineText(), QString::fromUtf8("Lobby \u2014 3 pages"));
    QVERIFY(!app.state().loading());
    QCOMPARE(mainWindow()->title(), I18n::tr("player.window_title"));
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
    QCOMPARE(projectLineText(), QString());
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
