// The confirmation after the kiosk hold, in a real window: its texts come
// from the translation table, Cancel comes before Leave, Cancel keeps kiosk
// mode, Leave ends it, and a tap outside or Escape closes it without an
// answer.

#include <memory>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "services/shell/i18n.h"
#include "services/shell/kiosk_mode.h"

// Drives the exit dialog through four data rows, one for each way of closing it. answers() loads a
// small QML window for its row, opens the dialog, checks texts and button order, sends one click
// or key, then compares the kiosk state and the recorded answer. The translation table and
// KioskMode::instance() outlive a row: initTestCase() fills the table before the first, and
// cleanup() resets the mode after each, even one that failed halfway.
class KioskExitDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void answers_data();
    void answers();
};

#ifndef Q_MOC_RUN
namespace {

// Depth-first walk of the visual tree; the first match wins, and null means no item has that name.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Scene coordinates, because QTest::mouseClick() takes positions relative to the window.
QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace
#endif

void KioskExitDialogTest::initTestCase()
{
    // The locale is en_US but the table only has "en", so the texts compared in answers() also
    // need the region to fall back to its language.
    I18n::initFrom(R"({"en": {"kiosk.exit.title": "Leave kiosk mode?",
                              "kiosk.exit.body": "The player stops filling the screen.",
                              "kiosk.exit.confirm": "Leave", "btn.cancel": "Cancel"}})",
                   QStringLiteral("en_US"));
}

void KioskExitDialogTest::cleanup()
{
    KioskMode::instance().setActive(false);
}

void KioskExitDialogTest::answers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("kioskAfter");
    // Three values, so that closing without an answer stays distinct from answering false.
    QTest::addColumn<int>("answer"); // -1: none, 0: false, 1: true
    QTest::newRow("cancel") << "cancel" << true << 0;
    QTest::newRow("confirm") << "confirm" << false << 1;
    QTest::newRow("tap outside") << "outside" << true << -1;
    QTest::newRow("escape") << "escape" << true << -1;
}

void KioskExitDialogTest::answers()
{
    QFETCH(QString, how);
    QFETCH(bool, kioskAfter);
    QFETCH(int, answer);
    // Kiosk mode must be on before the dialog opens, or the rows expecting it to stay on would
    // prove nothing.
    KioskMode::instance().setActive(true);

    QQmlApplicationEngine engine;
    // Qt 6.4 does not look for modules under qrc:/qt/qml by itself; Main.qml,
    // which lives there, sees the dialog as a file beside it.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import KroE
        ApplicationWindow {
            width: 640; height: 480; visible: true
            property alias dialog: dialog
            KioskExitDialog { id: dialog }
        })");
    // QML that fails to load leaves no root object; this stops the row before constFirst() reads
    // an empty list.
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* dialog = window->property("dialog").value<QObject*>();
    QVERIFY(dialog);
    // The dialog is known here only as a QObject, so the signal is named by string. The spy
    // precedes open() to catch every answer.
    QSignalSpy answered(dialog, SIGNAL(answered(bool)));
    QMetaObject::invokeMethod(dialog, "open");
    // Waits until the dialog is fully open before its items are looked up and clicked.
    QTRY_VERIFY(dialog->property("opened").toBool());

    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Leave kiosk mode?"));
    QCOMPARE(dialog->property("modal").toBool(), true);
    QQuickItem* overlay = window->contentItem();
    QQuickItem* body = findItem(overlay, "kioskExitBody");
    QQuickItem* cancel = findItem(overlay, "kioskExitCancel");
    QQuickItem* confirm = findItem(overlay, "kioskExitConfirm");
    QVERIFY(body && cancel && confirm);
    QCOMPARE(body->property("text").toString(), QStringLiteral("The player stops filling the screen."));
    QCOMPARE(cancel->property("text").toString(), QStringLiteral("Cancel"));
    QCOMPARE(confirm->property("text").toString(), QStringLiteral("Leave"));
    // Left edges are compared in the scene, which holds even if the buttons have different
    // parents.
    QVERIFY(cancel->mapToScene({0, 0}).x() < confirm->mapToScene({0, 0}).x());

    if (how == "cancel")
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(cancel));
    else if (how == "confirm")
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(confirm));
    else if (how == "outside")
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
    else
        QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(KioskMode::instance().isActive(), kioskAfter);
    // The confirm row, with answer 1, needs exactly one signal carrying true; a second signal
    // fails it too.
    if (answer < 0) {
        QCOMPARE(answered.size(), 0);
    } else {
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.at(0).at(0).toBool(), answer == 1);
    }
}

QTEST_MAIN(KioskExitDialogTest)
#include "kiosk_exit_dialog_test.moc"
