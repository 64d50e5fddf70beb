// The real player on an X server of its own, whose OpenGL is Mesa's
// llvmpipe (drawn by the processor): left to itself it draws with the
// software scene graph, the "renderer" preference makes it use OpenGL all
// the same, and the user's QT_QUICK_BACKEND wins over both. Each way the
// window shows the player's first screen, and only a player that draws with
// OpenGL holds the OpenGL driver (the question is asked in a helper
// process, so the software renderer's player never loads llvmpipe).

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_util.h"
#include "support/x_server.h"

namespace {

constexpr int kWaitMs = 30000;
const QColor kSplash("#1A1D24");

} // namespace

class RendererChoiceWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theWindowDrawsWithTheChosenRenderer_data();
    void theWindowDrawsWithTheChosenRenderer();
    void theHelperTellsTheRenderer();

private:
    XServer _x;
};

void RendererChoiceWindowTest::initTestCase()
{
    QVERIFY2(_x.start(QSize(800, 480)), _x.errors().constData());
}

void RendererChoiceWindowTest::theWindowDrawsWithTheChosenRenderer_data()
{
    QTest::addColumn<QString>("preference"); // the "renderer" preference, empty when unset
    QTest::addColumn<QString>("backend");    // QT_QUICK_BACKEND, empty when unset
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("driverLoaded"); // Mesa's rasteriser mapped in the player
    // Without a graphics device OpenGL is not even asked; with one (and
    // Xvfb), the helper finds llvmpipe.
    QTest::newRow("left to itself") << "" << "" << "[kro-e] renderer: software (" << false;
    QTest::newRow("the preference asks for OpenGL") << "opengl" << ""
                                                    << "[kro-e] renderer: OpenGL (the renderer preference)" << true;
    QTest::newRow("the environment wins") << "opengl" << "software"
                                          << "[kro-e] renderer: software (the environment asks for software)" << false;
}

void RendererChoiceWindowTest::theWindowDrawsWithTheChosenRenderer()
{
    QFETCH(QString, preference);
    QFETCH(QString, backend);
    QFETCH(QString, line);
    QFETCH(bool, driverLoaded);
    QTemporaryDir home;
    if (!preference.isEmpty())
        TestUtil::writeFile(home.filePath("config/KRO-E/kro-e-player.conf"),
                            "[General]\nrenderer=" + preference.toUtf8() + "\n");
    QProcessEnvironment env = _x.clientEnvironment();
    env.remove("QT_QUICK_BACKEND");
    env.remove("QSG_RHI_BACKEND");
    if (!backend.isEmpty())
        env.insert("QT_QUICK_BACKEND", backend);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    QProcess player;
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QStringLiteral(KRO_PLAYER_EXE), {"--fullscreen"});
    QVERIFY(player.waitForStarted());
    QByteArray log;
    const auto stop = qScopeGuard([&] { TestUtil::stopProcess(player); });
    QTRY_VERIFY2_WITH_TIMEOUT((log += player.readAll()).contains(line.toUtf8()), log.constData(), kWaitMs);
    // The splash fills the screen, drawn by that renderer.
    QTRY_VERIFY_WITH_TIMEOUT(TestUtil::coloursNear(_x.screenshot().pixelColor(20, 20), kSplash, 6), kWaitMs);
    QCOMPARE(log.count("[kro-e] renderer: "), 1);
    // Mesa's drivers: the gallium library (or the older *_dri.so) and LLVM.
    static const QRegularExpression driver(QStringLiteral("(_dri\\.so|libgallium|libLLVM)"));
    const QByteArray maps = TestUtil::readFile(QStringLiteral("/proc/%1/maps").arg(player.processId()));
    QVERIFY(!maps.isEmpty());
    QCOMPARE(QString::fromLatin1(maps).contains(driver), driverLoaded);
}

// The player's helper on the test's X server names Mesa's rasteriser; with
// no OpenGL at all it says so by its exit code.
void RendererChoiceWindowTest::theHelperTellsTheRenderer()
{
    QProcess helper;
    helper.setProcessEnvironment(_x.clientEnvironment());
    helper.start(QStringLiteral(KRO_PLAYER_EXE), {"--probe-opengl"});
    QVERIFY(helper.waitForFinished(kWaitMs));
    QCOMPARE(helper.exitCode(), 0);
    QVERIFY2(helper.readAllStandardOutput().startsWith("llvmpipe"), helper.readAllStandardError().constData());

    QProcessEnvironment offscreen = _x.clientEnvironment();
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    offscreen.remove("DISPLAY");
    helper.setProcessEnvironment(offscreen);
    helper.start(QStringLiteral(KRO_PLAYER_EXE), {"--probe-opengl"});
    QVERIFY(helper.waitForFinished(kWaitMs));
    QCOMPARE(helper.exitCode(), 3);
    QCOMPARE(helper.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(RendererChoiceWindowTest)
#include "renderer_choice_window_test.moc"
