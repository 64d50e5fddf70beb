// `kro_e_player --dump-project PATH` as a designer runs it: a real process,
// no display, checked by what it prints and how it exits.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "common/doc_values.h"
#include "support/bundle_util.h"
#include "support/test_util.h"

namespace {

// Starts the player as a child process with `--dump-project` and judges it by exit code, standard
// output (the dumped JSON) and standard error (progress lines or an error message). Most tests
// build a project or bundle in a temporary folder, pass it to `dumpProject` and check the `Run` it
// returns; the read-only folder test drives its own process because it may need another user and
// another copy of the player. The deep-nesting test goes through the same helper with a shell
// prefix that shrinks the stack. The exit code starts at -1, so a run that never finished can't
// pass for success or for an ordinary failure.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the player without any display: a process that tried to open a
// window would abort instead of exiting cleanly.
Run dumpProject(const QString& path, const QStringList& prefix = {})
{
    // If the wait below times out, this object's destructor kills the child, so a hung player
    // doesn't outlive the call.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Overrides an inherited platform such as offscreen, under which a window could open without a
    // display and go unnoticed.
    env.insert("QT_QPA_PLATFORM", "xcb");
    process.setProcessEnvironment(env);
    QStringList arguments = prefix;
    QString program = QStringLiteral(KRO_PLAYER_EXE);
    // With a prefix, its first word becomes the program and the player moves into the arguments:
    // {"sh", "-c", script} runs sh with -c, script, player, --dump-project, path.
    if (!prefix.isEmpty()) {
        arguments << program;
        program = arguments.takeFirst();
    }
    arguments << "--dump-project" << path;
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    // A crash is reported as -1, because exitCode() is only meaningful after a normal exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

// Qt Test runs each `_data` slot before the slot of the same name, then calls that slot once per
// row, with QFETCH reading the row's columns by name.
class DumpProjectTest : public QObject {
    Q_OBJECT

private slots:
    void printsTheSettledDocument();
    void reportsProgressOfABundle();
    void failuresGoToStandardError_data();
    void failuresGoToStandardError();
    void unwritableFolderFailsTheLoad();
    void deepDocumentsDumpOnASmallStack_data();
    void deepDocumentsDumpOnASmallStack();
};

void DumpProjectTest::printsTheSettledDocument()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("Show.tpxproj");
    TestUtil::writeFile(dir.filePath("images/logo.png"), "png");
    // In the raw string the doubled backslash is a JSON escape for one backslash, so the input
    // holds a Windows-style relative path. The element has states 1 and 2 but neither a state 0
    // nor a current state.
    TestUtil::writeFile(project, R"({"zeta":1,"alpha":{"b":2,"a":1},"ratio":2.50,"big":1e3,
        "pages":[{"name":"Main","background_image":"images\\logo.png",
                  "elements":[{"id":"e","states":{"1":{},"2":{}}}]}]})");
    const Run run = dumpProject(project);
    QCOMPARE(run.exitCode, 0);
    // Compares the whole of standard error, so a stray warning fails the test as surely as a wrong
    // progress value.
    QCOMPARE(run.err, QByteArray("progress 0.4\nprogress 0.88\nprogress 0.92\nprogress 1\n"));
    QVERIFY2(run.out.contains("\n  \"alpha\": {\n    \"b\": 2,"), run.out.constData()); // pretty, in order

    const Json document = Json::parse(run.out.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : document.items())
        keys.push_back(item.key());
    // The keys keep the order of the file rather than the alphabet, with the two added path keys
    // last.
    QCOMPARE(keys, (std::vector<std::string>{"zeta", "alpha", "ratio", "big", "pages", "_project_path", "_bundle_path"}));
    QVERIFY(document["ratio"].is_number_float());
    QCOMPARE(document["pages"][0]["background_image"].get<std::string>(), dir.filePath("images/logo.png").toStdString());
    // The input gave no current state, so this "0" was filled in by the load, even though the
    // element has no state of that name.
    QCOMPARE(document["pages"][0]["elements"][0]["current_state"].get<std::string>(), std::string("0"));
    QCOMPARE(document["_bundle_path"].get<std::string>(), project.toStdString());
}

void DumpProjectTest::reportsProgressOfABundle()
{
    QTemporaryDir dir;
    const QString stage = dir.filePath("stage");
    TestUtil::writeFile(stage + "/project.json", BundleUtil::minimalProjectJson());
    TestUtil::writeFile(stage + "/images/a.png", "a");
    // The upper-case extension checks that a bundle is recognised whatever the case of its suffix.
    const QString bundle = dir.filePath("Two.EKRO");
    QVERIFY(BundleUtil::writeWithZipTool(bundle, stage));
    const Run run = dumpProject(bundle);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray("progress 0.02\nprogress 0.05\nprogress 0.12\nprogress 0.15\nprogress 0.475\n"
                                 "progress 0.8\nprogress 0.82\nprogress 0.88\nprogress 0.92\nprogress 1\n"));
    // A bundle's project path is a folder beside it, named after the bundle without its extension:
    // Two.EKRO gives Two_workspace.
    QCOMPARE(QString::fromStdString(Json::parse(run.out.toStdString())["_project_path"].get<std::string>()),
             dir.filePath("Two_workspace"));
}

void DumpProjectTest::failuresGoToStandardError_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // Empty content means the file is never created, which is what makes this row a missing file.
    QTest::newRow("missing file") << "Gone.tpxproj" << QByteArray() << "Project file not found";
    QTest::newRow("broken JSON") << "Bad.tpxproj" << QByteArray("{\"pages\": [") << "not valid JSON";
    QTest::newRow("broken bundle") << "Bad.vede" << QByteArray("PK\x03\x04garbage") << "not a valid ZIP archive";
}

void DumpProjectTest::failuresGoToStandardError()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    if (!content.isEmpty())
        TestUtil::writeFile(path, content);
    const Run run = dumpProject(path);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(expected), qPrintable(err));
    // Only the missing-file row must also name the path in its message.
    if (content.isEmpty())
        QVERIFY2(err.contains(path), qPrintable(err));
}

void DumpProjectTest::unwritableFolderFailsTheLoad()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("readonly");
    QVERIFY(QDir().mkpath(folder));
    const QString bundle = folder + "/Show.vede";
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", BundleUtil::minimalProjectJson()}}));
    QStringList prefix;
    QString player = QStringLiteral(KRO_PLAYER_EXE);
    if (::geteuid() == 0) {
        // Root writes anywhere: run the player as an ordinary user instead,
        // from a copy it can reach.
        const QString copy = dir.filePath("kro_e_player");
        QVERIFY(QFile::copy(player, copy));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(bundle, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        player = copy;
    }
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther));
    QProcess process;
    QStringList arguments = prefix;
    arguments << player << "--dump-project" << bundle;
    const QString program = arguments.takeFirst();
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(process.exitCode(), 1);
    // Nothing can be written beside the bundle, so the working folder goes
    // to the player's cache folder, which this user cannot write either (the
    // test's home belongs to whoever runs the tests).
    QVERIFY2(err.contains("Cannot create the working folder") && err.contains("/.cache/")
                 && err.contains("/Show_workspace") && !err.contains(folder + "/Show_workspace"),
             qPrintable(err));
}

void DumpProjectTest::deepDocumentsDumpOnASmallStack_data()
{
    // Values nested just under the loader's limit of 25,000 levels, where the
    // loader and its passes read them "as text" and copy them, and the dump
    // writes them.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("source"); // where the deep value sits
    QTest::addColumn<QString>("target"); // where the dump shows it
    QTest::addColumn<bool>("asText");    // as its compact text, not as itself
    // Leaves room for the wrapping: the slider row adds seven levels around the value, giving
    // 24,987, still under 25,000.
    const int levels = 24980;
    const QByteArray deep = QByteArray("[").repeated(levels) + "0" + QByteArray("]").repeated(levels);
    QTest::newRow("a top-level value") << "{\"x\":" + deep + "}" << "/x" << "/x" << false;
    // The slider pass copies the limit into the state without one.
    QTest::newRow("a slider limit")
        << R"({"pages":[{"elements":[{"type":"slider","states":{"0":{"slider-up-limit":)" + deep
               + R"(},"1":{}}}]}]})"
        << "/pages/0/elements/0/states/0/slider-up-limit" << "/pages/0/elements/0/states/1/slider-up-limit" << false;
    // The state pass writes the current state back as its text.
    QTest::newRow("a current state")
        << R"({"pages":[{"elements":[{"states":{"0":{}},"attributes":{"Type Feedback":"LinkID"},"current_state":)"
               + deep + "}]}]}"
        << "/pages/0/elements/0/current_state" << "/pages/0/elements/0/current_state" << true;
    QTest::newRow("a type") << R"({"pages":[{"elements":[{"type":)" + deep + R"(,"states":{"0":{}}}]}]})"
                            << "/pages/0/elements/0/type" << "/pages/0/elements/0/type" << false;
}

void DumpProjectTest::deepDocumentsDumpOnASmallStack()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, asText);
    QTemporaryDir dir;
    const QString project = dir.filePath("Deep.tpxproj");
    TestUtil::writeFile(project, document);
    // 1 MB, as Windows gives a program's main thread.
    const Run run = dumpProject(project, {"sh", "-c", "ulimit -s 1024 && exec \"$0\" \"$@\""});
    QVERIFY2(run.exitCode == 0, run.err.right(500).constData());

    // The deep value came through whole, compared by nlohmann's own
    // (recursive) comparison on a thread with room for it.
    QString mismatch;
    const QString failure = TestUtil::runWithStack(256u * 1024 * 1024, [&] {
        const JsonDecode::Limits limits{30000, 1u << 30, "a test"};
        const Json printed = JsonDecode::decode(run.out, limits);
        const Json original = JsonDecode::decode(document, limits);
        const Json& deepValue = original.at(Json::json_pointer(source.toStdString()));
        // dump() without arguments gives compact text, so for the current-state row an array [[0]]
        // is expected back as the string "[[0]]".
        const Json expected = asText ? Json(deepValue.dump()) : deepValue;
        if (printed.at(Json::json_pointer(target.toStdString())) != expected)
            mismatch = "the deep value changed";
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Runs the tests under QCoreApplication, so the test program itself needs no display either.
QTEST_GUILESS_MAIN(DumpProjectTest)
#include "dump_project_test.moc"
