// The player's own limit of open files: raised from a low soft limit to the
// hard one, left alone when it is there already, and the one log line that
// says which.

#include <QTest>

#include <sys/resource.h>

#include "platform/open_files_limit.h"

class OpenFilesLimitTest : public QObject {
    Q_OBJECT

private slots:
    void describe_data();
    void describe();
    void aLowSoftLimitIsRaisedToTheHardOne();
};

void OpenFilesLimitTest::describe_data()
{
    QTest::addColumn<quint64>("before");
    QTest::addColumn<quint64>("after");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");
    QTest::newRow("raised") << quint64(1024) << quint64(524288) << "" << "[kro-e] open files: 1024 -> 524288";
    QTest::newRow("already there") << quint64(524288) << quint64(524288) << "" << "[kro-e] open files: 524288";
    QTest::newRow("refused") << quint64(1024) << quint64(1024) << "Operation not permitted"
                             << "[kro-e] open files: 1024, not raised: Operation not permitted";
    QTest::newRow("no such limit") << quint64(0) << quint64(0) << "" << "[kro-e] open files: no limit to raise";
}

void OpenFilesLimitTest::describe()
{
    QFETCH(quint64, before);
    QFETCH(quint64, after);
    QFETCH(QString, failure);
    QFETCH(QString, line);
    const OpenFilesLimit::Raise raise{before, after, failure.toStdString()};
    QCOMPARE(QString::fromStdString(OpenFilesLimit::describe(raise)), line);
}

void OpenFilesLimitTest::aLowSoftLimitIsRaisedToTheHardOne()
{
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max <= 256)
        QSKIP("this machine's hard limit leaves nothing to raise to");
    // As a program starts under the usual default.
    rlimit low = limit;
    low.rlim_cur = 256;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);

    const OpenFilesLimit::Raise raise = OpenFilesLimit::raiseToHardLimit();
    QCOMPARE(raise.before, quint64(256));
    QCOMPARE(raise.after, quint64(limit.rlim_max));
    QVERIFY(raise.failure.empty());
    rlimit now{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
    QCOMPARE(now.rlim_cur, limit.rlim_max);

    // A second time there is nothing left to do.
    const OpenFilesLimit::Raise again = OpenFilesLimit::raiseToHardLimit();
    QCOMPARE(again.before, again.after);
    QCOMPARE(QString::fromStdString(OpenFilesLimit::describe(again)),
             QStringLiteral("[kro-e] open files: %1").arg(quint64(limit.rlim_max)));
}

QTEST_GUILESS_MAIN(OpenFilesLimitTest)
#include "open_files_limit_test.moc"
