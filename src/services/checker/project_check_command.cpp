/*
 * The command-line side of the checker: reads the arguments, runs the check to its end and writes
 * the result as text or JSON. runCheck blocks in the event loop while the coroutine check() works,
 * and check() ends the loop once it has stored its result. The two share one Report on runCheck's
 * stack, filled beforehand as a failure so that it is valid even if no result arrives. The exit
 * code comes from that Report, not from the event loop.
 */
#include "services/checker/project_check_command.h"

#include <map>
#include <vector>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include "common/json.h"
#include "common/peer_log.h"

namespace ProjectCheck {

namespace {

std::string shown(const std::string& text)
{
    return PeerLog::printable(QByteArray::fromStdString(text), 400).toStdString();
}

std::string locationText(const Location& location)
{
    std::string text;
    auto add = [&text](const char* what, const std::string& value) {
        if (value.empty())
            return;
        // An empty label adds neither word nor blank; the action uses this because its text, such
        // as "action1[2]", already says what it is. An element 7 in state on gives "element 7,
        // state on".
        text += (text.empty() ? "" : ", ") + std::string(what) + (what[0] ? " " : "") + shown(value);
    };
    add("element", location.elementId);
    add("state", location.state);
    add("", location.action);
    add("file", location.file);
    return text;
}

std::string pageHeading(const Location& location)
{
    // Must stay the same text as the first group in writeText. Page headings begin with "page", so
    // none can be mistaken for it.
    if (location.pageId.empty() && location.pageName.empty())
        return "project";
    std::string heading = "page \"" + shown(location.pageId) + "\"";
    // The name is added only when it tells more than the id: page "3" (Main), but just page "Main"
    // when both are Main.
    if (!location.pageName.empty() && location.pageName != location.pageId)
        heading += " (" + shown(location.pageName) + ")";
    return heading;
}

// The report must outlive this task; runCheck keeps it on its stack while the loop runs.
QCoro::Task<> check(QString path, Options options, Report* report)
{
    auto checking = checkProject(path, options);
    *report = co_await std::move(checking);
    // Comes after the report is stored, since runCheck returns it as soon as the loop ends.
    QCoreApplication::exit(0);
}

} // namespace

std::optional<QSize> parseScreen(const QString& text)
{
    // At most five digits a side, so the conversion to int below cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX\u00d7]\\s*(\\d{1,5})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    // A width or height of 0 makes the size empty, so "0x1080" is turned down too.
    return size.isEmpty() ? std::nullopt : std::optional<QSize>(size);
}

void writeText(const Report& report, std::ostream& out)
{
    const std::string name = shown(report.path.toStdString());
    if (!report.loaded) {
        out << name << ": cannot be loaded: " << shown(report.loadError) << '\n';
        return;
    }
    const int errors = report.errorCount();
    const int warnings = report.warningCount();
    out << name << ": " << errors << (errors == 1 ? " error, " : " errors, ") << warnings
        << (warnings == 1 ? " warning" : " warnings") << '\n';
    // Groups in the order they first occur, the project's own first.
    std::vector<std::string> order{"project"};
    // Holds pointers into report.findings, which stays unchanged while they are in use.
    std::map<std::string, std::vector<const Finding*>> groups;
    for (const Finding& finding : report.findings) {
        const std::string heading = pageHeading(finding.location);
        // Adds a heading only the first time it occurs; "project" is in the list from the start.
        if (!groups.count(heading) && heading != "project")
            order.push_back(heading);
        groups[heading].push_back(&finding);
    }
    for (const std::string& heading : order) {
        // Uses find because the project group may have no findings, and then its heading is left
        // out.
        auto group = groups.find(heading);
        if (group == groups.end())
            continue;
        out << heading << '\n';
        for (const Finding* finding : group->second) {
            const std::string where = locationText(finding->location);
            // "error" is padded to the seven letters of "warning" so that the columns line up.
            out << "  " << (finding->severity == Severity::Error ? "error  " : "warning") << "  "
                << (where.empty() ? "" : where + ": ") << shown(finding->message) << "  [" << finding->code << "]\n";
        }
    }
}

void writeJson(const Report& report, std::ostream& out)
{
    Json result = Json::object();
    result["project"] = report.path.toStdString();
    result["loaded"] = report.loaded;
    if (!report.loaded) {
        result["error"] = report.loadError;
    } else {
        result["errors"] = report.errorCount();
        result["warnings"] = report.warningCount();
        Json findings = Json::array();
        for (const Finding& finding : report.findings) {
            Json item = Json::object();
            item["severity"] = severityName(finding.severity);
            item["code"] = finding.code;
            const Location& at = finding.location;
            // Either of the two is enough for the key, and then both are written, so one may be an
            // empty text.
            if (!at.pageId.empty() || !at.pageName.empty())
                item["page"] = Json{{"id", at.pageId}, {"name", at.pageName}};
            for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"element", &at.elementId},
                                             {"state", &at.state},
                                             {"action", &at.action},
                                             {"file", &at.file}}) {
                if (!value->empty())
                    item[key] = *value;
            }
            item["message"] = finding.message;
            findings.push_back(std::move(item));
        }
        result["findings"] = std::move(findings);
    }
    JsonText::write(result, out, JsonText::Layout::Pretty, true);
    out << '\n';
}

int runCheckCommand(const QStringList& arguments, std::ostream& out, std::ostream& err)
{
    QString path;
    Options options;
    bool json = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--json")) {
            json = true;
        } else if (argument == QLatin1String("--screen")) {
            // Stepping i past the value keeps it from being read as the project path. A missing
            // value and one that does not parse both end in the error below.
            options.screen = i + 1 < arguments.size() ? parseScreen(arguments[++i]) : std::nullopt;
            if (!options.screen) {
                err << "kro_e_player --check: --screen takes WIDTHxHEIGHT in pixels, such as 1920x1080\n";
                return 2;
            }
        } else if (path.isEmpty() && !argument.startsWith(QLatin1Char('-'))) {
            path = argument;
        }
    }
    if (path.isEmpty()) {
        err << "usage: kro_e_player --check PROJECT [--json] [--screen WxH]\n";
        return 2;
    }
    const Report report = runCheck(path, options);
    if (json)
        writeJson(report, out);
    else
        writeText(report, out);
    out.flush();
    return report.exitCode();
}

Report runCheck(const QString& path, const Options& options)
{
    Report report;
    report.path = path;
    // Stays in place if the loop ends before check() stores a result; as loaded is false, the exit
    // code is then 2.
    report.loadError = "the check did not finish";
    // What the loader and the font registry log is in the findings; their
    // lines would only repeat it.
    QLoggingCategory::setFilterRules(QStringLiteral("kro-e.*=false"));
    // Started from the running loop so that exit() always reaches it.
    QTimer::singleShot(0, [&] { check(path, options, &report); });
    // Blocks until check() calls exit, which keeps the variables the timer's lambda refers to
    // alive for as long as it needs them.
    QCoreApplication::exec();
    return report;
}

} // namespace ProjectCheck
