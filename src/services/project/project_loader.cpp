#include "services/project/project_loader.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QCoroFuture>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/text_helpers.h"
#include "services/project/project_loader_bundle.h"
#include "services/project/project_loader_workspace.h"
#include "emulator/document/slider_helpers.h"
#include "emulator/document/state_helpers.h"
#include "common/log.h"

// what() carries the path, as in "Project file not found: /p/Lobby.tpxproj", while message()
// leaves it out.
ProjectFileSystemError::ProjectFileSystemError(const std::string& message, const QString& path)
    : ProjectLoadError(message + ": " + path.toStdString())
    , _message(message)
    , _path(path)
{
}

namespace {

// Kept in lower case because they are searched for in a lowered copy of the text. They are tried
// in this order, and the first one whose file exists wins.
constexpr std::array<std::string_view, 4> kResourceFolders = {"images", "fonts", "resources", "icons"};

// Reports progress clamped to 0..1 and never going back.
class Progress {
public:
    explicit Progress(ProjectLoader::ProgressFn fn) : _fn(std::move(fn)) {}
    void operator()(double value)
    {
        value = std::clamp(value, 0.0, 1.0);
        if (value < _last)
            value = _last;
        _last = value;
        if (_fn)
            _fn(value);
    }

private:
    ProjectLoader::ProgressFn _fn;
    double _last = 0;
};

bool regularFileAt(const QString& path)
{
    // A NUL character would end the C string early, and stat would then test a different, shorter
    // path.
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.exists() && info.isFile();
#else
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// Answers "is there a regular file at this path" for many paths in a row
// from one listing per folder instead of one stat per path: a project holds
// hundreds of thousands of texts, and nearly none of them names a file.
class RegularFileProbe {
public:
    bool operator()(const QString& path)
    {
#ifdef Q_OS_WIN
        return regularFileAt(path);
#else
        if (path.isEmpty() || path.contains(QChar(0)))
            return false;
        const QByteArray encoded = QFile::encodeName(path);
        const std::string_view view(encoded.constData(), std::size_t(encoded.size()));
        // "/a/b.png" splits into "/a" and "b.png", "/b.png" into "/" and "b.png", and a bare
        // "b.png" is looked up in ".".
        const auto slash = view.rfind('/');
        const std::string folder = slash == std::string_view::npos ? std::string(".")
                                   : slash == 0                    ? std::string("/")
                                                                   : std::string(view.substr(0, slash));
        const std::string name(slash == std::string_view::npos ? view : view.substr(slash + 1));
        // A path ending in a slash names a folder, never a regular file.
        if (name.empty())
            return false;
        const Listing& found = listing(folder);
        const auto entry = found.entries.find(name);
        if (entry == found.entries.end())
            return false;
        if (entry->second == DT_REG)
            return true;
        // Links and file systems that do not tell the kind need a closer look.
        return (entry->second == DT_LNK || entry->second == DT_UNKNOWN) && regularFileAt(path);
#endif
    }

private:
#ifndef Q_OS_WIN
    struct Listing {
        std::unordered_map<std::string, unsigned char> entries;
    };

    const Listing& listing(const std::string& folder)
    {
        auto known = _folders.find(folder);
        if (known != _folders.end())
            return known->second;
        Listing result;
        // A folder that cannot be opened is remembered as an empty listing, so further paths in it
        // are answered with no without another try.
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                result.entries.emplace(entry->d_name, entry->d_type);
            ::closedir(dir);
        }
        return _folders.emplace(folder, std::move(result)).first->second;
    }

    std::unordered_map<std::string, Listing> _folders;
#endif
};

QString normalised(const QString& path)
{
    // Works on the text alone: "." and ".." parts and doubled slashes go, and the disk is not
    // asked.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString joined(const QString& folder, const QString& rest)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + rest : folder + QLatin1Char('/') + rest;
}

// Finds the file a text means, or gives the text back. With the project folder
// "/p/Demo_workspace", "C:\Work\Images\logo.png" has "images/" at offset 8, so the rest from
// offset 15 is "logo.png", and "/p/Demo_workspace/images/logo.png" is returned if that file
// exists. This lets paths from the designer's machine work here.
std::string normalizeOneWith(const std::string& s, const QString& projectFolder, RegularFileProbe& fileAt)
{
    if (s.empty())
        return s;
    std::string t = s;
    std::replace(t.begin(), t.end(), '\\', '/');
    const QString folder = QDir::fromNativeSeparators(projectFolder);

    // Offsets found in the lowered copy are used to cut t, so lowering must not change the byte
    // length; the rest keeps its own letter case.
    const std::string lower = TextHelpers::asciiLower(t);
    for (std::string_view name : kResourceFolders) {
        std::string needle(name);
        needle += '/';
        const auto at = lower.find(needle);
        if (at == std::string::npos)
            continue;
        const QString rest = QString::fromStdString(t.substr(at + needle.size()));
        const QString candidate = joined(folder, QString::fromLatin1(name.data(), qsizetype(name.size())) + QLatin1Char('/') + rest);
        if (fileAt(candidate))
            return normalised(candidate).toStdString();
    }

    QString path = QString::fromStdString(t);
    // A relative text is tried inside the project folder first, then against the process's current
    // folder. When neither holds a file it is returned untouched, which is what keeps ordinary
    // texts such as "0" intact.
    if (!QDir::isAbsolutePath(path)) {
        const QString candidate = joined(folder, path);
        if (fileAt(candidate))
            path = candidate;
        else if (!fileAt(path))
            return s;
    } else if (s.find('\\') != std::string::npos && !fileAt(path)) {
        // Icon glyph notations such as "\uf015" and "\xe900" only look like
        // absolute paths once their backslash became a slash; nothing is
        // there, so the text stays exactly as the designer wrote it.
        return s;
    }
    // An absolute path written without backslashes gets here even when no file is there, so it is
    // cleaned rather than left as written.
    return normalised(path).toStdString();
}

// The resource-path rewrite of one string, with the file-system answers of
// one load remembered: the same texts ("0", colours, state keys) recur
// thousands of times in a project and the disk does not change meanwhile.
class ResourcePathRewriter {
public:
    explicit ResourcePathRewriter(QString projectFolder) : _folder(QDir::fromNativeSeparators(std::move(projectFolder))) {}

    const std::string& rewrite(const std::string& s)
    {
        auto found = _cache.find(s);
        if (found != _cache.end())
            return found->second;
        // References to map elements stay valid when the map grows, so the caller may hold the
        // result while further texts are added.
        return _cache.emplace(s, normalizeOneWith(s, _folder, _probe)).first->second;
    }

    // Uses its own stack, so deep nesting does not use up the call stack. The collected pointers
    // stay valid because only string values are replaced and no container gains or loses entries.
    // Keys are not rewritten, nor is a root that is itself a string.
    void walk(Json& root)
    {
        std::vector<Json*> pending{&root};
        while (!pending.empty()) {
            Json* node = pending.back();
            pending.pop_back();
            if (node->is_object()) {
                for (auto& [key, value] : node->items()) {
                    (void)key;
                    visit(value, pending);
                }
            } else if (node->is_array()) {
                for (auto& value : *node)
                    visit(value, pending);
            }
        }
    }

private:
    void visit(Json& value, std::vector<Json*>& pending)
    {
        if (value.is_string()) {
            // text refers into value itself, so it must not be used after the assignment below.
            const auto& text = value.get_ref<const std::string&>();
            if (text.empty())
                return;
            const std::string& result = rewrite(text);
            if (result != text)
                value = result;
        } else if (value.is_structured()) {
            pending.push_back(&value);
        }
    }

    QString _folder;
    RegularFileProbe _probe;
    std::unordered_map<std::string, std::string> _cache;
};

[[noreturn]] void throwMalformed(const std::string& what)
{
    throw ProjectLoadError("The project document is malformed: " + what);
}

// A list member that the state pass walks: absent or null is an empty list,
// anything else but a list fails the load.
Json* listMember(Json& map, std::string_view key, const char* what)
{
    Json* value = DocValues::member(map, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_array())
        throwMalformed(std::string("\"") + what + "\" is not a list");
    return value;
}

// Nodes without a "states" map are left alone, so they gain no "current_state" either; where the
// map exists, a missing current state is taken as "0".
void migrateNodeStates(Json& node)
{
    if (!node.is_object())
        return;
    Json* states = DocValues::member(node, "states");
    if (!states || !states->is_object())
        return;
    std::string current = DocValues::textOr(node, "current_state", "0");
    // The states map is replaced by the result, so it can be handed over
    // instead of copied.
    auto [newCurrent, newStates] = StateHelpers::migrateLegacyStates(std::move(*states), std::move(current));
    *states = std::move(newStates);
    DocValues::setMember(node, "current_state", std::move(newCurrent));
}

QByteArray readProjectFile(const QString& projectFile)
{
    QFile file(projectFile);
    if (!file.open(QIODevice::ReadOnly))
        throw ProjectFileSystemError("Cannot read the project file (" + file.errorString().toStdString() + ")",
                                     projectFile);
    // Checked before reading, so an oversized file is refused without being taken into memory.
    if (file.size() > ProjectLoader::kMaxProjectJsonBytes)
        throw ProjectLoadError("The project file is too large (" + std::to_string(file.size())
                               + " bytes; at most " + std::to_string(ProjectLoader::kMaxProjectJsonBytes)
                               + " are read)");
    QByteArray text = file.readAll();
    // readAll returns whatever it got before an error, so a read that broke off shows only here.
    if (file.error() != QFileDevice::NoError)
        throw ProjectFileSystemError("Cannot read the project file (" + file.errorString().toStdString() + ")",
                                     projectFile);
    return text;
}

} // namespace

bool ProjectLoader::isZipBundle(const QString& path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".vede")) || lower.endsWith(QLatin1String(".ekro"));
}

bool ProjectLoader::isPlayerProjectFile(const QString& path)
{
    return isZipBundle(path) || path.toLower().endsWith(QLatin1String(".tpxproj"));
}

std::string ProjectLoader::_normalizeOne(const std::string& s, const QString& projectFolder)
{
    // A new probe for each call means the disk is looked at afresh; _normalizeResourcePaths shares
    // one probe and cache across the whole document.
    RegularFileProbe probe;
    return normalizeOneWith(s, projectFolder, probe);
}

void ProjectLoader::_normalizeResourcePaths(Json& node, const QString& projectFolder)
{
    ResourcePathRewriter(projectFolder).walk(node);
}

// Migrates the root, then each page followed by its elements. A page that is not a map fails the
// load, while an element that is not a map is skipped.
void ProjectLoader::_migrateLegacyElementStates(Json& node)
{
    if (!node.is_object())
        return;
    migrateNodeStates(node);
    Json* pages = listMember(node, "pages", "pages");
    if (!pages)
        return;
    // Elements may nest very deeply through "children": walk with our own
    // stack, in the same pre-order a recursive walk would take.
    std::vector<Json*> pending;
    auto pushChildren = [&pending](Json& owner, std::string_view key, const char* what) {
        Json* list = listMember(owner, key, what);
        if (!list)
            return;
        // Pushed last to first so that they are popped in document order: for [a, b] the stack
        // ends with a on top, and the children of a come before b.
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            pending.push_back(&*it);
    };
    for (auto& page : *pages) {
        if (!page.is_object())
            throwMalformed("an entry of \"pages\" is not a map");
        migrateNodeStates(page);
        pushChildren(page, "elements", "elements");
        while (!pending.empty()) {
            Json* element = pending.back();
            pending.pop_back();
            if (!element->is_object())
                continue;
            migrateNodeStates(*element);
            pushChildren(*element, "children", "children");
        }
    }
}

namespace {

// What a worker's load hands to the application's thread: progress values
// in the order they were reached and log lines, picked up there.
class LoadRelay {
public:
    void report(double value)
    {
        std::lock_guard<std::mutex> held(_lock);
        _values.push_back(value);
    }

    void warn(QString line)
    {
        std::lock_guard<std::mutex> held(_lock);
        _warnings.push_back(std::move(line));
    }

    // On the application's thread.
    void deliver(Progress& progress)
    {
        std::vector<double> values;
        QStringList warnings;
        {
            std::lock_guard<std::mutex> held(_lock);
            values.swap(_values);
            warnings.swap(_warnings);
        }
        for (const QString& line : warnings)
            qCWarning(lcShell).noquote() << line;
        for (double value : values)
            progress(value);
    }

private:
    std::mutex _lock;
    std::vector<double> _values;
    QStringList _warnings;
};

struct LoadJob {
    QString full;
    QString projectFolder;  // a plain project file's folder; for a bundle, its working folder beside it
    QString cachedFolder;   // a bundle's working folder when the folder beside it is not writable
    bool bundle = false;
    ProjectExtractionLimits limits;
    std::shared_ptr<ProjectWorkspace::Claim> claim; // bundles only
    quint64 generation = 0;
    std::shared_ptr<LoadRelay> relay;
};

struct LoadOutcome {
    std::optional<Json> document;
    std::exception_ptr failure;
};

bool writableFolder(const QString& folder)
{
#ifdef Q_OS_WIN
    return QFileInfo(folder).isWritable();
#else
    // Also false on a read-only medium for root, whom permissions do not stop.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#endif
}

// Where a bundle unpacks: beside it, or in the cache folder when the bundle
// lies where nothing can be written (a read-only stick, a shared folder).
QString workingFolderOf(const LoadJob& job)
{
    if (!job.bundle)
        return job.projectFolder;
    return writableFolder(QFileInfo(job.projectFolder).absolutePath()) ? job.projectFolder : job.cachedFolder;
}

// The whole load, on a worker: every step that reads or writes the disk and
// the passes over the document. `projectFolder` is where the bundle unpacked.
Json loadOnWorker(const LoadJob& job, QString& projectFolder)
{
    LoadRelay& relay = *job.relay;
    QString projectFile;
    if (job.bundle) {
        relay.report(0.02);
        projectFolder = workingFolderOf(job);
        if (!job.claim->whileHeld(job.generation, [&] { ProjectWorkspace::prepare(projectFolder); }))
            throw ProjectLoadSuperseded();
        relay.report(0.05);

        if (!regularFileAt(job.full))
            throw ProjectFileSystemError("Cannot open the bundle", job.full);
        ProjectBundle::extract({job.full, projectFolder, job.limits, [&relay](double value) { relay.report(value); },
                                [&relay](QString line) { relay.warn(std::move(line)); }, job.claim, job.generation});
        // A newer load may have begun while the last entries were written;
        // what lies in the folder is its now.
        if (job.claim->lost(job.generation))
            throw ProjectLoadSuperseded();
        projectFile = joined(projectFolder, QStringLiteral("project.json"));
        relay.report(0.82);
    } else {
        relay.report(0.4);
        projectFile = job.full;
    }

    if (!regularFileAt(projectFile))
        throw ProjectFileSystemError("Project file not found", QDir::toNativeSeparators(projectFile));

    relay.report(0.88);
    Json decoded = ProjectLoader::parseProjectJson(readProjectFile(projectFile));

    relay.report(0.92);
    ProjectLoader::_normalizeResourcePaths(decoded, projectFolder);
    ProjectLoader::_migrateLegacyElementStates(decoded);
    SliderHelpers::normalizeSlidersInProject(decoded);
    StateHelpers::resetLocalFeedbackStatesInProject(decoded);

    relay.report(1.0);
    DocValues::setMember(decoded, "_project_path", normalised(projectFolder).toStdString());
    DocValues::setMember(decoded, "_bundle_path", job.full.toStdString());
    return decoded;
}

LoadOutcome runOnWorker(const LoadJob& job)
{
    LoadOutcome outcome;
    QString projectFolder = job.projectFolder;
    try {
        outcome.document.emplace(loadOnWorker(job, projectFolder));
    } catch (...) {
        outcome.failure = std::current_exception();
        // A bundle that failed leaves no working folder behind, unless a
        // newer load of the same bundle has taken the folder over meanwhile.
        if (job.bundle) {
            bool removed = true;
            job.claim->whileHeld(job.generation, [&] { removed = ProjectWorkspace::discard(projectFolder); });
            if (!removed)
                job.relay->warn(QStringLiteral("[kro-e] cannot remove the working folder of a failed load: ")
                                + projectFolder);
        }
    }
    return outcome;
}

// How often the application's thread picks up a running load's progress.
constexpr std::chrono::milliseconds kProgressPickUp{16};

} // namespace

QString ProjectLoader::cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QThreadPool& ProjectLoader::pool()
{
    static QThreadPool* const loads = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("project-loads"));
        created->setMaxThreadCount(kMaxParallelLoads);
        return created;
    }();
    return *loads;
}

QCoro::Task<Json> ProjectLoader::loadForEmulator(QString path, ProgressFn onProgress, ProjectExtractionLimits limits)
{
    Progress report(std::move(onProgress));
    LoadJob job;
    job.full = normalised(QFileInfo(path).absoluteFilePath());
    const QFileInfo fullInfo(job.full);
    job.bundle = isZipBundle(job.full);
    const QString workspaceName = fullInfo.completeBaseName() + QStringLiteral("_workspace");
    job.projectFolder = job.bundle ? normalised(joined(fullInfo.absolutePath(), workspaceName)) : fullInfo.absolutePath();
    job.cachedFolder = job.bundle ? normalised(joined(cacheFolder(), workspaceName)) : QString();
    job.limits = std::move(limits);
    job.relay = std::make_shared<LoadRelay>();
    if (job.bundle) {
        // Taken here, in the order the loads were asked for: the last one
        // asked owns the folder. By the folder's name, since which of the two
        // places it goes to is found out on the worker: bundles of one name in
        // two read-only places share a folder in the cache.
        job.claim = ProjectWorkspace::claimOf(workspaceName);
        job.generation = job.claim->take();
        ProjectWorkspace::ensureReady();
    }

    // The outcome is handed over in place: a future's result would be
    // copied, and a large document takes longer to copy than to decode.
    auto outcome = std::make_shared<LoadOutcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> running = promise->future();
    promise->start();
    pool().start([promise, job, outcome] {
        *outcome = runOnWorker(job);
        promise->finish();
    });
    QTimer pickUp;
    pickUp.setInterval(kProgressPickUp);
    QObject::connect(&pickUp, &QTimer::timeout, [relay = job.relay, &report] { relay->deliver(report); });
    pickUp.start();
    co_await running;
    pickUp.stop();
    job.relay->deliver(report);

    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    // Checked here too: a newer load may have started while this one was
    // going through the passes, and the folder its document names is the
    // newer one's now.
    if (job.bundle && job.claim->lost(job.generation))
        throw ProjectLoadSuperseded();
    co_return std::move(*outcome->document);
}

Json ProjectLoader::parseProjectJson(const QByteArray& text)
{
    Json root;
    try {
        // Nesting of up to 25000 levels is accepted, so a pass over the decoded document should
        // keep its own stack instead of recursing.
        root = JsonDecode::decode(text, JsonDecode::Limits{kMaxJsonDepth, std::size_t(kMaxStringBytes), "a project"});
    } catch (const JsonDecode::Error& error) {
        // Turned into a ProjectLoadError so that callers have one family of load failures to
        // catch.
        throw ProjectLoadError(std::string("The project file is not valid JSON: ") + error.what());
    }
    if (!root.is_object())
        throw ProjectLoadError("The project file does not hold a JSON object at its top level");
    return root;
}
