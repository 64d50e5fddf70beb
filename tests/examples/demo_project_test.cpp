// The demo bundle that the build packs from examples/: it must open like any
// designer's bundle, and its document must keep the rules the player relies
// on, so that a broken reference shows up here instead of as a button that
// silently does nothing on the panel.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "common/doc_values.h"
#include "services/project/project_loader.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

using DocValues::asText;
using DocValues::member;
using DocValues::trimmed;

// The document's texts are std::string while Qt's messages and comparisons want QString; the bytes
// are taken as UTF-8.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Reads a text with "" as the fallback, so callers can compare the result directly and treat a
// missing key like an empty one. A check that needs the key itself to be present has to use
// contains() or member().
std::string textOf(const Json& map, std::string_view key)
{
    return DocValues::textOr(map, key, "");
}

// The page a reference names: the first page whose id or name equals the
// trimmed reference.
const Json* findPage(const Json& project, const std::string& reference)
{
    const std::string wanted = trimmed(reference);
    const Json* pages = member(project, "pages");
    // An empty reference must be refused before the loop: a page without an id or a name reads as
    // "" there and would match it.
    if (wanted.empty() || !pages || !pages->is_array())
        return nullptr;
    for (const Json& page : *pages) {
        // Page order decides, not the kind of match: for the reference "2", a first page named "2"
        // wins over a second page whose id is "2". Only the reference is trimmed, the page's own
        // id and name are compared as written. The returned pointer points into the project and
        // lasts only as long as that document is left unchanged.
        if (textOf(page, "id") == wanted || textOf(page, "name") == wanted)
            return &page;
    }
    return nullptr;
}

bool isSubpage(const Json& page)
{
    // Either sign is enough: the flag, or a name with this exact, case-sensitive prefix. "SubPage
    // Menu" counts even without the flag, "Subpage Menu" does not.
    return DocValues::isFlag(member(page, "is_subpage")) || textOf(page, "name").starts_with("SubPage");
}

std::string pageLabel(const Json& page)
{
    // The label is also a key: actionLists() stores it as the owner of a list, and
    // actionRecordsAreWellFormed() files the element ids under it. Both have to go through this
    // function, or targets would be looked up under the wrong page.
    const std::string id = textOf(page, "id");
    return id.empty() ? textOf(page, "name") : id;
}

// Every element of a list, nested children included, parents first.
void forEachElement(const Json* elements, const std::function<void(const Json&)>& visit)
{
    // This also ends the recursion: an element without children hands a null pointer to the next
    // call.
    if (!elements || !elements->is_array())
        return;
    for (const Json& element : *elements) {
        if (!element.is_object())
            continue;
        visit(element);
        forEachElement(member(element, "children"), visit);
    }
}

// One action list of the document and the page whose elements its targets name.
struct ActionList {
    // Points into the document given to actionLists(), so that document must outlive the list and
    // stay unmodified.
    const Json* list;
    std::string owner; // page label, empty for the project's own lists
    // Where the list was found, for failure messages only, for example "page home element 7
    // action1".
    std::string where;
};

std::vector<ActionList> actionLists(const Json& project)
{
    std::vector<ActionList> lists;
    // Lists that are absent or not arrays are dropped here, so users of the result can iterate
    // over each list without checking it again.
    auto add = [&](const Json& map, std::string_view key, const std::string& owner, const std::string& where) {
        if (const Json* list = member(map, key); list && list->is_array())
            lists.push_back({list, owner, where + " " + std::string(key)});
    };
    // The project's own lists get an empty owner. No element ids are filed under an empty label as
    // long as each page has an id or a name, so a record here that names a target fails the target
    // check.
    add(project, "screensaver_action1", "", "project");
    add(project, "screensaver_action0", "", "project");
    const Json* pages = member(project, "pages");
    if (!pages || !pages->is_array())
        return lists;
    for (const Json& page : *pages) {
        const std::string owner = pageLabel(page);
        add(page, "action1", owner, "page " + owner);
        add(page, "action0", owner, "page " + owner);
        // An element's lists belong to the page, not to the parent element, however deeply the
        // element is nested; a target may therefore name any element of the same page.
        forEachElement(member(page, "elements"), [&](const Json& element) {
            const std::string where = "page " + owner + " element " + textOf(element, "id");
            add(element, "action1", owner, where);
            add(element, "action0", owner, where);
        });
    }
    return lists;
}

// Every record of a list, the children of conditions included.
void forEachRecord(const Json& list, const std::function<void(const Json&, const Json& inList)>& visit)
{
    for (const Json& record : list) {
        // The visitor gets the very array that holds the record, by reference and not as a copy.
        // The check of "else" branches finds the record in it by address, and inside a condition
        // the neighbours that count are those in its children.
        visit(record, list);
        if (const Json* children = member(record, "children"); children && children->is_array())
            forEachRecord(*children, visit);
    }
}

// A picture or font the document points at, with where it was found.
struct Resource {
    std::string where;
    std::string path;
};

bool endsWithPng(const std::string& text)
{
    // Case is ignored, so "LOGO.PNG" is taken as a file name too.
    return QString::fromStdString(text).endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

// Collects in a fixed order: fonts, then page by page the background followed by the elements'
// states. loaderResolvesEveryResource() pairs the result for the packed document with the one for
// the loaded document by index, so the order and the number of entries must not depend on what the
// paths look like.
std::vector<Resource> resources(const Json& project)
{
    std::vector<Resource> found;
    if (const Json* fonts = member(project, "fonts"); fonts && fonts->is_array()) {
        for (const Json& font : *fonts)
            found.push_back({"project fonts", asText(font)});
    }
    const Json* pages = member(project, "pages");
    if (!pages || !pages->is_array())
        return found;
    for (const Json& page : *pages) {
        const std::string owner = "page " + pageLabel(page);
        if (const std::string background = textOf(page, "background_image"); !background.empty())
            found.push_back({owner + " background_image", background});
        forEachElement(member(page, "elements"), [&](const Json& element) {
            const Json* states = member(element, "states");
            // Leaves only the visitor, so an element without states is passed over and the walk
            // goes on with the next one.
            if (!states || !states->is_object())
                return;
            for (const auto& [key, style] : states->items()) {
                const std::string where = owner + " element " + textOf(element, "id") + " state " + key;
                if (const std::string image = textOf(style, "image"); !image.empty())
                    found.push_back({where + " image", image});
                // An icon is a picture only when it names a file; glyph codes never end in ".png".
                if (const std::string icon = trimmed(textOf(style, "icon")); endsWithPng(icon))
                    found.push_back({where + " icon", icon});
            }
        });
    }
    return found;
}

// Turns a path from the document into the form unzip lists: "images\logo.png" becomes
// "images/logo.png". Without this, a reference written with backslashes would never be found among
// the entries.
QString bundleName(const std::string& path)
{
    // Designers on Windows write backslashes; inside the ZIP every separator is "/".
    return qs(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

// Checks the packed demo bundle from the outside in: initTestCase() lists the archive with unzip
// and parses its document once, and the tests then read those results without changing them, so
// they do not depend on each other's order. The middle tests check the document alone: settings,
// page references, elements and action records. The last one sends a copy of the bundle through
// the real loader and compares the outcome with the document parsed here. Many checks run in
// lambdas, where a failed QVERIFY2 leaves only the lambda, so the loops around them ask
// QTest::currentTestFailed() before going on.
class DemoProjectTest : public QObject {
    Q_OBJECT

private:
    QString _bundle = QStringLiteral(KRO_DEMO_BUNDLE);
    // Names as unzip prints them, with "/" between parts; entries for folders end in "/".
    QStringList _entries;
    // The raw bytes are kept beside the parsed form because the comparison with the source tree is
    // byte for byte; parsing would hide differences in layout.
    QByteArray _projectText;
    Json _project;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(_bundle).isFile(),
                 qPrintable(QStringLiteral("%1 is missing: build the demo_bundle target first").arg(_bundle)));
        const auto listing = TestUtil::run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), _bundle});
        QCOMPARE(listing.exitCode, 0);
        // The listing ends with a newline; without SkipEmptyParts the empty last piece would count
        // as an entry and fail the check of the root names.
        _entries = QString::fromUtf8(listing.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // With -p the file's content goes to standard output, so nothing is unpacked to disk.
        const auto extracted =
            TestUtil::run(QStringLiteral("unzip"), {QStringLiteral("-p"), _bundle, QStringLiteral("project.json")});
        QCOMPARE(extracted.exitCode, 0);
        _projectText = extracted.out;
        try {
            _project = Json::parse(_projectText.toStdString());
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
        // The tests use at() on the document, which throws on anything but an object.
        QVERIFY(_project.is_object());
    }

    void bundleHoldsTheProjectAndEveryPicture()
    {
        // Only the document and the four resource folders sit at the root.
        QVERIFY(_entries.contains(QStringLiteral("project.json")));
        const QStringList rootNames = {QStringLiteral("project.json"), QStringLiteral("images"),
                                       QStringLiteral("fonts"), QStringLiteral("resources"), QStringLiteral("icons")};
        // Only the part before the first "/" is compared: both "images/logo.png" and the folder
        // entry "images/" give "images".
        for (const QString& entry : _entries)
            QVERIFY2(rootNames.contains(entry.section(QLatin1Char('/'), 0, 0)), qPrintable(entry));

        // The bundle is packed from the committed document, not a stale copy.
        QVERIFY2(_projectText == TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/examples/demo/project.json")),
                 "the bundle holds an older project.json; rebuild the demo_bundle target");

        QSet<QString> referenced;
        for (const Resource& resource : resources(_project)) {
            // Converted before the absolute-path check on purpose: "\images\a.png" becomes
            // "/images/a.png" and is refused as absolute.
            const QString name = bundleName(resource.path);
            QVERIFY2(!QDir::isAbsolutePath(name), qPrintable(qs(resource.where) + ": " + name));
            QVERIFY2(_entries.contains(name), qPrintable(qs(resource.where) + ": " + name + " is not in the bundle"));
            referenced.insert(name);
        }
        // And the generator draws nothing that the document does not use.
        for (const QString& entry : _entries) {
            // Folder entries and the document itself are left out, as no resource ever refers to
            // them.
            if (!entry.endsWith(QLatin1Char('/')) && entry != QLatin1String("project.json"))
                QVERIFY2(referenced.contains(entry), qPrintable(entry + " is packed but never used"));
        }
    }

    void projectSettingsAreUsable()
    {
        // The type is checked first because get<double>() throws on a string; a size written as
        // "1920" then shows as a plain failure.
        QVERIFY(_project.at("global_width").is_number());
        QVERIFY(_project.at("global_height").is_number());
        QCOMPARE(_project.at("global_width").get<double>(), 1920.0);
        QCOMPARE(_project.at("global_height").get<double>(), 1200.0);
        QCOMPARE(qs(textOf(_project, "websocket_url")), QStringLiteral("ws://127.0.0.1:8765"));

        // The time may be missing or not a number, in which case the result is empty, so it is
        // tested before it is dereferenced.
        const auto seconds = DocValues::readInt(textOf(_project, "screensaver_time"));
        QVERIFY2(seconds && *seconds > 0, "the screensaver must be switched on");
        QVERIFY(!trimmed(textOf(_project, "screensaver_link_id")).empty());

        // Pages are told apart by id and by name, so neither may repeat.
        std::set<std::string> ids;
        std::set<std::string> names;
        for (const Json& page : _project.at("pages")) {
            QVERIFY(page.is_object());
            const std::string id = textOf(page, "id");
            const std::string name = textOf(page, "name");
            QVERIFY2(!id.empty(), qPrintable(qs(name)));
            // insert() reports false in its second member when the id is already in the set, which
            // makes it the duplicate check as well as the bookkeeping.
            QVERIFY2(ids.insert(id).second, qPrintable(qs(id) + " is used twice"));
            QVERIFY2(names.insert(name).second, qPrintable(qs(name) + " is used twice"));
        }
    }

    void pageReferencesNameExistingPages()
    {
        const Json* start = findPage(_project, textOf(_project, "start_page"));
        QVERIFY2(start, "start_page names no page");
        QVERIFY(!isSubpage(*start));

        for (const ActionList& list : actionLists(_project)) {
            forEachRecord(*list.list, [&](const Json& record, const Json&) {
                const std::string property = textOf(record, "property");
                const std::string value = trimmed(textOf(record, "value"));
                // For other properties the value is not a page reference, so looking it up would
                // give false failures.
                if (property != "SHOW" && property != "HIDE" && property != "SHOW_SUBPAGE"
                    && property != "HIDE_SUBPAGE")
                    return;
                // PREVIOUS_PAGE stands for a page only with SHOW; with the other three it is
                // looked up like any name and fails unless a page is called that.
                if (property == "SHOW" && value == "PREVIOUS_PAGE")
                    return;
                const QString where = qs(list.where + ": " + property + " " + value);
                const Json* page = findPage(_project, value);
                QVERIFY2(page, qPrintable(where + " names no page"));
                // SHOW switches pages and the others work on overlays; mixing them up
                // would still run, but not the way the demo means it to.
                QVERIFY2(isSubpage(*page) == (property != "SHOW"), qPrintable(where));
            });
            // A failure inside the visitor returns from the lambda alone. The remaining records of
            // this list are still visited, and this check keeps the test from going on to further
            // lists.
            if (QTest::currentTestFailed())
                return;
        }

        for (const Json& page : _project.at("pages")) {
            forEachElement(member(page, "elements"), [&](const Json& element) {
                const Json* attributes = member(element, "attributes");
                // The attribute's presence is what counts: one that is there but blank goes on to
                // findPage(), which finds nothing for an empty reference, and so fails.
                if (!attributes || !member(*attributes, "SubPage Show"))
                    return;
                QVERIFY2(findPage(_project, textOf(*attributes, "SubPage Show")),
                         qPrintable(qs("page " + pageLabel(page) + " element " + textOf(element, "id"))));
            });
        }
    }

    void elementsAreWellFormed()
    {
        for (const Json& page : _project.at("pages")) {
            // A new set for each page: the same id may occur on two pages, but not twice on one,
            // and nested children share the set with their parents.
            std::set<std::string> ids;
            forEachElement(member(page, "elements"), [&](const Json& element) {
                const std::string id = textOf(element, "id");
                const QString where = qs("page " + pageLabel(page) + " element " + id);
                QVERIFY2(!id.empty(), qPrintable(where + " has no id"));
                QVERIFY2(ids.insert(id).second, qPrintable(where + " is used twice on its page"));

                const Json* states = member(element, "states");
                // State "0" has to exist because each element must also start in it, as the
                // current_state check below demands.
                QVERIFY2(states && states->is_object() && states->contains("0"), qPrintable(where));
                for (const auto& [key, style] : states->items())
                    QVERIFY2(style.is_object(), qPrintable(where + " state " + qs(key)));
                QCOMPARE(qs(textOf(element, "current_state")), QStringLiteral("0"));

                // Controller feedback needs an identifier to listen on.
                const Json attributes = element.value("attributes", Json::object());
                if (textOf(attributes, "Type Feedback") == "LinkID")
                    QVERIFY2(!trimmed(textOf(attributes, "LinkID")).empty(), qPrintable(where));
                // An element without attributes is read as having an empty object, so a slider
                // that lacks them fails here with an empty "Type", while other elements pass.
                if (textOf(element, "type") == "slider")
                    QCOMPARE(qs(textOf(attributes, "Type")), QStringLiteral("Slider"));
            });
            if (QTest::currentTestFailed())
                return;
        }
    }

    void actionRecordsAreWellFormed()
    {
        // Filled completely before any list is checked, since a target may name an element that
        // comes later on the page than the one acting on it.
        std::map<std::string, std::set<std::string>> idsByPage;
        for (const Json& page : _project.at("pages")) {
            auto& ids = idsByPage[pageLabel(page)];
            forEachElement(member(page, "elements"), [&](const Json& element) { ids.insert(textOf(element, "id")); });
        }
        const std::set<std::string> operators = {"==", "!=", ">", "<", ">=", "<="};

        for (const ActionList& list : actionLists(_project)) {
            forEachRecord(*list.list, [&](const Json& record, const Json& inList) {
                const QString where = qs(list.where);
                if (textOf(record, "type") == "CONDITION") {
                    const std::string kind = textOf(record, "cond_type");
                    QVERIFY2(kind == "if" || kind == "else if" || kind == "else", qPrintable(where));
                    // An "else" compares nothing and so needs no operator; "if" and "else if" must
                    // use one of the six, spelled exactly.
                    if (kind != "else")
                        QVERIFY2(operators.contains(textOf(record, "operator")), qPrintable(where));
                    // The array is required even for a branch that does nothing; it may be empty.
                    QVERIFY2(record.contains("children") && record.at("children").is_array(), qPrintable(where));
                    // An else branch belongs to the condition right before it in the same list.
                    if (kind != "if") {
                        // Walks the list up to the record itself, recognised by its address, and
                        // so ends with the one right before it. In [if, else if, else] the last
                        // record gets the "else if" and passes. In [if, DELAY, else] it gets the
                        // DELAY and fails, and an "else" at the head of a list gets null and fails
                        // too.
                        const Json* previous = nullptr;
                        for (const Json& candidate : inList) {
                            if (&candidate == &record)
                                break;
                            previous = &candidate;
                        }
                        QVERIFY2(previous && textOf(*previous, "type") == "CONDITION"
                                     && textOf(*previous, "cond_type") != "else",
                                 qPrintable(where + ": " + qs(kind) + " without a condition before it"));
                    }
                    // A condition has no property of its own to check; forEachRecord() visits its
                    // children separately.
                    return;
                }
                const std::string property = textOf(record, "property");
                // The value must be present but may be empty, hence contains() and not a
                // comparison of its text.
                QVERIFY2(!property.empty() && record.contains("value"), qPrintable(where));
                if (property == "DELAY") {
                    // Text that is no whole number gives no result and fails just like "0" does.
                    const auto wait = DocValues::readInt(textOf(record, "value"));
                    QVERIFY2(wait && *wait >= 1, qPrintable(where + ": DELAY"));
                }
                // A target that names nothing is skipped without a word at run time.
                const std::string target = textOf(record, "target");
                // A record without a target is fine. For an owner with no entry, operator[] adds
                // an empty set, so an unknown page ends in a failed check and not in an exception.
                if (!target.empty())
                    QVERIFY2(idsByPage[list.owner].contains(target), qPrintable(where + ": target " + qs(target)));
            });
            if (QTest::currentTestFailed())
                return;
        }
    }

    void loaderResolvesEveryResource()
    {
        // Work on a copy: the loader unpacks next to the bundle it opens.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString copy = folder.filePath(QStringLiteral("demo.vede"));
        QVERIFY(QFile::copy(_bundle, copy));

        Json loaded;
        try {
            loaded = TaskUtil::await(ProjectLoader::loadForEmulator(copy));
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
        // Both sides are made canonical because the temporary folder may be reached through a
        // symbolic link, and the same folder would then have two spellings.
        const QString workspace = QDir(folder.filePath(QStringLiteral("demo_workspace"))).canonicalPath();
        QCOMPARE(QDir(qs(textOf(loaded, "_project_path"))).canonicalPath(), workspace);

        const std::vector<Resource> resolved = resources(loaded);
        // Equal sizes are needed for the pairing by index further down, and they show that loading
        // neither lost nor added a resource.
        QCOMPARE(resolved.size(), resources(_project).size());
        for (const Resource& resource : resolved) {
            const QFileInfo file(qs(resource.path));
            QVERIFY2(file.isAbsolute() && file.isFile(), qPrintable(qs(resource.where + ": " + resource.path)));
            // The added "/" matters: without it a file in a sibling folder such as
            // "demo_workspace2" would pass as lying inside the workspace.
            QVERIFY2(file.canonicalFilePath().startsWith(workspace + QLatin1Char('/')),
                     qPrintable(qs(resource.where + ": " + resource.path)));
        }

        // The logo written with a backslash lands on the same file as the one written with "/".
        const QString logo = QFileInfo(workspace + QStringLiteral("/images/logo.png")).canonicalFilePath();
        // Makes sure the comparison in the loop really ran: if the demo lost its one path with a
        // backslash, the loop alone would pass without checking anything.
        bool sawBackslash = false;
        const std::vector<Resource> original = resources(_project);
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (original[i].path == "images\\logo.png") {
                sawBackslash = true;
                QCOMPARE(QFileInfo(qs(resolved[i].path)).canonicalFilePath(), logo);
            }
        }
        QVERIFY(sawBackslash);

        // Every other text must come through untouched. The loader rewrites any string
        // that looks like a path, so a caption naming a bundle file, or a glyph written
        // with a leading backslash (which turns into an absolute "/..." path), would not
        // survive loading.
        std::function<void(const Json&, const Json&, const std::string&)> same =
            [&](const Json& before, const Json& after, const std::string& where) {
                // Each level returns only from itself after a failure, so this stops the rest of
                // the walk and keeps the first mismatch as the message.
                if (QTest::currentTestFailed())
                    return;
                if (before.is_string()) {
                    // The path's last part is the member's name:
                    // "/pages/0/elements/2/states/0/icon" gives "icon". Fonts sit in an array, so
                    // "/fonts/0" gives only "0", which is why they are recognised by their prefix
                    // instead.
                    const std::string key = where.substr(where.rfind('/') + 1);
                    // These exemptions follow what resources() collects; a new kind of resource
                    // has to be added in both places, or its rewritten path fails here as a
                    // changed text.
                    const bool resource = key == "image" || key == "background_image" || where.starts_with("/fonts/")
                                       || (key == "icon" && endsWithPng(before.get<std::string>()));
                    if (!resource)
                        QVERIFY2(after == before, qPrintable(qs(where)));
                    return;
                }
                if (before.is_object()) {
                    // Only the keys of the original are walked, so the loader may add its own,
                    // such as "_project_path", but may not drop any. contains() comes first
                    // because at() would throw on a missing key.
                    for (const auto& [key, value] : before.items()) {
                        QVERIFY2(after.contains(key), qPrintable(qs(where + "/" + key)));
                        same(value, after.at(key), where + "/" + key);
                    }
                } else if (before.is_array()) {
                    // Unlike objects, arrays may not grow either; the size check also keeps the
                    // indexing of the loaded array within bounds.
                    QCOMPARE(after.size(), before.size());
                    for (std::size_t i = 0; i < before.size(); ++i)
                        same(before[i], after[i], where + "/" + std::to_string(i));
                }
            };
        same(_project, loaded, "");
    }
};

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(DemoProjectTest)
#include "demo_project_test.moc"
