// The log file on a real folder: rotation keeps whole lines, the newest in
// the file itself and at most the set number of files, and a restart goes
// on appending; where the file lies follows XDG_STATE_HOME.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "common/log_file.h"
#include "support/test_util.h"

class LogFileTest : public QObject {
    Q_OBJECT

private slots:
    void rotatesBySizeKeepingWholeLines();
    void aRestartAppends();
    void defaultPath_data();
    void defaultPath();
};

namespace {

// Line `n` is 100 bytes with its line feed.
QString line(int n) { return QStringLiteral("line %1 ").arg(n, 5, 10, QLatin1Char('0')) + QString(88, QLatin1Char('x')); }

} // namespace

void LogFileTest::rotatesBySizeKeepingWholeLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/KRO-E/kro-e-player.log"));
    {
        LogFile file(path, LogFile::Limits{1050, 3, 1024 * 1024});
        QVERIFY(file.isOpen());
        for (int n = 1; n <= 100; ++n)
            file.append(line(n));
        file.flush();
    }
    QVERIFY(QFile::exists(path));
    QVERIFY(QFile::exists(path + ".1"));
    QVERIFY(QFile::exists(path + ".2"));
    QVERIFY(!QFile::exists(path + ".3"));
    QStringList kept;
    for (const QString& name : {path + ".2", path + ".1", path}) {
        const QByteArray bytes = TestUtil::readFile(name);
        QVERIFY(bytes.size() <= 1050);
        QVERIFY(bytes.endsWith('\n'));
        for (const QByteArray& text : bytes.trimmed().split('\n'))
            kept.append(QString::fromUtf8(text));
    }
    // Ten lines a file, the newest thirty, in order.
    QCOMPARE(kept.size(), 30);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(kept[i], line(71 + i));
}

void LogFileTest::aRestartAppends()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kro-e-player.log"));
    for (int run = 0; run < 2; ++run) {
        LogFile file(path, LogFile::Limits{250, 2, 1024 * 1024});
        file.append(line(run * 2 + 1));
        file.append(line(run * 2 + 2));
        file.flush();
    }
    // The second run saw the first run's two lines and rotated before its own.
    QCOMPARE(TestUtil::readFile(path + ".1"), (line(1) + '\n' + line(2) + '\n').toUtf8());
    QCOMPARE(TestUtil::readFile(path), (line(3) + '\n' + line(4) + '\n').toUtf8());
}

void LogFileTest::defaultPath_data()
{
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << "/srv/state" << "/srv/state/KRO-E/kro-e-player.log";
    QTest::newRow("unset") << "" << QDir::homePath() + "/.local/state/KRO-E/kro-e-player.log";
    QTest::newRow("relative, ignored") << "state" << QDir::homePath() + "/.local/state/KRO-E/kro-e-player.log";
}

void LogFileTest::defaultPath()
{
    QFETCH(QString, stateHome);
    QFETCH(QString, expected);
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome.toUtf8());
    const QString got = LogFile::defaultPath();
    qputenv("XDG_STATE_HOME", before);
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(LogFileTest)
#include "log_file_test.moc"
