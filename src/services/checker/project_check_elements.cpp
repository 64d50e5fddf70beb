// Elements: ids, sliders, streams, feedback types and the link ids they
// share; and the pictures the document names that are not there.

#include <cmath>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include <QRegularExpression>
#include <QUrl>

#include "emulator/document/slider_helpers.h"
#include "emulator/document/state_helpers.h"
#include "emulator/scene/icon_symbol.h"
#include "emulator/scene/texture_layout.h"
#include "services/checker/project_check_parts.h"
#include "services/checker/project_check_walk.h"

namespace ProjectCheck {

namespace {

std::string number(double value) { return SliderHelpers::formatSliderValue(value); }

// Finds the style that holds the slider's step. The pointer leads into the element, so it is valid
// only as long as the element is; null when there are no states or the style is not an object.
const Json* trackStyle(const Json& element)
{
    const Json* states = DocValues::member(element, "states");
    if (!states || !states->is_object())
        return nullptr;
    const Json* style = DocValues::member(*states, StateHelpers::sliderTrackSplitStateKeys(*states).first);
    return style && style->is_object() ? style : nullptr;
}

void checkSlider(const Json& element, const Where& where, std::vector<Finding>& findings)
{
    const SliderLimits limits = SliderHelpers::sliderLimitsFromElement(element);
    if (limits.up == limits.down) {
        findings.push_back({Severity::Error, "slider-limits", where(),
                            "the slider's limits are equal (" + number(limits.up) + "): it cannot move"});
        // With a range of 0 the step checks have nothing to measure, so equal limits give this one
        // finding.
        return;
    }
    // Only a warning, and the step is still checked: the range below is taken without its sign, so
    // limits of 0 up and 100 down give 100.
    if (limits.up < limits.down)
        findings.push_back({Severity::Warning, "slider-limits", where(),
                            "the slider's limits are inverted: slider-up-limit " + number(limits.up)
                                + " is below slider-down-limit " + number(limits.down)});
    const Json* style = trackStyle(element);
    const Json* stepValue = style ? DocValues::member(*style, "slider-step") : nullptr;
    const double written = SliderHelpers::parseSliderNum(stepValue, 1);
    // Written as a negation so that a NaN is caught as well, which "written <= 0" would let
    // through.
    if (!(written > 0)) {
        findings.push_back({Severity::Warning, "slider-step", where(),
                            "slider-step " + inQuotes(stepValue ? DocValues::asText(*stepValue) : "")
                                + " is not a number above 0: the step 1 is used"});
    }
    const double step = SliderHelpers::sliderStepFromElement(element);
    const double range = std::fabs(limits.up - limits.down);
    const double steps = range / step;
    // Allows for rounding: a range of 0.3 with step 0.1 gives 2.9999999999999996 steps and passes,
    // while 100 with step 30 gives 3.33 and is reported. The tolerance grows with the number of
    // steps but never falls below 1e-9, and a result that is not finite is skipped.
    if (std::isfinite(steps) && std::fabs(steps - std::round(steps)) > 1e-9 * std::fmax(1.0, steps))
        findings.push_back({Severity::Warning, "slider-step", where(),
                            "slider-step " + number(step) + " does not divide the range " + number(limits.down)
                                + ".." + number(limits.up) + ": the last step is shorter"});
}

// An address a player can open: a URL with a scheme and, but for files, a
// host; no blanks inside.
bool usableStreamAddress(const std::string& address)
{
    static const QRegularExpression blank(QStringLiteral("\\s"));
    const QString text = QString::fromStdString(address);
    if (text.contains(blank))
        return false;
    // Strict mode keeps QUrl from repairing a malformed address and then calling it valid.
    const QUrl url(text, QUrl::StrictMode);
    // No scheme at all fails here, and so does a single letter, which is how a Windows path such
    // as C:/clip.mp4 parses.
    if (!url.isValid() || url.scheme().size() < 2)
        return false;
    return url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 || !url.host().isEmpty();
}

void checkStream(const Json& element, const Where& where, std::vector<Finding>& findings)
{
    const Json* states = DocValues::member(element, "states");
    bool any = false;
    if (states && states->is_object()) {
        for (const auto& [key, style] : states->items()) {
            if (!style.is_object())
                continue;
            const std::string address = DocValues::trimmed(DocValues::textOr(style, "stream-url", ""));
            if (address.empty())
                continue;
            // Set before the address is judged, so an element whose only address is bad gets the
            // error but not the warning that it has none.
            any = true;
            if (!usableStreamAddress(address)) {
                // where() describes the element, and the state is filled in here because this loop
                // walks the states itself. The same bad address in two states gives two findings.
                Location at = where();
                at.state = key;
                findings.push_back({Severity::Error, "stream-address", at,
                                    "stream-url " + inQuotes(address) + " is no address a player can open "
                                        "(a URL such as rtsp://camera/stream)"});
            }
        }
    }
    if (!any)
        findings.push_back({Severity::Warning, "stream-address", where(),
                            "the stream element has no stream-url: it shows only its box"});
}

struct LinkUse {
    Location first;
    std::map<std::string, int> byFeedback; // feedback type -> elements
};

} // namespace

// Works in two steps: the walk checks each element by itself and collects the link ids, and the
// loop after it compares the elements that share one. The comparison has to wait for the whole
// walk because a link id may occur on several pages.
void checkElements(const Json& document, std::vector<Finding>& findings)
{
    // Link ids in the order they first occur, with the feedback types of
    // the elements that carry them.
    std::vector<std::string> linkOrder;
    std::map<std::string, LinkUse> links;
    forEachPage(document, [&](const Json& page) {
        // Made anew for each page, so the same id on two pages is no duplicate.
        std::unordered_map<std::string, int> idCount;
        forEachElementOnPage(page, [&](const Json& element, const Where& where) {
            if (auto id = DocValues::memberText(element, "id"); id && !id->empty()) {
                // Equal to 2, not above 1: an id used three times is reported once, at its second
                // element.
                if (++idCount[*id] == 2)
                    findings.push_back({Severity::Error, "element-id-duplicate", where(),
                                        "another element on this page has the id " + inQuotes(*id)
                                            + ": actions aimed at it reach only the first"});
            }
            const std::string type = DocValues::textOr(element, "type", "motion");
            if (type == "slider")
                checkSlider(element, where, findings);
            else if (type == "stream")
                checkStream(element, where, findings);

            const Json* attributes = DocValues::member(element, "attributes");
            static const Json kNone = Json::object();
            // Falls back to a shared empty object, so the reads below get their defaults: "Local"
            // feedback and no LinkID.
            const Json& attrs = attributes && attributes->is_object() ? *attributes : kNone;
            const std::string feedback = DocValues::textOr(attrs, "Type Feedback", "Local");
            const std::string linkId = DocValues::trimmed(DocValues::textOr(attrs, "LinkID", ""));
            // "LinkID" is the one type whose state follows the controller.
            if (feedback == "LinkID" && linkId.empty())
                findings.push_back({Severity::Error, "feedback-no-link-id", where(),
                                    "\"Type Feedback\" is \"LinkID\" but the element has no LinkID: "
                                    "its state never changes"});
            // Counts the element whatever its feedback type, since the comparison below needs
            // those that do not follow the controller too.
            if (!linkId.empty()) {
                auto [use, fresh] = links.try_emplace(linkId);
                if (fresh) {
                    use->second.first = where();
                    linkOrder.push_back(linkId);
                }
                ++use->second.byFeedback[feedback];
            }
        });
    });
    for (const std::string& linkId : linkOrder) {
        // The id is sure to be there, because linkOrder only gets ids that were just added to
        // links.
        const LinkUse& use = links[linkId];
        // They disagree when some follow the controller and some do not.
        const bool following = use.byFeedback.count("LinkID") > 0;
        // Three elements with "LinkID" and one with "Local" are reported as '3 with "LinkID", 1
        // with "Local"'. Types that differ but do not include "LinkID" are left alone, as is a
        // link id whose elements all have the same type.
        if (!following || use.byFeedback.size() < 2)
            continue;
        std::string counts;
        for (const auto& [feedback, elements] : use.byFeedback)
            counts += (counts.empty() ? "" : ", ") + std::to_string(elements) + " with " + inQuotes(feedback);
        findings.push_back({Severity::Warning, "link-id-feedback-mixed", use.first,
                            "the elements with LinkID " + inQuotes(linkId)
                                + " disagree on \"Type Feedback\" (" + counts + ")"});
    }
}

void checkPictureNames(const Json& document, std::vector<Finding>& findings)
{
    const std::optional<std::string> folder = DocValues::memberText(document, "_project_path");
    // Looks only at the end of the name and ignores case: "logo.PNG" counts as a picture name,
    // "home" does not.
    static const QRegularExpression pictureName(QStringLiteral("\\.(png|jpe?g|gif|bmp|svg|webp|ico|tiff?)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    auto missing = [&](const Location& at, const std::string& key, const std::string& value) {
        Location location = at;
        // The file is added to a copy, so the location passed in stays as it was.
        location.file = fileInProject(value, document);
        findings.push_back({Severity::Error, "picture-missing", location,
                            key + " " + inQuotes(value) + ": no such file in the project"});
    };
    forEachPage(document, [&](const Json& page) {
        // Trimmed first, so a value of nothing but blanks counts as no background.
        const std::string background = DocValues::trimmed(DocValues::textOr(page, "background_image", ""));
        if (!background.empty() && !TextureLayout::resolvePathText(background, folder))
            missing(pageLocation(page), "background_image", background);
    });
    // Each style that names a missing picture gets its own finding, unlike checkPictures, which
    // reports a file once.
    forEachStyle(document, [&](const Json&, const Json& style, const Where& where) {
        const std::string image = DocValues::trimmed(DocValues::textOr(style, "image", ""));
        if (!image.empty() && !TextureLayout::resolvePathText(image, folder))
            missing(where(), "image", image);
        // An icon that is no file is drawn as a glyph; one that reads as a
        // picture's file name was meant to be a picture.
        const std::optional<std::string> icon = IconSymbol::rawValue(style);
        // All three must hold: an icon is written, it resolves to no picture, and it reads like a
        // picture's file name. So "logo.png" without its file is reported, while "home" is left to
        // be a glyph.
        if (icon && !IconSymbol::imagePath(style, folder) && QString::fromStdString(*icon).contains(pictureName))
            missing(where(), "icon", *icon);
    });
}

} // namespace ProjectCheck
