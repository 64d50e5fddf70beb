// Which scene graph the player chooses: the user's environment first, then
// the "renderer" preference, then what the machine's OpenGL turns out to be.

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/graphics_probe.h"
#include "services/shell/renderer_choice.h"

using RendererChoice::Renderer;

// Checks the choice at three levels: decide() with a lambda in place of the OpenGL query, the
// recognition of software rasterizers by name, and the real launch of a helper process, played by
// a shell script. None of them asks the machine's own OpenGL, so the results do not depend on its
// graphics hardware.
class RendererChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void theChoice_data();
    void theChoice();
    void softwareRasterizers_data();
    void softwareRasterizers();
    void theHelpersAnswer_data();
    void theHelpersAnswer();
};

void RendererChoiceTest::theChoice_data()
{
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("glRenderer"); // "-" for no OpenGL at all
    QTest::addColumn<bool>("software");
    // Whether decide() called the query at all. It is expected only when neither the environment
    // nor a known preference settles the choice.
    QTest::addColumn<bool>("probed");
    QTest::addColumn<QString>("reason");

    const QString gpu = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
    const QString llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    QTest::newRow("auto, a GPU") << "auto" << "" << gpu << false << true << "OpenGL on " + gpu;
    QTest::newRow("auto, llvmpipe") << "auto" << "" << llvmpipe << true << true
                                    << "OpenGL is " + llvmpipe + ", drawn by the processor";
    QTest::newRow("unset, no OpenGL") << "" << "" << "-" << true << true << "no hardware OpenGL found on this machine";
    // The renderer name contradicts the preference on purpose: llvmpipe under auto would give
    // software, so a result of false can only come from the preference. The mixed case shows that
    // letter case is ignored.
    QTest::newRow("preference opengl, not asked") << "OpenGL" << "" << llvmpipe << false << false
                                                  << "the renderer preference";
    // The reverse of the row above: a GPU under auto would give OpenGL. The blanks around the word
    // must not make it an unknown preference.
    QTest::newRow("preference software, not asked") << " software " << "" << gpu << true << false
                                                    << "the renderer preference";
    QTest::newRow("unknown preference is auto") << "vulkan" << "" << gpu << false << true
                                                << "OpenGL on " + gpu + " (unknown renderer preference \"vulkan\" read as auto)";
    QTest::newRow("the environment wins") << "opengl" << "software" << gpu << true << false
                                          << "the environment asks for software";
    // Both the preference and the renderer name point to software here, and the environment still
    // overrides them without a query.
    QTest::newRow("the environment, OpenGL") << "software" << "rhi" << llvmpipe << false << false
                                             << "the environment asks for rhi";
}

void RendererChoiceTest::theChoice()
{
    QFETCH(QString, preference);
    QFETCH(QString, environment);
    QFETCH(QString, glRenderer);
    QFETCH(bool, software);
    QFETCH(bool, probed);
    QFETCH(QString, reason);
    bool asked = false;
    const RendererChoice::Decision decision =
        RendererChoice::decide(preference, environment, [&]() -> std::optional<QString> {
            // Noted inside the lambda, so the flag stays false if decide() reaches its answer
            // without calling it.
            asked = true;
            return glRenderer == "-" ? std::nullopt : std::optional<QString>(glRenderer);
        });
    QCOMPARE(decision.renderer == Renderer::Software, software);
    QCOMPARE(asked, probed);
    QCOMPARE(decision.reason, reason);
    QCOMPARE(decision.fromEnvironment, !environment.isEmpty());
}

void RendererChoiceTest::softwareRasterizers_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
    QTest::newRow("softpipe") << "softpipe" << true;
    // The telling word stands at the end, so looking only at the start of the name would miss it.
    // The Intel row below also starts with "Mesa" and is no software rasterizer.
    QTest::newRow("swrast") << "Mesa X11 swrast" << true;
    QTest::newRow("Windows") << "GDI Generic" << true;
    QTest::newRow("Apple") << "Apple Software Renderer" << true;
    QTest::newRow("Direct3D's WARP") << "Microsoft Basic Render Driver (Software Rasterizer)" << true;
    QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
    QTest::newRow("Raspberry Pi") << "V3D 4.2" << false;
    // A virtual GPU that passes the drawing on to the host, so it does not count as software
    // although no physical card is named.
    QTest::newRow("virgl") << "virgl (Mesa)" << false;
}

void RendererChoiceTest::softwareRasterizers()
{
    QFETCH(QString, renderer);
    QFETCH(bool, software);
    QCOMPARE(GraphicsProbe::isSoftwareRasterizer(renderer), software);
}

// What the player makes of the helper process that asks OpenGL: its first
// line, and nothing when it fails, says nothing or hangs (killed after the
// time allowed). A shell script stands in for the helper.
void RendererChoiceTest::theHelpersAnswer_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("answer"); // "-" for none
    QTest::newRow("a renderer") << QByteArray("echo 'llvmpipe (LLVM 15.0.6, 256 bits)'") << "llvmpipe (LLVM 15.0.6, 256 bits)";
    // The doubled backslashes leave \n for the shell's printf, which turns it into a line feed.
    QTest::newRow("the first line only") << QByteArray("printf 'Mesa Intel(R) UHD 620\\nwarning: more\\n'")
                                         << "Mesa Intel(R) UHD 620";
    // The script repeats its first argument, so the answer shows that the helper was started with
    // the probe option in first place.
    QTest::newRow("asked with its option") << QByteArray("echo \"$1\"") << QString::fromLatin1(GraphicsProbe::kProbeOption);
    QTest::newRow("no OpenGL context") << QByteArray("exit 3") << "-";
    // $$ is the shell's own process number. The line was printed before the crash, but output from
    // a helper that did not end normally is dropped.
    QTest::newRow("crashed") << QByteArray("echo llvmpipe; kill -SEGV $$") << "-";
    QTest::newRow("nothing said") << QByteArray("exit 0") << "-";
    // exec puts sleep in the shell's place, so killing the helper ends the sleep itself and leaves
    // no child holding the output open. The line already printed does not count.
    QTest::newRow("a driver that hangs") << QByteArray("echo llvmpipe; exec sleep 30") << "-";
    // Three million "x" without a line feed: the answer is cut to the first 1024 characters.
    QTest::newRow("an endless line") << QByteArray("head -c 3000000 /dev/zero | tr '\\0' x") << QString(1024, 'x');
}

void RendererChoiceTest::theHelpersAnswer()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, answer);
    QTemporaryDir dir;
    const QString helper = dir.filePath("helper.sh");
    QFile file(helper);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script + "\n");
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    // A newly created file is not executable, so without the owner's execute permission the helper
    // could not start and the rows expecting text would fail.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The bound checked at the end, 10 seconds, is well below the 30 the hanging script sleeps, so
    // waiting for it to finish by itself would fail the row.
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> told = GraphicsProbe::openGlRendererInHelper(helper, {}, 1500);
    // "-" stands only for an absent answer. An optional holding an empty string would not match
    // it, so a silent helper must give no value at all.
    QCOMPARE(told.value_or("-"), answer);
    // A hung helper does not hold the player much longer than allowed.
    QVERIFY(clock.elapsed() < 10000);
}

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(RendererChoiceTest)
#include "renderer_choice_test.moc"
