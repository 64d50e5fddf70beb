// When the player brings its on-screen keyboard: the reading of the kernel's
// input device list (real blocks of keyboards and of devices that only look
// like one), the preference's values, and the decision that names the input
// method before the application starts.

#include <QSettings>
#include <QTest>

#include "platform/physical_keyboard.h"
#include "services/shell/on_screen_keyboard.h"
#include "services/shell/platform_plugins.h"

namespace {

// Blocks as /proc/bus/input/devices shows them.
const char* const kKeyboard = "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                              "N: Name=\"AT Translated Set 2 keyboard\"\n"
                              "P: Phys=isa0060/serio0/input0\n"
                              "H: Handlers=sysrq kbd leds event2 \n"
                              "B: PROP=0\n"
                              "B: EV=120013\n"
                              "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n"
                              "B: MSC=10\n"
                              "B: LED=7\n";
// Has the kbd handler just as a keyboard does, so a reader that looked at the handlers alone would
// take it for one.
const char* const kPowerButton = "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
                                 "N: Name=\"Power Button\"\n"
                                 "H: Handlers=kbd event0 \n"
                                 "B: PROP=0\n"
                                 "B: EV=3\n"
                                 "B: KEY=10000000000000 0\n";
// Has neither a kbd handler nor a KEY line, so the reader has to manage with a block that lacks
// some of the lines.
const char* const kTouchscreen = "I: Bus=0003 Vendor=0eef Product=0001 Version=0100\n"
                                 "N: Name=\"eGalax Inc. USB TouchController\"\n"
                                 "H: Handlers=mouse0 event3 \n"
                                 "B: EV=1b\n";
// The hardest look-alike: the kbd handler is there and the KEY line is long, so the decision has
// to come from which keys are set, not from how many groups the line has.
const char* const kRemote = "N: Name=\"HDMI CEC remote\"\n"
                            "H: Handlers=kbd event4 \n"
                            "B: EV=100013\n"
                            "B: KEY=1680 0 0 10004 0 0 0 0 0 0 0 0 0 3f0 3ffe0000 ffc\n";

// The separator follows every block, the last one included. As the blocks already end with a line
// break, the default one adds the blank line that parts two devices in the kernel's list.
QByteArray joined(std::initializer_list<const char*> blocks, const char* separator = "\n")
{
    QByteArray text;
    for (const char* block : blocks)
        text += QByteArray(block) + separator;
    return text;
}

} // namespace

// Most tests here hand plain values to one function and compare the answer. The last one goes
// through the stored preference and the process environment instead, so it has to set both up
// itself.
class OnScreenKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test function, so the plugins are registered by the
    // time the last test asks whether the keyboard is installed.
    void initTestCase() { registerPlatformPlugins(); }
    void readsTheInputDeviceList_data();
    void readsTheInputDeviceList();
    void choices_data();
    void choices();
    void decides_data();
    void decides();
    void theDecisionNamesTheInputMethod_data();
    void theDecisionNamesTheInputMethod();
};

void OnScreenKeyboardTest::readsTheInputDeviceList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("keyboard");
    // The keyboard stands in the middle, so the search must neither stop at the first block that
    // fails nor let a later one overrule the match.
    QTest::newRow("a keyboard among others") << joined({kPowerButton, kKeyboard, kTouchscreen}) << true;
    // Put together by hand because joined() would add the blank line at the end. Here the text
    // stops right after the last block, which still has to be judged.
    QTest::newRow("a keyboard last, no blank line after") << QByteArray(kPowerButton) + "\n" + kKeyboard << true;
    // The blank line between devices becomes a lone carriage return and each value ends in one, so
    // neither may upset the reading.
    QTest::newRow("Windows line ends") << joined({kKeyboard}).replace("\n", "\r\n") << true;
    QTest::newRow("power button and touchscreen only") << joined({kPowerButton, kTouchscreen}) << false;
    // Keys and repeat, but no letters: a remote's buttons type nothing.
    QTest::newRow("a remote") << joined({kRemote}) << false;
    // The handler line of one device does not lend itself to the next.
    QTest::newRow("kbd and keys on different devices")
        << joined({kPowerButton, "N: Name=\"x\"\nH: Handlers=mouse1\nB: EV=120013\nB: KEY=fffffffffffffffe\n"})
        << false;
    // The rest of the block matches a keyboard; only the handler's name is wrong. A search for
    // "kbd" anywhere in the line would accept it, so names have to be compared whole.
    QTest::newRow("a handler named like kbd")
        << QByteArray("H: Handlers=kbdx event1\nB: EV=120013\nB: KEY=fffffffffffffffe\n") << false;
    // The 200 digits form one group, where 16 hexadecimal digits already fill a 64-bit word. Such
    // a group does not count as a keyboard, although the handler and EV lines fit.
    QTest::newRow("an endless bitmask")
        << QByteArray("H: Handlers=kbd\nB: EV=120013\nB: KEY=" + QByteArray(200, 'f') + "\n") << false;
    // The lines are present but hold no digits, which must read as no keys.
    QTest::newRow("no bitmask") << QByteArray("H: Handlers=kbd\nB: EV=\nB: KEY=\n") << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void OnScreenKeyboardTest::readsTheInputDeviceList()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, keyboard);
    // The view only points into the byte array, which stays alive for the whole call, so no copy
    // is made.
    QCOMPARE(PhysicalKeyboard::listsKeyboard(std::string_view(text.constData(), std::size_t(text.size()))), keyboard);
}

void OnScreenKeyboardTest::choices_data()
{
    QTest::addColumn<QString>("text");
    // The choice travels as an int, so the enum need not be known to Qt's meta-type system to
    // serve as a column.
    QTest::addColumn<int>("choice");
    const int on = int(OnScreenKeyboard::Choice::On);
    const int off = int(OnScreenKeyboard::Choice::Off);
    const int automatic = int(OnScreenKeyboard::Choice::Auto);
    // The " ON " entry shows that blanks and letter case do not matter.
    for (const char* text : {"on", " ON ", "true", "yes", "1"})
        QTest::newRow(text) << QString::fromLatin1(text) << on;
    for (const char* text : {"off", "Off", "false", "no", "0"})
        QTest::newRow(text) << QString::fromLatin1(text) << off;
    // A word that is not understood, such as "maybe", falls back to automatic like an empty
    // preference; it counts neither as on nor as off.
    for (const char* text : {"", "auto", "maybe"})
        QTest::newRow(*text ? text : "empty") << QString::fromLatin1(text) << automatic;
}

void OnScreenKeyboardTest::choices()
{
    QFETCH(QString, text);
    QFETCH(int, choice);
    QCOMPARE(int(OnScreenKeyboard::choiceFrom(text)), choice);
}

void OnScreenKeyboardTest::decides_data()
{
    using Choice = OnScreenKeyboard::Choice;
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("physical");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("wanted");
    // Only automatic looks at the physical keyboard, and it wants the opposite: no keyboard gives
    // true, a keyboard gives false. On and Off below hold against what is plugged in.
    QTest::newRow("auto, no keyboard") << int(Choice::Auto) << false << true << true;
    QTest::newRow("auto, a keyboard") << int(Choice::Auto) << true << true << false;
    QTest::newRow("on, a keyboard") << int(Choice::On) << true << true << true;
    QTest::newRow("off, no keyboard") << int(Choice::Off) << false << true << false;
    // Installation comes before the preference: even an explicit On gives false when there is
    // nothing to show.
    QTest::newRow("on, not installed") << int(Choice::On) << false << false << false;
}

void OnScreenKeyboardTest::decides()
{
    QFETCH(int, choice);
    QFETCH(bool, physical);
    QFETCH(bool, installed);
    QFETCH(bool, wanted);
    QCOMPARE(OnScreenKeyboard::wanted(OnScreenKeyboard::Choice(choice), physical, installed), wanted);
}

void OnScreenKeyboardTest::theDecisionNamesTheInputMethod_data()
{
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("on") << "on" << QByteArray() << QByteArray("qtvirtualkeyboard");
    QTest::newRow("off") << "off" << QByteArray() << QByteArray();
    // An input method already named by the environment is kept, even with the preference on.
    QTest::newRow("the environment's own") << "on" << QByteArray("ibus") << QByteArray("ibus");
}

void OnScreenKeyboardTest::theDecisionNamesTheInputMethod()
{
    QFETCH(QString, preference);
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, named);
    // A missing module fails the test with a reason; otherwise the "on" row would fail further
    // down on an empty name.
    QVERIFY2(OnScreenKeyboard::installed(), "Qt Virtual Keyboard is not installed (scripts/packages.txt)");
    // prepare() takes no arguments, so the row reaches it by way of the default settings store and
    // QT_IM_MODULE.
    QSettings().setValue(OnScreenKeyboard::settingsKey, preference);
    // An empty column means the variable is not set at all, whereas qputenv with an empty value
    // would leave it set but empty.
    if (environment.isEmpty())
        qunsetenv("QT_IM_MODULE");
    else
        qputenv("QT_IM_MODULE", environment);
    OnScreenKeyboard::prepare();
    QCOMPARE(qgetenv("QT_IM_MODULE"), named);
    // active() follows the name that ended up in the variable: with "ibus" kept, it is false
    // although the preference says on.
    QCOMPARE(OnScreenKeyboard::active(), named == "qtvirtualkeyboard");
    // The environment outlives the row, so the name is taken out again for whatever runs next in
    // this process.
    qunsetenv("QT_IM_MODULE");
}

// A core application is enough here, since the test checks the name left in the variable and never
// loads an input method or opens a window.
QTEST_GUILESS_MAIN(OnScreenKeyboardTest)
#include "on_screen_keyboard_test.moc"
