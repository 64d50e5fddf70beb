/*
 * Generates the input for the load benchmarks: a zip bundle of made-up pictures, fonts, media and
 * icons together with a large project document that refers to them. build first writes the files
 * into a staging folder and notes their names, then lets DocumentWriter compose a document from
 * those names, packs the folder with the zip tool and reads the archive back through libzip for
 * its figures. All random choices draw from one generator seeded from the options, so the order of
 * the draws is part of the result: adding or moving one changes everything generated after it.
 * Errors travel as a text through the error pointer next to a false or empty result.
 */
#include "loader_bench_corpus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <zip.h>

#include "common/doc_values.h"

namespace LoaderBenchCorpus {
namespace {

using Rng = std::mt19937_64;

// Photographs, videos and packed pictures do not shrink under deflate;
// flat bitmap areas, font tables and audio do, to about a third. Files mix
// the two kinds in 4 KB blocks so that the archive holds both.
constexpr qsizetype kBlock = 4096;

// Fills eight bytes per draw. The last copy is cut to what is left: for n = 20 the copies are 8, 8
// and 4 bytes.
void appendRandom(QByteArray& out, qsizetype n, Rng& rng)
{
    const qsizetype start = out.size();
    out.resize(start + n);
    char* p = out.data() + start;
    for (qsizetype i = 0; i < n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(p + i, &v, std::size_t(std::min<qsizetype>(8, n - i)));
    }
}

// Writes short runs of eight fixed byte values, which deflate shrinks well. Exactly n bytes are
// added, because the last run is cut at end.
void appendPlain(QByteArray& out, qsizetype n, Rng& rng)
{
    static constexpr std::array<char, 8> kValues = {'\0', '\x10', '\x7f', '\x80', '\xc0', '\xee', '\xfe', '\xff'};
    const qsizetype end = out.size() + n;
    out.reserve(end);
    while (out.size() < end) {
        std::uint64_t v = rng();
        // Each run uses five bits of the draw, three for the value and two for a length of 1 to 4,
        // so twelve runs use 60 of the 64 bits. Low bits 10110 pick value 6, '\xfe', and a run of
        // 3.
        for (int k = 0; k < 12 && out.size() < end; ++k) {
            const char value = kValues[v & 7];
            const qsizetype run = std::min<qsizetype>(qsizetype(1 + ((v >> 3) & 3)), end - out.size());
            out.append(run, value);
            v >>= 5;
        }
    }
}

// Decides block by block, so randomShare is the expected share and small files can stray far from
// it. The draw lies in [0, 1): a share of 1.0 makes every block random and 0.0 none. A size of
// 10000 gives blocks of 4096, 4096 and 1808 bytes.
QByteArray mixedBytes(qsizetype size, double randomShare, Rng& rng)
{
    QByteArray out;
    out.reserve(size);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    while (out.size() < size) {
        const qsizetype n = std::min(kBlock, size - out.size());
        if (coin(rng) < randomShare)
            appendRandom(out, n, rng);
        else
            appendPlain(out, n, rng);
    }
    return out;
}

// size is a lower bound: whole path elements are added until it is reached, and the closing tag
// comes on top, so the text is never cut in the middle of an element.
QByteArray svgText(qsizetype size, Rng& rng)
{
    QByteArray out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">\n";
    std::uniform_int_distribution<int> coordinate(0, 2400);
    while (out.size() < size) {
        out += "  <path fill=\"#ffffff\" d=\"M";
        for (int i = 0; i < 8; ++i) {
            out += QByteArray::number(coordinate(rng) / 100.0, 'f', 2);
            out += i % 2 ? " L" : ",";
        }
        out += "Z\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

enum class Content { Mixed, Svg };

struct FilePlan {
    // QString::arg fills in %1, and the part before the slash also names the folder to create.
    const char* pattern; // folder/name with one number
    int count;
    qsizetype minBytes;
    qsizetype maxBytes;
    // Share of 4 KB blocks that deflate cannot shrink. Svg files do not use it.
    double randomShare;
    Content content;
    bool scaleSizes; // few large files: a smaller input shrinks them, not their number
};

// About 2,000 entries and 100 MB: what a villa or a conference centre panel
// project carries. ".jpg" and ".mp4" are stored (zip -n), the rest deflated.
constexpr std::array<FilePlan, 9> kFiles = {{
    {"icons/icon_%1.png", 1400, 1 << 10, 8 << 10, 0.6, Content::Mixed, false},
    {"icons/glyph_%1.svg", 300, 1 << 10, 6 << 10, 0.0, Content::Svg, false},
    {"images/pic_%1.jpg", 180, 100 << 10, 400 << 10, 1.0, Content::Mixed, false},
    {"images/art_%1.png", 50, 100 << 10, 500 << 10, 0.5, Content::Mixed, false},
    {"images/bg_%1.jpg", 20, 300 << 10, 900 << 10, 1.0, Content::Mixed, false},
    {"fonts/font_%1.ttf", 12, 40 << 10, 400 << 10, 0.35, Content::Mixed, false},
    {"resources/clip_%1.mp4", 4, 3 << 20, 7 << 20, 1.0, Content::Mixed, true},
    {"resources/ambience_%1.wav", 2, 3 << 20, 5 << 20, 0.25, Content::Mixed, true},
    {"resources/table_%1.csv", 10, 1 << 10, 20 << 10, 0.0, Content::Mixed, false},
}};

// Names of staged files relative to the bundle's root, as the document refers to them. Kinds of
// files that no list here covers are packed all the same and only add to the extraction work.
struct Resources {
    std::vector<std::string> pictures; // images/pic_*, images/art_*
    std::vector<std::string> backgrounds;
    std::vector<std::string> icons; // icons/icon_*
    std::vector<std::string> fonts;
    std::vector<std::string> clips;
};

// A short write counts as a failure too, so that a full disk does not leave a cut file in the
// corpus unnoticed.
bool writeFile(const QString& path, const QByteArray& data, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Creates every planned file and sorts its name into the list the document draws from. It must run
// before DocumentWriter, which picks from these lists.
bool stageFiles(const QString& stage, const Options& options, Rng& rng, Resources* resources, QString* error)
{
    for (const FilePlan& plan : kFiles) {
        // Scale changes either the number of files or their size, not both. At 0.5 the 1400 icons
        // become 700, while the four clips stay four at 1.5 to 3.5 MB each. At least one file of
        // each kind remains, so the lists the writer picks from are not empty.
        const int count = plan.scaleSizes ? plan.count : std::max(1, int(std::lround(plan.count * options.scale)));
        const double sizeFactor = plan.scaleSizes ? options.scale : 1.0;
        std::uniform_int_distribution<qsizetype> size(qsizetype(double(plan.minBytes) * sizeFactor),
                                                      qsizetype(double(plan.maxBytes) * sizeFactor));
        const QString pattern = QString::fromLatin1(plan.pattern);
        if (!QDir().mkpath(stage + QLatin1Char('/') + pattern.section(QLatin1Char('/'), 0, 0))) {
            *error = QStringLiteral("cannot create a folder in %1").arg(stage);
            return false;
        }
        for (int i = 0; i < count; ++i) {
            // Pads the number to four digits: 7 gives icons/icon_0007.png.
            const QString name = pattern.arg(i, 4, 10, QLatin1Char('0'));
            const qsizetype bytes = size(rng);
            const QByteArray data = plan.content == Content::Svg ? svgText(bytes, rng) : mixedBytes(bytes, plan.randomShare, rng);
            if (!writeFile(stage + QLatin1Char('/') + name, data, error))
                return false;
            const std::string stored = name.toStdString();
            // The backgrounds have to be tested before the general images/ prefix, which would
            // match them as well.
            if (name.startsWith(QLatin1String("images/bg_")))
                resources->backgrounds.push_back(stored);
            else if (name.startsWith(QLatin1String("images/")))
                resources->pictures.push_back(stored);
            else if (name.startsWith(QLatin1String("icons/icon_")))
                resources->icons.push_back(stored);
            else if (name.startsWith(QLatin1String("fonts/")))
                resources->fonts.push_back(stored);
            else if (name.endsWith(QLatin1String(".mp4")))
                resources->clips.push_back(stored);
        }
    }
    return true;
}

// Writes a project document the way the designer tool does: pages of
// elements with a few states each, every style value a text with "px" on
// lengths, legacy state numbering on older elements, sliders whose states
// disagree on their range, and picture paths in the forms designers leave
// behind (relative, backslashed, absolute paths from their own machine, and
// pictures that were never copied into the bundle).
class DocumentWriter {
public:
    // Keeps references to both arguments, so they must outlive the writer.
    DocumentWriter(Rng& rng, const Resources& resources) : _rng(rng), _resources(resources) {}

    // bytesPerPage limits the elements of each page, so the document's size grows with the number
    // of pages and not with their content.
    Json project(int pages, qsizetype bytesPerPage)
    {
        Json project = Json::object();
        project["global_width"] = 1920;
        project["global_height"] = 1200;
        project["start_page"] = "page_00";
        project["websocket_ip"] = "192.168.10.20";
        project["websocket_port"] = "8765";
        project["panel_id"] = "3";
        project["screensaver_time"] = "300";
        project["screensaver_link_id"] = "900";
        project["fonts"] = Json::array();
        for (const std::string& font : _resources.fonts)
            project["fonts"].push_back(font);
        project["pages"] = Json::array();
        // Set before the first page is written, because pressActions picks the pages to show from
        // this range, including pages that come later in the document.
        _pageCount = pages;
        for (int p = 0; p < pages; ++p)
            project["pages"].push_back(page(p, bytesPerPage));
        return project;
    }

    // Both counters run on over the writer's life and are complete only once project() has
    // returned.
    int elements() const { return _elements; }
    int resourceReferences() const { return _resourceReferences; }

private:
    // Both ends are included.
    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(_rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(_rng) < p; }
    // The list must not be empty, since pick(0, -1) has no valid range.
    template <typename List>
    const auto& any(const List& list) { return list[std::size_t(pick(0, int(std::size(list)) - 1))]; }

    // prefix + decimal digits; g++ 12 warns falsely (-Wrestrict) about
    // "literal" + std::string, so texts are built by appending.
    static std::string numbered(std::string_view prefix, int n)
    {
        std::string text(prefix);
        text += std::to_string(n);
        return text;
    }
    static std::string px(int value) { return std::to_string(value) + "px"; }
    // Two digits at least: 7 gives page_07 and 12 gives page_12. The first one matches the
    // start_page that project() writes.
    static std::string pageId(int p) { return numbered(p < 10 ? "page_0" : "page_", p); }

    std::string resourcePath(const std::vector<std::string>& files)
    {
        const std::string& file = any(files);
        // Ten equally likely forms: 0 to 5 leave the relative path alone, 6 turns its slashes into
        // backslashes, 7 also puts a Windows folder in front, 8 puts a Linux folder in front and 9
        // names a picture that does not exist.
        const int form = pick(0, 9);
        if (form == 9)
            return numbered("images/missing_", pick(0, 9999)) + ".png";
        // Counted after the missing form has returned, so the figure covers only references to
        // files that are in the bundle.
        ++_resourceReferences;
        std::string path = file;
        if (form == 6 || form == 7) {
            std::replace(path.begin(), path.end(), '/', '\\');
            return form == 6 ? path : "C:\\Users\\designer\\Documents\\Villa Nord\\" + path;
        }
        if (form == 8)
            return "/home/designer/projects/villa-nord/" + path;
        return path;
    }

    // Some rooms have names outside ASCII, so the decoder also meets multi-byte UTF-8 text.
    std::string label()
    {
        static constexpr std::array<const char*, 16> kRooms = {
            "Living room", "Kitchen", "Küche", "Salón", "Master bedroom", "Office", "会议室", "Terrace",
            "Cinema", "Hall", "Garage", "Pool", "Board room", "Lobby", "Bar", "Spa"};
        static constexpr std::array<const char*, 12> kThings = {
            "Lights", "Blinds", "Volume", "Projector", "Scene", "Heating", "Source", "Mute", "Screen up",
            "Screen down", "All off", "Presets"};
        std::string text = std::string(any(kRooms)) + " " + any(kThings);
        if (chance(0.5))
            text += numbered(" ", pick(1, 12));
        return text;
    }

    const char* colour()
    {
        static constexpr std::array<const char*, 12> kColours = {
            "#1e2a38", "#ffffff", "#000000", "#2d7ff9", "rgba(255,255,255,0.4)", "#f5a623", "transparent",
            "#333333", "rgb(40, 44, 52)", "#e74c3c", "#27ae60", "rgba(0,0,0,0.65)"};
        return any(kColours);
    }

    // The order matters: element() uses the value as an index into kTypes.
    enum class Kind { Button, Motion, Label, Slider, Stream, Scrolling };

    // Cuts 0 to 99 into ranges: 68 % buttons, 10 % motion, 8 % labels, 8 % sliders, 3 % streams
    // and 3 % scrolling areas.
    Kind kind()
    {
        const int r = pick(0, 99);
        if (r < 68)
            return Kind::Button;
        if (r < 78)
            return Kind::Motion;
        if (r < 86)
            return Kind::Label;
        if (r < 94)
            return Kind::Slider;
        if (r < 97)
            return Kind::Stream;
        return Kind::Scrolling;
    }

    // stateIndex counts from 0 even where the element numbers its states from "1", so the choices
    // below depend on a state's position and not on its key. A depth above 0 keeps nested elements
    // within smaller offsets.
    Json style(Kind kind, int stateIndex, int depth)
    {
        Json s = Json::object();
        s["left"] = px(pick(0, depth ? 400 : 1800));
        s["top"] = px(pick(0, depth ? 300 : 1100));
        s["width"] = px(pick(40, 480));
        s["height"] = px(pick(40, 320));
        s["opacity"] = chance(0.9) ? "1" : "0.8";
        s["z-index"] = std::to_string(pick(0, 40));
        s["background-color"] = colour();
        s["border-width"] = px(pick(0, 4));
        s["border-color"] = colour();
        s["border-style"] = chance(0.9) ? "solid" : "dashed";
        s["border-radius"] = px(pick(0, 24));
        s["text"] = label();
        s["text-color"] = colour();
        s["font-family"] = chance(0.7) ? "Tahoma" : "fonts/font_0003.ttf";
        s["font-size"] = px(pick(10, 48));
        s["font-weight"] = stateIndex ? "bold" : "normal";
        s["font-style"] = "normal";
        s["text-decoration"] = "none";
        s["line-height"] = "1.2";
        s["text-align"] = "center";
        s["text-position"] = chance(0.8) ? "center center" : "left top";
        s["text-x"] = px(0);
        s["text-y"] = px(pick(-10, 10));
        if (kind != Kind::Label && chance(0.45)) {
            s["image"] = resourcePath(_resources.pictures);
            s["image-size"] = chance(0.7) ? "stretch" : "contain";
            s["image-position"] = "center center";
            s["image-custom-w"] = "100";
            s["image-custom-h"] = "100";
            s["image-x"] = px(0);
            s["image-y"] = px(0);
        }
        if (kind == Kind::Button && chance(0.5)) {
            // Of the icons, 60 % are files from the bundle. The rest split evenly between a single
            // font character and a class name, which are not paths at all, so the resource pass
            // also meets values of that sort.
            s["icon"] = chance(0.6) ? resourcePath(_resources.icons) : (chance(0.5) ? "\uf011" : "fa-power-off");
            s["icon-size"] = "contain";
            s["icon-position"] = "center top";
            s["icon-color"] = colour();
            s["icon-font-size"] = px(pick(16, 64));
            s["icon-font-family"] = "FontAwesome";
        }
        if (kind == Kind::Slider) {
            // States that disagree on the range are what the slider pass settles.
            s["slider-up-limit"] = stateIndex == 1 ? "255" : "100";
            s["slider-down-limit"] = "0";
            s["slider-step"] = stateIndex == 0 ? "1" : "5";
            s["slider-type"] = chance(0.6) ? "Horizontal" : "Vertical";
            s["slider-type-touch"] = "Drag-and-Drop";
            s["slider-touch-color"] = "#ffffff";
            s["slider-touch-style"] = "Circle";
            s["slider-touch-size"] = "20";
            s["delay_fb"] = "250";
        }
        if (kind == Kind::Stream)
            s["stream-url"] = numbered("rtsp://192.168.10.", pick(30, 60)) + ":554/stream1";
        return s;
    }

    // Takes the texts by value and moves them into the record, so temporaries are not copied
    // again.
    Json property(std::string target, std::string name, std::string value)
    {
        Json record = Json::object();
        record["type"] = "PROPERTY";
        record["target"] = std::move(target);
        record["property"] = std::move(name);
        record["value"] = std::move(value);
        return record;
    }

    // Starts with setting the state, then adds a value to send in half of the lists and a nested
    // condition in 15 % of them. The condition has children of its own, so actions are nested data
    // as well.
    Json pressActions(const std::string& id)
    {
        Json list = Json::array();
        list.push_back(property("", "State", "1"));
        if (chance(0.5)) {
            Json send = property(id, "Value", "1");
            send["link_id"] = std::to_string(pick(1, 4000));
            list.push_back(std::move(send));
        }
        if (chance(0.15)) {
            Json condition = Json::object();
            condition["type"] = "CONDITION";
            condition["cond_type"] = "if";
            condition["cond_property"] = "State";
            condition["operator"] = "==";
            condition["cond_value"] = "1";
            condition["children"] = Json::array({property("", "SHOW", pageId(pick(0, _pageCount - 1))),
                                                 property("", "DELAY", "200")});
            list.push_back(std::move(condition));
        }
        return list;
    }

    // Writes one element and, through recursion, its children. The id must be unique within the
    // document, since the children's ids are built from it.
    Json element(const std::string& id, int depth)
    {
        // Nested elements pass through here too, so the total counts them along with those
        // directly on a page.
        ++_elements;
        const Kind k = kind();
        Json e = Json::object();
        e["id"] = id;
        static constexpr std::array<const char*, 6> kTypes = {"button", "motion", "button", "slider", "stream", "scrolling"};
        // Half of the motion elements carry no type at all. Labels are written as "button", so
        // they differ only in their attributes, their single state and their lack of actions.
        if (k != Kind::Motion || chance(0.5))
            e["type"] = kTypes[std::size_t(k)];

        Json attributes = Json::object();
        attributes["Visible"] = chance(0.95) ? "1" : "0";
        attributes["Enable"] = "1";
        attributes["Touch"] = k == Kind::Label ? "0" : "1";
        attributes["Type"] = k == Kind::Slider ? "Slider" : (k == Kind::Scrolling ? "Scrolling" : "Button");
        attributes["LinkID"] = std::to_string(pick(1, 4000));
        attributes["Type Feedback"] = chance(0.7) ? "Local" : "LinkID";
        attributes["Value"] = k == Kind::Slider ? std::to_string(pick(0, 100)) : "0";
        if (k == Kind::Scrolling) {
            attributes["SubPage Show"] = numbered("SubPage ", pick(0, 9));
            attributes["Type Scrolling"] = "Vertical";
        }
        e["attributes"] = std::move(attributes);

        // Older projects number their states from "1".
        const bool legacy = chance(0.15);
        // Labels have one state; of the others one in five has three and the rest two.
        const int states = k == Kind::Label ? 1 : (chance(0.2) ? 3 : 2);
        Json stateMap = Json::object();
        if (legacy && chance(0.3))
            stateMap["All States"] = Json::object({{"text", label()}});
        for (int s = 0; s < states; ++s)
            stateMap[std::to_string(legacy ? s + 1 : s)] = style(k, s, depth);
        // Legacy elements get the keys "1", "2" and so on, newer ones "0", "1". Some legacy
        // elements also hold an "All States" entry, which comes first in the map.
        e["states"] = std::move(stateMap);
        // About three in ten legacy elements have no current_state, so the migration also meets
        // elements without one. Where it is written, it names a state that exists.
        if (!legacy || chance(0.7))
            e["current_state"] = legacy ? std::to_string(pick(1, states)) : "0";

        if (k != Kind::Label) {
            e["action1"] = pressActions(id);
            e["action0"] = Json::array({property("", "State", "0")});
        }
        // Depth 3 is the last level, which bounds the recursion at four levels. Nesting is
        // likelier below the top, 25 % against 12 %. An id such as p3_e12_c0_c1 shows the path
        // down to the element.
        if (depth < 3 && chance(depth == 0 ? 0.12 : 0.25)) {
            Json children = Json::array();
            const int n = pick(1, 4);
            for (int c = 0; c < n; ++c)
                children.push_back(element(id + "_c" + std::to_string(c), depth + 1));
            e["children"] = std::move(children);
        }
        return e;
    }

    Json page(int p, qsizetype bytes)
    {
        Json page = Json::object();
        // Every fifth page is a subpage: pages 4, 9 and 14 become SubPage 0, 1 and 2.
        const bool sub = p % 5 == 4;
        page["id"] = pageId(p);
        page["name"] = sub ? numbered("SubPage ", p / 5) : numbered("Page ", p);
        if (sub) {
            page["is_subpage"] = true;
            page["x"] = 200;
            page["y"] = 150;
            page["width"] = 1200;
            page["height"] = 800;
        }
        page["link_id"] = std::to_string(1000 + p);
        page["background_color"] = colour();
        if (!_resources.backgrounds.empty())
            page["background_image"] = resourcePath(_resources.backgrounds);
        page["action1"] = Json::array({property("", "Value", "1")});
        page["action0"] = Json::array();
        Json elements = Json::array();
        qsizetype written = 0;
        // Adds elements until their text reaches the wanted size. The last one may go past it, and
        // the page's own fields and the commas are not counted, so a page ends up slightly larger
        // than bytes.
        for (int e = 0; written < bytes; ++e) {
            Json item = element(numbered("p", p) + numbered("_e", e), 0);
            // Serialized only to learn the length, children included; build() serializes the whole
            // document again.
            written += qsizetype(item.dump().size());
            elements.push_back(std::move(item));
        }
        page["elements"] = std::move(elements);
        return page;
    }

    Rng& _rng;
    const Resources& _resources;
    int _pageCount = 1;
    int _elements = 0;
    int _resourceReferences = 0;
};

// Zips the content of the stage folder. The tool runs inside that folder and is given ".", so the
// entries get names such as icons/icon_0007.png without the stage's path.
bool pack(const QString& stage, const QString& bundle, QString* error)
{
    // zip adds to an archive that already exists, so entries of an earlier one would stay in it.
    QFile::remove(bundle);
    QProcess zip;
    zip.setWorkingDirectory(stage);
    // -D: no folder entries, as designer exports; -n: pictures and videos
    // that deflate cannot shrink are stored.
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-X"), QStringLiteral("-D"),
                                       QStringLiteral("-n"), QStringLiteral(".jpg:.mp4"), bundle, QStringLiteral(".")});
    // Waits without a time limit, since packing takes longer the larger the scale is.
    if (!zip.waitForFinished(-1) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        *error = QStringLiteral("zip failed: %1").arg(QString::fromLocal8Bit(zip.readAllStandardError()));
        return false;
    }
    return true;
}

// Reads back what the zip tool made of the stage.
bool describe(Bundle* bundle, QString* error)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(bundle->path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        *error = QStringLiteral("cannot reopen the bundle (libzip error %1)").arg(code);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // An entry without readable data is left out of all the counts.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            continue;
        ++bundle->entries;
        bundle->unpackedBytes += qint64(st.size);
        // Stored entries are copied out without inflating, so their number tells how much of the
        // extraction is plain copying.
        if (st.comp_method == ZIP_CM_STORE)
            ++bundle->storedEntries;
    }
    // Closes the archive without writing, which suits one that was only read.
    zip_discard(archive);
    bundle->bundleBytes = QFileInfo(bundle->path).size();
    return true;
}

} // namespace

// The steps depend on each other: the document needs the names of the staged files, packing needs
// project.json in the stage, and describe needs the finished archive. On failure the stage folder
// stays where it is, inside the caller's folder.
std::optional<Bundle> build(const QString& folder, const Options& options, QString* error)
{
    Rng rng(options.seed);
    const QString stage = folder + QStringLiteral("/stage");
    // Files left from an earlier call would otherwise be packed along with the new ones.
    QDir(stage).removeRecursively();
    if (!QDir().mkpath(stage)) {
        *error = QStringLiteral("cannot create %1").arg(stage);
        return std::nullopt;
    }
    Resources resources;
    if (!stageFiles(stage, options, rng, &resources, error))
        return std::nullopt;

    // 50 pages of about 400 KB each give the 20 MB document.
    Bundle bundle;
    DocumentWriter writer(rng, resources);
    // Scale 0.5 gives 25 pages; a very small scale rounds to 0 and is lifted to one page.
    bundle.pages = std::max(1, int(std::lround(50 * options.scale)));
    const Json project = writer.project(bundle.pages, 400 << 10);
    // Kept in the bundle as well as written to disk, so that a benchmark can time decoding without
    // reading the archive.
    bundle.projectJson = QByteArray::fromStdString(project.dump());
    bundle.elements = writer.elements();
    bundle.resourceReferences = writer.resourceReferences();
    if (!writeFile(stage + QStringLiteral("/project.json"), bundle.projectJson, error))
        return std::nullopt;

    bundle.path = folder + QStringLiteral("/corpus.vede");
    if (!pack(stage, bundle.path, error) || !describe(&bundle, error))
        return std::nullopt;
    // The stage holds a full unpacked copy, no longer needed once the archive has been made and
    // read back.
    QDir(stage).removeRecursively();
    return bundle;
}

} // namespace LoaderBenchCorpus
