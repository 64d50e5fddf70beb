// The project server's list messages read as pure text: how objects are cut
// out of a stream, and what a list message gives.

#include <QRandomGenerator>
#include <QTest>

#include "common/json.h"
#include "services/servers/project_server_protocol.h"

using ProjectServerProtocol::parseJsonObjects;
using ProjectServerProtocol::projectsFromMessage;

// Checks the two steps from received text to project list, without a socket. parseJsonObjects()
// cuts complete objects out of a stream and returns the begun rest as its tail;
// projectsFromMessage() turns one message into a list, into nothing when it is an object of
// another kind, or into an exception when it is no object at all. Fixed rows pin down the edge
// cases, and a generator with a fixed seed tries the cutting on thousands of streams.
class ProjectServerProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void objectsAreCutOut_data();
    void objectsAreCutOut();
    void generatedStreamsGiveBackTheirObjects();
    void listMessages_data();
    void listMessages();
    void notAnObjectIsAnError_data();
    void notAnObjectIsAnError();
};

void ProjectServerProtocolTest::objectsAreCutOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<QString>("tail");
    QTest::newRow("nothing") << "" << QStringList{} << "";
    QTest::newRow("text only") << "hello ]" << QStringList{} << "";
    QTest::newRow("two joined") << R"({"a":1}{"b":2})" << QStringList{R"({"a":1})", R"({"b":2})"} << "";
    QTest::newRow("garbage around") << R"(xx{"a":1} ,; {"b":{"c":2}}zz)"
                                    << QStringList{R"({"a":1})", R"({"b":{"c":2}})"} << "";
    // Braces inside a string do not count, so the object ends after "a}b{c". The lone brace after
    // it begins a new object and becomes the tail.
    QTest::newRow("braces in a string") << R"({"project":"a}b{c"}{)" << QStringList{R"({"project":"a}b{c"})"} << "{";
    QTest::newRow("escaped quote") << R"({"p":"say \"}\" now"} )" << QStringList{R"({"p":"say \"}\" now"})"} << "";
    // The two backslashes are one escaped backslash, so the quote after them closes the string and
    // the brace ends the object. Taking that quote as escaped would swallow the second object.
    QTest::newRow("escaped backslash ends the string")
        << R"({"p":"c:\\"}{"q":1})" << QStringList{R"({"p":"c:\\"})", R"({"q":1})"} << "";
    QTest::newRow("unfinished") << R"({"a":1}{"b":{"c")" << QStringList{R"({"a":1})"} << R"({"b":{"c")";
    QTest::newRow("unfinished string") << R"({"a":"}}})" << QStringList{} << R"({"a":"}}})";
    // A closing brace with nothing open is dropped and must not disturb the count for the object
    // that follows.
    QTest::newRow("stray closing braces") << R"(}}{"a":1}})" << QStringList{R"({"a":1})"} << "";
}

void ProjectServerProtocolTest::objectsAreCutOut()
{
    QFETCH(QString, text);
    QFETCH(QStringList, objects);
    QFETCH(QString, tail);
    const ProjectServerProtocol::ObjectSplit split = parseJsonObjects(text);
    QCOMPARE(split.objects, objects);
    QCOMPARE(split.tail, tail);
}

// Random objects (nested, with braces, quotes and backslashes in their
// strings) written one after the other with brace-free garbage between
// them: the split gives back exactly those objects, and a stream cut short
// gives the complete ones and the begun one as its tail.
void ProjectServerProtocolTest::generatedStreamsGiveBackTheirObjects()
{
    // The fixed seed gives the same streams on each run, so a failing round can be repeated.
    QRandomGenerator random(20261216);
    const QString stringAlphabet = QStringLiteral("ab{}[]:, \\\"é\u00a0");
    const QString garbageAlphabet = QStringLiteral("xyz ,;]\n\t0");
    const auto randomString = [&] {
        QString text;
        const int length = random.bounded(8);
        for (int i = 0; i < length; ++i)
            text += stringAlphabet[random.bounded(int(stringAlphabet.size()))];
        return text;
    };
    // A std::function, because the lambda calls itself. Below depth 3 the choice is among number,
    // text and null alone, which ends the nesting.
    std::function<Json(int)> randomValue = [&](int depth) -> Json {
        switch (depth > 3 ? random.bounded(3) : random.bounded(5)) {
        case 0:
            return random.bounded(1000);
        case 1:
            return randomString().toStdString();
        case 2:
            return nullptr;
        case 3: {
            Json list = Json::array();
            for (int i = random.bounded(3); i > 0; --i)
                list.push_back(randomValue(depth + 1));
            return list;
        }
        default: {
            Json map = Json::object();
            for (int i = random.bounded(3); i > 0; --i)
                map[randomString().toStdString()] = randomValue(depth + 1);
            return map;
        }
        }
    };
    for (int round = 0; round < 3000; ++round) {
        QStringList objects;
        QString text;
        // Counting down to and including 0 gives one to four objects, so constLast() below has an
        // element. Garbage goes in front of each object and not after the last, so the text ends
        // with that object.
        for (int i = random.bounded(4); i >= 0; --i) {
            for (int g = random.bounded(4); g > 0; --g)
                text += garbageAlphabet[random.bounded(int(garbageAlphabet.size()))];
            Json object = Json::object();
            for (int m = random.bounded(3); m > 0; --m)
                object[randomString().toStdString()] = randomValue(0);
            // The dumped text is itself the expected result, so the split must return each object
            // character for character, not merely an equal value.
            objects.append(QString::fromStdString(JsonText::dump(object)));
            text += objects.constLast();
        }
        const ProjectServerProtocol::ObjectSplit whole = parseJsonObjects(text);
        QCOMPARE(whole.objects, objects);
        QVERIFY(whole.tail.isEmpty());

        // Cut inside the last object: the others come out whole.
        const qsizetype lastStart = text.size() - objects.constLast().size();
        // The cut keeps at least the opening brace and loses at least the closing one. For the
        // shortest object, {}, bounded(1) is 0 and the tail is a single brace.
        const qsizetype cut = lastStart + 1 + random.bounded(int(objects.constLast().size() - 1));
        const ProjectServerProtocol::ObjectSplit part = parseJsonObjects(QStringView(text).left(cut));
        QCOMPARE(part.objects, objects.mid(0, objects.size() - 1));
        QCOMPARE(part.tail, text.mid(lastStart, cut - lastStart));
    }
}

// isList tells an empty project list from a message that is no list at all; both have an empty
// list column.
void ProjectServerProtocolTest::listMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("isList");
    QTest::addColumn<QList<ServerProjectInfo>>("list");
    using L = QList<ServerProjectInfo>;
    QTest::newRow("a list") << R"({"type":"projects","projects":[{"project":"A.vede","md5":"AB"},{"project":"b.ekro"}]})"
                            << true << L{{"A.vede", "AB"}, {"b.ekro", ""}};
    QTest::newRow("empty list") << R"({"type":"projects","projects":[]})" << true << L{};
    // Entries that are no object, or whose project is missing, empty or null, are left out without
    // spoiling the rest. A null md5 gives an empty one, and the entry stays.
    QTest::newRow("entries skipped")
        << R"({"type":"projects","projects":[1,"x",null,[],{"md5":"1"},{"project":""},{"project":null},{"project":"C.tpxproj","md5":null}]})"
        << true << L{{"C.tpxproj", ""}};
    // Values that are no text are taken in their JSON form: 12 becomes "12", and the object under
    // md5 becomes its own dump.
    QTest::newRow("values by their text form")
        << R"({"type":"projects","projects":[{"project":12,"md5":1.5},{"project":true,"md5":{"a":1}}]})" << true
        << L{{"12", "1.5"}, {"true", R"({"a":1})"}};
    QTest::newRow("projects not an array") << R"({"type":"projects","projects":{"project":"A.vede"}})" << false << L{};
    QTest::newRow("projects missing") << R"({"type":"projects"})" << false << L{};
    QTest::newRow("another type") << R"({"type":"hello","projects":[]})" << false << L{};
    QTest::newRow("type in another case") << R"({"type":"Projects","projects":[]})" << false << L{};
    QTest::newRow("no type") << R"({"projects":[]})" << false << L{};
}

void ProjectServerProtocolTest::listMessages()
{
    QFETCH(QString, message);
    QFETCH(bool, isList);
    QFETCH(QList<ServerProjectInfo>, list);
    const std::optional<QList<ServerProjectInfo>> read = projectsFromMessage(message);
    QCOMPARE(read.has_value(), isList);
    if (read) {
        // The sizes are compared first, so the loop cannot index past the end of the list that was
        // read.
        QCOMPARE(read->size(), list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            QCOMPARE(read->at(i).project, list[i].project);
            QCOMPARE(read->at(i).md5, list[i].md5);
        }
    }
}

void ProjectServerProtocolTest::notAnObjectIsAnError_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << "{type:projects}";
    QTest::newRow("a list") << "[1,2]";
    QTest::newRow("a text") << "\"projects\"";
    // A hundred nested arrays are well-formed JSON but still no object.
    QTest::newRow("deep") << QString(100, u'[') + QString(100, u']');
}

// Unlike an object of another type, which listMessages() expects to give an empty optional, these
// messages must throw, so a caller has to handle both.
void ProjectServerProtocolTest::notAnObjectIsAnError()
{
    QFETCH(QString, message);
    QVERIFY_THROWS_EXCEPTION(JsonDecode::Error, projectsFromMessage(message));
}

QTEST_GUILESS_MAIN(ProjectServerProtocolTest)
#include "project_server_protocol_test.moc"
