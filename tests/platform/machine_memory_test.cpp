// The machine's physical memory against what the kernel reports elsewhere:
// the MemTotal line of /proc/meminfo.

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "platform/machine_memory.h"

class MachineMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void matchesTheKernelsTotal();
};

void MachineMemoryTest::matchesTheKernelsTotal()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    QVERIFY(meminfo.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch total =
        QRegularExpression(QStringLiteral("^MemTotal:\\s+(\\d+) kB$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(meminfo.readAll()));
    QVERIFY(total.hasMatch());
    const double kernelBytes = total.captured(1).toDouble() * 1024;
    const double bytes = double(MachineMemory::physicalBytes());
    // MemTotal leaves out what the kernel reserved for itself at boot (and
    // in a container may be the container's share): never more than the
    // machine has. 256 TiB is more than any panel.
    QVERIFY2(bytes >= kernelBytes && bytes <= 256.0 * 1024 * 1024 * 1024 * 1024,
             qPrintable(QStringLiteral("%1 against MemTotal %2").arg(bytes).arg(kernelBytes)));
}

QTEST_GUILESS_MAIN(MachineMemoryTest)
#include "machine_memory_test.moc"
