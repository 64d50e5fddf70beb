// A time limit on a task that cannot be stopped: the result when it comes in
// time, "timeout" when it does not, the task's own failure passed on.

#include <QTest>

#include <stdexcept>

#include <QCoroTimer>

#include "common/time_limit.h"
#include "support/task_util.h"

namespace {

// The coroutine frame holds its own reference to the flag, so a run that outlasts the test's wait
// still writes to live memory. An empty pointer means nobody watches.
QCoro::Task<int> answerAfter(std::chrono::milliseconds wait, int value, std::shared_ptr<bool> finished = {})
{
    QCoro::Task<> pause = QCoro::sleepFor(wait);
    co_await std::move(pause);
    if (finished)
        *finished = true;
    co_return value;
}

// Without a suspension point the task has its result by the time the caller holds it, as QCoro
// tasks start running at once.
QCoro::Task<int> answerNow(int value)
{
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds wait)
{
    QCoro::Task<> pause = QCoro::sleepFor(wait);
    co_await std::move(pause);
    // Thrown after a suspension, so the exception is stored in the task and reaches whoever awaits
    // it, not the caller of this function.
    throw std::runtime_error("the loader's own failure");
}

QCoro::Task<> nothingAfter(std::chrono::milliseconds wait)
{
    QCoro::Task<> pause = QCoro::sleepFor(wait);
    co_await std::move(pause);
}

} // namespace

using namespace std::chrono_literals;

class TimeLimitTest : public QObject {
    Q_OBJECT

private slots:
    void inTimeGivesTheResult();
    void lateGivesTimeoutAndTheTaskRunsOn();
    void theTasksFailurePassesOn();
    void tasksWithoutAResult();
};

void TimeLimitTest::inTimeGivesTheResult()
{
    QCOMPARE(TaskUtil::await(TimeLimit::run(answerAfter(10ms, 7), 5000ms)), 7);
    // Already finished before the first wait.
    QCOMPARE(TaskUtil::await(TimeLimit::run(answerNow(8), 0ms)), 8);
}

void TimeLimitTest::lateGivesTimeoutAndTheTaskRunsOn()
{
    auto finished = std::make_shared<bool>(false);
    QString error;
    try {
        TaskUtil::await(TimeLimit::run(answerAfter(300ms, 7, finished), 20ms));
    } catch (const TimeLimitExceeded& exceeded) {
        error = QString::fromUtf8(exceeded.what());
    }
    QCOMPARE(error, QString("timeout"));
    // Still false at about 20 ms of the task's 300: the limit gave up waiting without blocking
    // until the task ended.
    QVERIFY(!*finished);
    // Not stopped: it ends by itself, its result dropped.
    QTRY_VERIFY(*finished);
}

void TimeLimitTest::theTasksFailurePassesOn()
{
    QString error;
    try {
        TaskUtil::await(TimeLimit::run(failAfter(10ms), 5000ms));
    } catch (const TimeLimitExceeded&) {
        // A limit that fires by mistake leaves a text of its own here, so it cannot pass for the
        // task's failure.
        error = "timeout";
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    QCOMPARE(error, QString("the loader's own failure"));
}

void TimeLimitTest::tasksWithoutAResult()
{
    TaskUtil::await(TimeLimit::run(nothingAfter(10ms), 5000ms));
    bool timedOut = false;
    try {
        TaskUtil::await(TimeLimit::run(nothingAfter(300ms), 20ms));
    } catch (const TimeLimitExceeded&) {
        timedOut = true;
    }
    QVERIFY(timedOut);
    // Outlasts the 300 ms task, whose timer needs a running event loop to finish.
    QTest::qWait(400);
}

QTEST_GUILESS_MAIN(TimeLimitTest)
#include "time_limit_test.moc"
