// The project's own settings: where the controller is, the design size (and
// what it leaves of a given screen), the screensaver.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QRegularExpression>
#include <QUrl>

#include "services/checker/project_check_parts.h"
#include "services/checker/project_check_walk.h"
#include "services/controller/project_websocket_config.h"

namespace ProjectCheck {

namespace {

// Takes host and port from ProjectWebSocketConfig instead of the raw keys, so a message can name
// the address in use even when a key is missing or unusable.
std::string whereItConnects(const Json& document)
{
    return "ws://" + ProjectWebSocketConfig::hostFromProject(document).toStdString() + ":"
           + std::to_string(ProjectWebSocketConfig::portFromProject(document));
}

// websocket_ip goes first: websocket_url is looked at only when the trimmed ip is empty, and the
// warning about a missing address needs both to be empty. The panel and port checks run in every
// case, so one document can get several findings here.
void checkController(const Json& document, std::vector<Finding>& findings)
{
    const std::string ip = DocValues::trimmed(DocValues::textOr(document, "websocket_ip", ""));
    const std::string url = DocValues::trimmed(DocValues::textOr(document, "websocket_url", ""));
    // Brackets and colons are in the set so that IPv6 literals such as [::1] pass. Spaces and
    // slashes are not, so a whole URL put in websocket_ip is reported.
    static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9._\\-\\[\\]:]+$"));
    if (!ip.empty()) {
        if (!QString::fromStdString(ip).contains(hostChars) || ip.find("://") != std::string::npos)
            findings.push_back({Severity::Error, "controller-address", {},
                                "websocket_ip " + inQuotes(ip) + " is not a host name or address"});
    } else if (url.empty()) {
        findings.push_back({Severity::Warning, "controller-address", {},
                            "no controller address (websocket_ip or websocket_url): the player connects to "
                                + whereItConnects(document)});
    } else {
        // StrictMode makes malformed text invalid; the tolerant default would quietly repair some
        // mistakes and hide them from this check.
        const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
        if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) != 0
            || parsed.host().isEmpty())
            findings.push_back({Severity::Error, "controller-address", {},
                                "websocket_url " + inQuotes(url) + " is not a ws:// address with a host: the player connects to "
                                    + whereItConnects(document)});
        else if (parsed.port() > 65535)
            findings.push_back({Severity::Error, "controller-address", {},
                                "websocket_url " + inQuotes(url) + " has a port above 65535"});
    }
    // The panel number gives the port when "websocket_port" does not.
    if (const Json* panel = DocValues::member(document, "panel_id")) {
        // A missing panel_id never gets here and is no finding. Text that does not read as an
        // integer gives an empty result; "0" and "-3" do read as integers and are caught by the
        // second test.
        const auto number = DocValues::readInt(DocValues::trimmed(DocValues::asText(*panel)));
        if (!number || *number <= 0)
            findings.push_back({Severity::Warning, "controller-address", {},
                                "panel_id " + inQuotes(DocValues::asText(*panel))
                                    + " is not a panel number above 0: it counts as panel 1"});
    }
    if (const auto port = DocValues::memberText(document, "websocket_port")) {
        // Below 1 or unreadable is a warning, because the player still connects somewhere; above
        // 65535 is an error, because nothing can connect. So "0" warns, "65535" passes and "70000"
        // is an error.
        const auto number = DocValues::readInt(DocValues::trimmed(*port));
        if (!number || *number <= 0)
            findings.push_back({Severity::Warning, "controller-address", {},
                                "websocket_port " + inQuotes(*port) + " is not a port number: the player connects to "
                                    + whereItConnects(document)});
        else if (*number > 65535)
            findings.push_back({Severity::Error, "controller-address", {},
                                "websocket_port " + inQuotes(*port) + " is above 65535: no connection can be made"});
    }
}

void checkDesignSize(const Json& document, const Options& options, std::vector<Finding>& findings)
{
    // Defaults that stay in place for a key that is missing or not a number. With only
    // global_height set to 1080, the bands below are worked out for 1920 x 1080.
    double size[2] = {1920, 1200};
    bool usable = true;
    const char* keys[2] = {"global_width", "global_height"};
    for (int i = 0; i < 2; ++i) {
        // NaN marks a missing or non-numeric value. It has to be tested before the range check,
        // which NaN would also fail, and the message would then claim that the design has no area.
        const double value = DocValues::numberOr(document, keys[i], std::nan(""));
        if (std::isnan(value)) {
            findings.push_back({Severity::Warning, "design-size", {},
                                std::string(keys[i]) + " is missing or not a number: the player uses "
                                    + std::to_string(int(size[i]))});
        } else if (!(value > 0) || !std::isfinite(value)) {
            findings.push_back({Severity::Error, "design-size", {},
                                std::string(keys[i]) + " is " + DocValues::ecmaNumberText(value)
                                    + ": the design has no area"});
            // The loop goes on, so a bad width does not hide a bad height. Only the band
            // calculation is dropped, since it divides by both sizes.
            usable = false;
        } else {
            size[i] = value;
        }
    }
    // Without a given screen there is nothing to compare with, and an empty one would make the
    // divisor screenW * screenH zero.
    if (!usable || !options.screen || options.screen->isEmpty())
        return;
    // The design is scaled uniformly into the screen; what it does not
    // cover are black bands.
    const double screenW = options.screen->width();
    const double screenH = options.screen->height();
    // The smaller ratio keeps the whole design visible and fills one axis. A 1920 x 1200 design on
    // a 1280 x 720 screen has the ratios 0.667 and 0.6, so it is drawn at 1152 x 720; that covers
    // 0.9 of the screen and leaves 10% as bands.
    const double scale = std::min(screenW / size[0], screenH / size[1]);
    const double covered = (size[0] * scale) * (size[1] * scale) / (screenW * screenH);
    const double bands = 1.0 - covered;
    // Bands under half a percent round to 0 and are not reported, so tiny differences in aspect
    // ratio stay silent.
    const int percent = int(std::lround(bands * 100));
    if (percent < 1)
        return;
    // One axis fills the screen up to floating-point rounding, and the half pixel keeps that
    // rounding from passing for a side band. In the example above 1152 is less than 1279.5, so the
    // bands are left and right.
    const bool sideBands = size[0] * scale < screenW - 0.5;
    findings.push_back({Severity::Warning, "screen-bands", {},
                        "the design " + DocValues::ecmaNumberText(size[0]) + " x " + DocValues::ecmaNumberText(size[1])
                            + " on a " + std::to_string(options.screen->width()) + " x "
                            + std::to_string(options.screen->height()) + " screen leaves black bands "
                            + (sideBands ? "left and right" : "above and below") + ": " + std::to_string(percent)
                            + "% of the screen"});
}

// Any non-empty array counts; the records in it are not examined.
bool hasActions(const Json& document, const char* key)
{
    const Json* list = DocValues::member(document, key);
    return list && list->is_array() && !list->empty();
}

// Compares two things: whether a start time is set, and whether the project gives the screensaver
// anything to do. A finding appears when the time is unreadable or when one is there without the
// other. With neither, nothing is reported.
void checkScreensaver(const Json& document, std::vector<Finding>& findings)
{
    const std::optional<std::string> time = DocValues::memberText(document, "screensaver_time");
    const std::string linkId = DocValues::trimmed(DocValues::textOr(document, "screensaver_link_id", ""));
    const bool acts = hasActions(document, "screensaver_action1") || hasActions(document, "screensaver_action0");
    // The end actions alone also count as wanting a screensaver, which is why the start actions
    // are looked at again further down.
    const bool wanted = !linkId.empty() || acts;
    const std::string timeText = DocValues::trimmed(time.value_or(""));
    const auto seconds = DocValues::readInt(timeText);
    // An empty time is not treated as malformed; it goes on to the last branch, where it is called
    // missing. Non-empty text also proves that `time` holds a value, so it can be dereferenced in
    // the message.
    if (!timeText.empty() && !seconds) {
        // The same bad time is an error when a link id or actions depend on it and only a warning
        // when nothing would have happened anyway.
        findings.push_back({wanted ? Severity::Error : Severity::Warning, "screensaver", {},
                            "screensaver_time " + inQuotes(*time)
                                + " is not a whole number of seconds: the screensaver is off"});
        return;
    }
    // Zero, negative and missing times all go to the other branch, where they matter only if
    // something is wanted. Inside this one, a screensaver with nothing but screensaver_action0 is
    // reported for doing nothing at its start.
    if (seconds && *seconds > 0) {
        if (!wanted)
            findings.push_back({Severity::Warning, "screensaver", {},
                                "screensaver_time is " + timeText
                                    + " s but there is no screensaver_link_id and no screensaver action: "
                                      "the screensaver starts and does nothing"});
        else if (linkId.empty() && !hasActions(document, "screensaver_action1"))
            findings.push_back({Severity::Warning, "screensaver", {},
                                "the screensaver has no screensaver_link_id and no start actions: "
                                "nothing happens when it starts"});
    } else if (wanted) {
        findings.push_back({Severity::Warning, "screensaver", {},
                            std::string(linkId.empty() ? "screensaver actions are" : "screensaver_link_id is")
                                + " set but screensaver_time is " + (timeText.empty() ? "missing" : timeText)
                                + ": the screensaver never starts"});
    }
}

} // namespace

// The three checks are independent and only append, so the findings come out in the order of these
// calls.
void checkSettings(const Json& document, const Options& options, std::vector<Finding>& findings)
{
    checkController(document, findings);
    checkDesignSize(document, options, findings);
    checkScreensaver(document, findings);
}

} // namespace ProjectCheck
