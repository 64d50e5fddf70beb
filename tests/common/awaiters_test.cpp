// The one-shot completion every wait is built on, and the runner of tasks
// nobody waits for: when waiters resume, what they see, and the log lines a
// failure leaves.

#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>

#include <QLoggingCategory>

#include "common/awaiters.h"
#include "common/detached_task.h"

Q_LOGGING_CATEGORY(lcAwaitersTest, "kro-e.awaiters-test")

namespace {

using Shot = Awaiters::OneShot<std::string>;

// Waits for the one-shot, then notes what it saw; the waiter keeps the
// one-shot alive, as every caller must.
QCoro::Task<> waitAndNote(std::shared_ptr<Shot> shot, QStringList* notes, QString name)
{
    const std::string result = co_await *shot;
    *notes << name + QLatin1Char(':') + QString::fromStdString(result);
}

QCoro::Task<> failWith(std::shared_ptr<Shot> shot, int kind)
{
    co_await *shot;
    if (kind == 0)
        throw std::runtime_error("boom");
    throw 42;
}

QCoro::Task<> noteEnd(QCoro::Task<> task, bool* ended)
{
    co_await std::move(task);
    *ended = true;
}

// Every message of the test category, as its text.
QStringList* g_lines = nullptr;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_lines && context.category && QByteArray(context.category) == "kro-e.awaiters-test")
        *g_lines << text;
    else if (g_previous)
        g_previous(type, context, text);
}

} // namespace

class AwaitersTest : public QObject {
    Q_OBJECT

private slots:
    void inlineResumesInOrderInsideFinish();
    void finishedIsReadyAndFinishesOnce();
    void aWaiterMayDropTheOneShot();
    void fromEventLoopResumesLater();
    void detachedFailuresAreLogged_data();
    void detachedFailuresAreLogged();
    void detachedRunCanBeAwaited();
};

void AwaitersTest::inlineResumesInOrderInsideFinish()
{
    auto shot = std::make_shared<Shot>();
    QStringList notes;
    auto first = waitAndNote(shot, &notes, "a");
    auto second = waitAndNote(shot, &notes, "b");
    auto third = waitAndNote(shot, &notes, "c");
    QVERIFY(notes.empty());
    QVERIFY(!shot->isDone());
    QVERIFY(shot->finish("done"));
    QCOMPARE(notes, QStringList({"a:done", "b:done", "c:done"}));
}

void AwaitersTest::finishedIsReadyAndFinishesOnce()
{
    auto shot = std::make_shared<Shot>();
    QVERIFY(shot->finish("first"));
    QVERIFY(!shot->finish("second"));
    QCOMPARE(shot->result(), std::string("first"));
    QStringList notes;
    // A finished one-shot does not suspend its waiter.
    auto late = waitAndNote(shot, &notes, "late");
    QCOMPARE(notes, QStringList{"late:first"});
}

void AwaitersTest::aWaiterMayDropTheOneShot()
{
    // The first waiter resumes inside finish() and drops what may be the
    // last reference; finish() touches nothing of the one-shot afterwards
    // (AddressSanitizer would report it).
    auto shot = std::make_shared<Shot>();
    QStringList notes;
    auto waiter = [](std::shared_ptr<Shot>* holder, QStringList* seen) -> QCoro::Task<> {
        const std::string result = co_await **holder;
        *seen << QString::fromStdString(result);
        holder->reset();
    };
    auto task = waiter(&shot, &notes);
    Shot* raw = shot.get();
    raw->finish("gone");
    QCOMPARE(notes, QStringList{"gone"});
    QVERIFY(!shot);
}

void AwaitersTest::fromEventLoopResumesLater()
{
    auto shot = std::make_shared<Shot>(Awaiters::Resume::FromEventLoop);
    QStringList notes;
    auto first = waitAndNote(shot, &notes, "a");
    auto second = waitAndNote(shot, &notes, "b");
    shot->finish("later");
    // Not inside finish(): whoever finishes it is not re-entered.
    QVERIFY(notes.empty());
    QTRY_COMPARE(notes, QStringList({"a:later", "b:later"}));
}

void AwaitersTest::detachedFailuresAreLogged_data()
{
    QTest::addColumn<int>("kind"); // 0: a std::exception, 1: anything else
    QTest::addColumn<bool>("withWhat");
    QTest::addColumn<QString>("line");
    QTest::newRow("error, with what") << 0 << true << "[Test] the press actions failed: boom";
    QTest::newRow("other failure, with what") << 1 << true << "[Test] the press actions failed";
    QTest::newRow("error, without what") << 0 << false << "[Test] boom";
    QTest::newRow("other failure, without what") << 1 << false << "[Test] unknown failure";
}

void AwaitersTest::detachedFailuresAreLogged()
{
    QFETCH(int, kind);
    QFETCH(bool, withWhat);
    QFETCH(QString, line);
    QStringList lines;
    g_lines = &lines;
    g_previous = qInstallMessageHandler(collect);

    auto shot = std::make_shared<Shot>();
    // Dropped at once: the run goes on by itself.
    DetachedTask::run(failWith(shot, kind), {lcAwaitersTest, "[Test]"}, withWhat ? "the press actions" : nullptr);
    QVERIFY(lines.isEmpty());
    shot->finish();

    qInstallMessageHandler(g_previous);
    g_lines = nullptr;
    QCOMPARE(lines, QStringList{line});
}

void AwaitersTest::detachedRunCanBeAwaited()
{
    auto shot = std::make_shared<Shot>();
    bool ended = false;
    auto run = DetachedTask::run(failWith(shot, 0), {lcAwaitersTest, "[Test]"}, "waited for");
    auto waiting = noteEnd(std::move(run), &ended);
    QVERIFY(!ended);
    QLoggingCategory::setFilterRules(QStringLiteral("kro-e.awaiters-test.warning=false"));
    // The failure is logged, not passed on: the awaiting task ends normally.
    shot->finish();
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);
}

QTEST_GUILESS_MAIN(AwaitersTest)
#include "awaiters_test.moc"
