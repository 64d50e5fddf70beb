// The backlight behind link identifier 30001, on a folder laid out like
// /sys/class/backlight: the controller's value goes through the engine to
// the device's brightness file as percent x max_brightness / 100 (150
// counts as 100), the first device by name unless the preference names
// one, and a device whose file cannot be written gives one log line, not one
// per update.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/display_brightness.h"
#include "support/log_capture.h"
#include "support/task_util.h"
#include "support/test_canvas.h"
#include "support/test_util.h"

namespace {

Json update(const std::string& value)
{
    return Json{{"protocol", "vede_api_v1"}, {"updates", Json::array({Json{{"LinkID", "30001"}, {"Value", value}}})}};
}

Json project()
{
    return Json::parse(R"({"pages": [{"id": "main", "name": "Main", "elements": []}]})");
}

// A device folder with its max_brightness and a brightness file.
void makeDevice(const QString& root, const QString& name, int max)
{
    TestUtil::writeFile(root + "/" + name + "/max_brightness", QByteArray::number(max) + "\n");
    TestUtil::writeFile(root + "/" + name + "/brightness", "1\n");
}

QByteArray brightness(const QString& root, const QString& name)
{
    return TestUtil::readFile(root + "/" + name + "/brightness").trimmed();
}

} // namespace

class DisplayBrightnessTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controllerValueSetsTheBacklight_data();
    void controllerValueSetsTheBacklight();
    void thePreferenceChoosesTheDevice();
    void aDeviceThatCannotBeSetIsLoggedOnce();
    void value_data();
    void value();

private:
    void send(const std::string& value);

    std::unique_ptr<QTemporaryDir> _root;
};

void DisplayBrightnessTest::init()
{
    _root = std::make_unique<QTemporaryDir>();
    qputenv(DisplayBrightness::rootVariable, _root->path().toUtf8());
    QSettings().remove(QLatin1String(DisplayBrightness::deviceKey));
    // Two devices; the first by name is the one set.
    makeDevice(_root->path(), "intel_backlight", 937);
    makeDevice(_root->path(), "acpi_video0", 15);
}

void DisplayBrightnessTest::cleanup()
{
    qunsetenv(DisplayBrightness::rootVariable);
    QSettings().remove(QLatin1String(DisplayBrightness::deviceKey));
}

void DisplayBrightnessTest::send(const std::string& value)
{
    TestCanvas canvas(project());
    canvas.showPage("main");
    TaskUtil::await(canvas.runner->applyWsUpdates(update(value)));
}

void DisplayBrightnessTest::controllerValueSetsTheBacklight_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("0") << "0" << QByteArray("0");
    QTest::newRow("55") << "55" << QByteArray("8");     // 15 x 55 / 100 = 8.25
    QTest::newRow("150") << "150" << QByteArray("15");  // counts as 100
}

void DisplayBrightnessTest::controllerValueSetsTheBacklight()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    send(value.toStdString());
    QCOMPARE(brightness(_root->path(), "acpi_video0"), written);
    QCOMPARE(brightness(_root->path(), "intel_backlight"), QByteArray("1"));
}

void DisplayBrightnessTest::thePreferenceChoosesTheDevice()
{
    QSettings().setValue(QLatin1String(DisplayBrightness::deviceKey), "intel_backlight");
    for (const auto& [value, written] : {std::pair{"0", "0"}, std::pair{"55", "515"}, std::pair{"150", "937"}}) {
        send(value);
        QCOMPARE(brightness(_root->path(), "intel_backlight"), QByteArray(written));
    }
    QCOMPARE(brightness(_root->path(), "acpi_video0"), QByteArray("1"));
    // A name only: a path in the preference leads nowhere.
    QSettings().setValue(QLatin1String(DisplayBrightness::deviceKey), "../intel_backlight");
    LogCapture log("[Brightness]");
    send("20");
    QCOMPARE(brightness(_root->path(), "intel_backlight"), QByteArray("937"));
    QVERIFY(log.anyStartsWith("[Brightness] ../intel_backlight is no backlight device name"));
}

void DisplayBrightnessTest::aDeviceThatCannotBeSetIsLoggedOnce()
{
    // A brightness "file" that is a folder cannot be written, not even by root.
    QFile::remove(_root->path() + "/acpi_video0/brightness");
    QVERIFY(QDir().mkpath(_root->path() + "/acpi_video0/brightness"));
    LogCapture log("[Brightness] cannot set acpi_video0");
    send("40");
    // Then logind is asked (when there is a system bus, it answers later).
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().size(), 1, 10000);
    send("60");
    send("80");
    QTest::qWait(300);
    QCOMPARE(log.lines().size(), 1);
}

void DisplayBrightnessTest::value_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("expected");
    QTest::newRow("none") << 0 << 255 << 0;
    QTest::newRow("half") << 50 << 255 << 127;
    QTest::newRow("all") << 100 << 255 << 255;
    QTest::newRow("above") << 150 << 255 << 255;
    QTest::newRow("below") << -5 << 255 << 0;
    QTest::newRow("large max") << 55 << 2000000000 << 1100000000;
}

void DisplayBrightnessTest::value()
{
    QFETCH(int, percent);
    QFETCH(int, max);
    QFETCH(int, expected);
    QCOMPARE(DisplayBrightness::backlightValue(percent, max), expected);
}

QTEST_MAIN(DisplayBrightnessTest)
#include "display_brightness_test.moc"
