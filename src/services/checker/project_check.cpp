/*
 * Checks one project from path to finished Report. checkProject tests the path, puts a bundle into
 * a temporary folder, loads the document, and then runs the checks that need only the document
 * before the ones that read files. checkResources fills the font registry first, because
 * checkFonts then asks the registry which files were refused and which families exist. Pictures
 * and font families are gathered with their first use, so one that is used in many places gives
 * one finding. A project that fails to load comes back as a Report with loadError set and no
 * findings.
 */
#include "services/checker/project_check.h"

#include <map>
#include <memory>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThreadPool>

#include "emulator/engine/image_cache.h"
#include "emulator/scene/icon_symbol.h"
#include "emulator/scene/texture_layout.h"
#include "services/checker/project_check_parts.h"
#include "services/checker/project_check_walk.h"
#include "services/project/project_loader.h"
#include "services/shell/project_fonts.h"

namespace ProjectCheck {

namespace {

// Something the project uses, with where it is used first and how often.
struct Use {
    Location first;
    // Starts at 0 because the code that adds an entry also counts the use that added it, so a
    // family used once ends at 1.
    int count = 0;
};

// The picture files the project draws (page backgrounds, element images,
// icon pictures, in every state and at every depth) that exist, each with
// its first use.
std::vector<std::pair<std::string, Use>> picturesInUse(const Json& document)
{
    std::vector<std::pair<std::string, Use>> pictures;
    // Maps a path to its position in the vector, so the result stays in order of first use instead
    // of sorted by path.
    std::map<std::string, std::size_t> index;
    auto note = [&](const std::string& path, const Where& where) {
        // The size is taken before the push below, so it is the position the new entry is about to
        // get: 0 for the first picture, 1 for the second. A path already known keeps its old
        // position.
        auto [at, fresh] = index.try_emplace(path, pictures.size());
        if (fresh) {
            // The location is built only for a new path; later uses just raise the count.
            Location location = where();
            location.file = fileInProject(path, document);
            pictures.push_back({path, {std::move(location), 0}});
        }
        ++pictures[at->second].second.count;
    };
    const std::optional<std::string> folder = DocValues::memberText(document, "_project_path");
    forEachPage(document, [&](const Json& page) {
        // A name that resolves to no file is skipped here, since checkPictureNames reports those.
        if (auto path = TextureLayout::resolvePath(DocValues::member(page, "background_image"), folder))
            note(*path, [&page] { return pageLocation(page); });
    });
    forEachStyle(document, [&](const Json&, const Json& style, const Where& where) {
        if (auto path = TextureLayout::resolvePath(DocValues::member(style, "image"), folder))
            note(*path, where);
        if (auto path = IconSymbol::imagePath(style, folder))
            note(*path, where);
    });
    return pictures;
}

// The font families the styles name: "font-family" of every state, and the
// icon font of every state whose icon is a glyph.
std::vector<std::pair<QString, Use>> familiesInUse(const Json& document)
{
    std::vector<std::pair<QString, Use>> families;
    std::map<QString, std::size_t> index;
    auto note = [&](const QString& name, const Where& where) {
        // Names that differ only in case or outer blanks are one family: " Arial" and "arial"
        // share an entry, and the finding shows the first spelling, trimmed.
        const QString key = name.trimmed().toLower();
        if (key.isEmpty())
            return;
        auto [at, fresh] = index.try_emplace(key, families.size());
        if (fresh)
            families.push_back({name.trimmed(), {where(), 0}});
        ++families[at->second].second.count;
    };
    const std::optional<std::string> folder = DocValues::memberText(document, "_project_path");
    forEachStyle(document, [&](const Json&, const Json& style, const Where& where) {
        // A style without a "font-family" gives an empty text, which note() drops.
        note(QString::fromStdString(DocValues::textOr(style, "font-family", "")), where);
        if (IconSymbol::glyph(style, folder)) {
            if (auto family = IconSymbol::fontFamily(style))
                note(*family, where);
        }
    });
    return families;
}

// The decoded size a picture's header claims, when it claims one.
std::optional<QSize> claimedSize(const QString& path)
{
    QImageReader reader(path);
    // Lets a picture with the wrong suffix, such as a PNG named .jpg, still have its header read.
    reader.setDecideFormatFromContent(true);
    // Asks for the size without decoding the pixels. A format that cannot tell gives an invalid
    // size, and the picture then goes on to the real decode.
    const QSize size = reader.size();
    return size.isValid() ? std::optional<QSize>(size) : std::nullopt;
}

// Both references are used after the task suspends, so the caller must keep the document and the
// findings alive until it is done; checkResources does so by awaiting it.
QCoro::Task<> checkPictures(const Json& document, std::vector<Finding>& findings)
{
    // A cache of no capacity: every picture is decoded exactly as the
    // player decodes it, and let go at once.
    QThreadPool pool;
    // The pool is declared before the decoder that points to it, so it is destroyed after the
    // decoder.
    pool.setMaxThreadCount(1);
    EmulatorImageCache decoder(0, &pool);
    constexpr qint64 kDecodeLimitBytes = qint64(EmulatorImageCache::kDecodeLimitMiB) * 1024 * 1024;
    for (const auto& [path, use] : picturesInUse(document)) {
        const QString file = QString::fromStdString(path);
        // Counts 4 bytes a pixel, so 10000 x 10000 comes to 400000000 bytes. The width is widened
        // first because 50000 x 50000 would already overflow an int. A picture exactly at the
        // limit passes.
        if (const auto size = claimedSize(file); size && qint64(size->width()) * size->height() * 4 > kDecodeLimitBytes) {
            findings.push_back({Severity::Error, "picture-too-large", use.first,
                                "the picture is " + std::to_string(size->width()) + " x "
                                    + std::to_string(size->height()) + " pixels: past the "
                                    + std::to_string(EmulatorImageCache::kDecodeLimitMiB)
                                    + " MiB the player decodes, so it is never drawn"});
            // Skipping the decode keeps a picture that is too large from getting a second finding.
            continue;
        }
        // Only EmulatorImageError becomes a finding, after which the loop goes on to the next
        // picture; another exception would end the whole check.
        try {
            auto lookup = decoder.imageForPath(file);
            co_await std::move(lookup);
        } catch (const EmulatorImageError& error) {
            findings.push_back({Severity::Error, "picture-undecodable", use.first,
                                std::string("the picture does not decode: ") + error.what()});
        }
    }
    decoder.clear();
}

// Reads what the font registry holds now, so both font loads in checkResources must have finished
// before this runs.
void checkFonts(const Json& document, std::vector<Finding>& findings)
{
    for (const ProjectFonts::FileOutcome& outcome : ProjectFonts::projectFileOutcomes()) {
        Location location;
        location.file = fileInProject(outcome.path.toStdString(), document);
        const std::string listed = outcome.listed ? "the font file listed in \"fonts\"" : "the font file";
        // The registry tells a missing file only by this text. If its wording changed, a missing
        // listed file would be reported as "font-refused" instead.
        if (outcome.listed && outcome.refusal == QLatin1String("no such file"))
            findings.push_back({Severity::Error, "font-missing", location,
                                listed + " does not exist"});
        else if (!outcome.refusal.isEmpty())
            findings.push_back({Severity::Error, "font-refused", location,
                                listed + " is refused: " + outcome.refusal.toStdString()});
        else if (outcome.names.isEmpty())
            findings.push_back({Severity::Warning, "font-no-names", location,
                                listed + " has no family names (is it a font?): no style can name it"});
    }
    for (const auto& [family, use] : familiesInUse(document)) {
        if (ProjectFonts::providesFamily(family))
            continue;
        findings.push_back({Severity::Warning, "font-family-unknown", use.first,
                            "the font family " + inQuotes(family.toStdString())
                                + " is neither in the project nor built in (" + std::to_string(use.count)
                                + (use.count == 1 ? " style" : " styles")
                                + "): the panel draws it with whatever font its system has"});
    }
}

// For a bundle, a path of the same name in a temporary folder that reads
// the same file: the loader unpacks beside the path it is given, and the
// check must not empty the working folder beside the real bundle.
QString stagedBundle(const QString& bundle, const QTemporaryDir& stage)
{
    const QFileInfo info(bundle);
    const QString staged = stage.filePath(info.fileName());
#ifdef Q_OS_WIN
    // A link there is a shortcut file, which the loader would read as the bundle.
    const bool linked = false;
#else
    // The target must be absolute: a relative one would be looked up from the temporary folder.
    const bool linked = QFile::link(info.absoluteFilePath(), staged);
#endif
    // Copies when no link was made. If that fails too, the empty path tells checkProject to give
    // up with a loadError.
    if (linked || QFile::copy(info.absoluteFilePath(), staged))
        return staged;
    return {};
}

} // namespace

const char* severityName(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

int Report::errorCount() const
{
    return int(std::count_if(findings.begin(), findings.end(),
                             [](const Finding& finding) { return finding.severity == Severity::Error; }));
}

// Whatever is not an error counts as a warning, so 5 findings with 2 errors give 3. A third
// severity would need its own count here.
int Report::warningCount() const { return int(findings.size()) - errorCount(); }

// The load is tested first, because a project that did not load has no findings and would
// otherwise give 0. Warnings alone also give 0.
int Report::exitCode() const { return !loaded ? 2 : errorCount() > 0 ? 1 : 0; }

std::vector<Finding> checkDocument(const Json& document, const Options& options)
{
    std::vector<Finding> findings;
    checkSettings(document, options, findings);
    checkNavigation(document, findings);
    checkElements(document, findings);
    checkPictureNames(document, findings);
    return findings;
}

// Takes the document by value so that it lives in the coroutine's frame while the checks below
// hold references to it.
QCoro::Task<std::vector<Finding>> checkResources(Json document)
{
    std::vector<Finding> findings;
    // The project's fonts as the open-project flow gathers them.
    auto workspace = ProjectFonts::loadWorkspace(QString::fromStdString(DocValues::textOr(document, "_project_path", "")));
    co_await std::move(workspace);
    auto listed = ProjectFonts::loadProjectFonts(document);
    co_await std::move(listed);
    checkFonts(document, findings);
    auto pictures = checkPictures(document, findings);
    co_await std::move(pictures);
    co_return findings;
}

QCoro::Task<Report> checkProject(QString path, Options options)
{
    Report report;
    report.path = path;
    const QFileInfo info(path);
    if (!info.isFile()) {
        report.loadError = "no such file: " + path.toStdString();
        co_return report;
    }
    if (!ProjectLoader::isPlayerProjectFile(path)) {
        report.loadError = "not a project file (.vede, .ekro or .tpxproj): " + path.toStdString();
        co_return report;
    }
    // Deletes its folder when this coroutine ends. It has to live in this scope because
    // checkResources still reads the unpacked files after loading.
    QTemporaryDir stage(QDir::temp().filePath(QStringLiteral("kro-e-check-XXXXXX")));
    QString loadPath = info.absoluteFilePath();
    if (ProjectLoader::isZipBundle(path)) {
        // An empty path stands for both failures: no temporary folder, or no link or copy of the
        // bundle in it.
        loadPath = stage.isValid() ? stagedBundle(path, stage) : QString();
        if (loadPath.isEmpty()) {
            report.loadError = "cannot make a temporary folder to unpack the bundle in";
            co_return report;
        }
    }
    ProjectFonts::prepareForProjectLoad();
    Json document;
    try {
        auto loading = ProjectLoader::loadForEmulator(loadPath);
        document = co_await std::move(loading);
    } catch (const std::exception& error) {
        // Said of the bundle's own folder, not of the temporary one.
        QString reason = QString::fromStdString(error.what());
        if (stage.isValid())
            reason.replace(QDir::toNativeSeparators(stage.path()), QDir::toNativeSeparators(info.absolutePath()));
        report.loadError = reason.toStdString();
        co_return report;
    }
    report.loaded = true;
    // Must run before the document is moved into checkResources on the next line.
    report.findings = checkDocument(document, options);
    auto resources = checkResources(std::move(document));
    std::vector<Finding> more = co_await std::move(resources);
    report.findings.insert(report.findings.end(), std::make_move_iterator(more.begin()),
                           std::make_move_iterator(more.end()));
    co_return report;
}

} // namespace ProjectCheck
