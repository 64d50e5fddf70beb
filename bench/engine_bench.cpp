// Action engine benchmark: how long the engine takes to apply one controller
// message of 100 updates to a page of 300 controller-feedback buttons, and to
// carry out one press run of 20 actions on that page. Nothing is drawn: the
// registry's rebuild callbacks only count, and the screen rebuild is a no-op
// of the test canvas. See bench/README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoroTask>
#include <QLoggingCategory>

#include "emulator/engine/action_runner.h"
#include "emulator/document/element_lookup.h"
#include "emulator/document/page_refs.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kButtons = 300;
constexpr int kUpdatesPerMessage = 100;
constexpr int kOtherPages = 9;
constexpr double kMessageTargetMs = 1.0;

struct Settings {
    int iterations = 200;
    bool trace = false; // kro-e.ws debug lines on, as QT_LOGGING_RULES can ask of the player
};

std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == "--iterations" && i + 1 < arguments.size()) {
            bool ok = false;
            settings.iterations = arguments[++i].toInt(&ok);
            if (!ok || settings.iterations < 1)
                return std::nullopt;
        } else if (argument == "--ws-trace") {
            settings.trace = true;
        } else {
            return std::nullopt;
        }
    }
    return settings;
}

// ---- running a coroutine to its end ----

using TaskUtil::await;

// ---- the project ----

// A style map of the size designers leave behind.
Json style(const std::string& text, const std::string& color)
{
    return Json{{"text", text},           {"font", "Sans"},         {"font_size", "18px"},
                {"color", color},         {"background", "#202020"}, {"border_width", "1px"},
                {"border_color", "#404040"}, {"radius", "6px"},      {"align", "center"},
                {"icon", "icons/power.png"}};
}

Json twoStates()
{
    return Json{{"0", style("off", "#ffffff")}, {"1", style("on", "#00ff00")}};
}

Json button(const std::string& id, const std::string& feedback, const std::string& linkId)
{
    Json attributes = Json{{"Type", "Button"}, {"Type Feedback", feedback}};
    if (!linkId.empty())
        DocValues::setMember(attributes, "LinkID", linkId);
    return Json{{"id", id},
                {"type", "button"},
                {"x", 10},
                {"y", 10},
                {"width", 120},
                {"height", 48},
                {"attributes", std::move(attributes)},
                {"states", twoStates()},
                {"current_state", "0"}};
}

// "main": buttons b1..b300 with controller feedback on link identifiers 1..300,
// plain targets t1..t6, local-feedback buttons l1..l4 and the pressed button
// "press". Nine more pages of 300 buttons stand for the rest of a project.
Json project()
{
    Json pages = Json::array();
    Json elements = Json::array();
    for (int i = 1; i <= kButtons; ++i)
        elements.push_back(button("b" + std::to_string(i), "LinkID", std::to_string(i)));
    for (int i = 1; i <= 6; ++i)
        elements.push_back(button("t" + std::to_string(i), "Local", ""));
    for (int i = 1; i <= 3; ++i)
        elements.push_back(button("l" + std::to_string(i), "Local", "0"));
    elements.push_back(button("l4", "Local", "500"));
    elements.push_back(button("press", "Local", ""));
    pages.push_back(Json{{"id", "main"}, {"name", "Main"}, {"elements", std::move(elements)}});
    for (int p = 1; p <= kOtherPages; ++p) {
        Json other = Json::array();
        for (int i = 1; i <= kButtons; ++i)
            other.push_back(button("p" + std::to_string(p) + "b" + std::to_string(i), "LinkID",
                                   std::to_string(p * 1000 + i)));
        pages.push_back(Json{{"id", "page" + std::to_string(p)}, {"name", "Page " + std::to_string(p)},
                             {"elements", std::move(other)}});
    }
    return Json{{"pages", std::move(pages)}};
}

// Every third link identifier from 1 on, all set to `value`.
Json message(const std::string& value)
{
    Json updates = Json::array();
    for (int i = 0; i < kUpdatesPerMessage; ++i)
        updates.push_back(Json{{"LinkID", std::to_string(i * 3 + 1)}, {"Value", value}});
    return Json{{"protocol", "vede_api_v1"}, {"updates", std::move(updates)}};
}

Json action(const std::string& property, const std::string& value, const std::string& target)
{
    Json record = Json{{"type", "PROPERTY"}, {"property", property}, {"value", value}};
    if (!target.empty())
        DocValues::setMember(record, "target", target);
    return record;
}

Json condition(const std::string& kind, const std::string& stateValue, Json children)
{
    Json record = Json{{"type", "CONDITION"}, {"cond_type", kind}};
    if (kind != "else") {
        DocValues::setMember(record, "cond_property", "State");
        DocValues::setMember(record, "operator", "==");
        DocValues::setMember(record, "cond_value", stateValue);
    }
    DocValues::setMember(record, "children", std::move(children));
    return record;
}

// Twenty action records that leave every target in state `on` ("0" or "1"):
// 5 state changes, 4 style sets, a condition chain of three branches with
// two children in the taken one and one in each other, and 4 values with
// local feedback. 17 of them are carried out; the two skipped branches and
// their children are not.
Json pressList(const std::string& on)
{
    const std::string off = on == "1" ? "0" : "1";
    const std::string color = on == "1" ? "#ff0000" : "#0000ff";
    Json list = Json::array();
    list.push_back(action("State", on, ""));
    for (int i = 1; i <= 4; ++i)
        list.push_back(action("State", on, "t" + std::to_string(i)));
    list.push_back(action("color", color, "t5"));
    list.push_back(action("text", "run " + on, "t5"));
    list.push_back(action("font_size", on == "1" ? "20px" : "18px", "t6"));
    list.push_back(action("background", color, "t6"));
    list.push_back(condition("if", on, Json::array({action("State", on, "t5"), action("text", "taken", "t6")})));
    list.push_back(condition("else if", "9", Json::array({action("State", off, "t5")})));
    list.push_back(condition("else", "", Json::array({action("State", off, "t6")})));
    for (int i = 1; i <= 4; ++i)
        list.push_back(action("Value", on, "l" + std::to_string(i)));
    return list;
}

// ---- measuring ----

struct Figures {
    double medianMs = 0;
    double minMs = 0;
};

Figures summarize(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double middle = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return Figures{middle, samples.front()};
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A counter instead of a widget rebuild for every element of the page, in
// place of the canvas's recording callbacks.
void registerCounting(TestCanvas& canvas, const std::string& pageId, long* rebuilds)
{
    Json* page = PageRefs::findPage(canvas.document, pageId);
    for (Json* element : ElementLookup::walkElementDicts(*DocValues::member(*page, "elements")))
        canvas.registry.registerElement(pageId, DocValues::memberText(*element, "id").value_or(""),
                                        [rebuilds] { ++*rebuilds; }, element);
}

bool stateIs(TestCanvas& canvas, const std::string& elementId, const std::string& state)
{
    return DocValues::textOr(canvas.element("main", elementId), "current_state", "") == state;
}

void printRow(const char* what, const Figures& figures, const char* verdict)
{
    std::printf("%-34s median %8.3f ms   min %8.3f ms   %s\n", what, figures.medianMs, figures.minMs, verdict);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto settings = readArguments(app.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: engine_bench [--iterations N] [--ws-trace]\n");
        return 2;
    }
    // The player keeps the per-element feedback trace off by default.
    if (!settings->trace)
        QLoggingCategory::setFilterRules(QStringLiteral("kro-e.ws.debug=false"));

    TestCanvas canvas(project());
    canvas.showPage("main");
    long rebuilds = 0;
    registerCounting(canvas, "main", &rebuilds);
    ActionRunner& runner = *canvas.runner;

    std::printf("engine_bench: %d iterations, page of %d controller-feedback buttons, %d pages in all\n",
                settings->iterations, kButtons, kOtherPages + 1);
    bool sane = true;

    // 1. One message of 100 updates; the values alternate so every update
    // changes its button's state.
    const Json messages[2] = {message("1"), message("0")};
    std::vector<double> samples;
    for (int i = -1; i < settings->iterations; ++i) { // -1: warm-up
        Json next = messages[(i + 1) % 2];
        rebuilds = 0;
        const auto start = Clock::now();
        await(runner.applyWsUpdates(std::move(next)));
        const double elapsed = millisecondsSince(start);
        canvas.calls.clear();
        if (i >= 0)
            samples.push_back(elapsed);
        const std::string expected = (i + 1) % 2 == 0 ? "1" : "0";
        if (rebuilds != kUpdatesPerMessage || !stateIs(canvas, "b1", expected) || !stateIs(canvas, "b298", expected)
            || !stateIs(canvas, "b2", "0"))
            sane = false;
    }
    const Figures messageFigures = summarize(samples);

    // 2. One press run of 20 actions, refreshing its elements at the end.
    const Json lists[2] = {pressList("1"), pressList("0")};
    Json& press = canvas.element("main", "press");
    samples.clear();
    for (int i = -1; i < settings->iterations; ++i) {
        const std::string on = (i + 1) % 2 == 0 ? "1" : "0";
        Json list = lists[(i + 1) % 2];
        rebuilds = 0;
        const auto start = Clock::now();
        ActionRunner::clearActionFlags(list);
        await(runner.runActions(std::move(list), &press, true));
        const double elapsed = millisecondsSince(start);
        canvas.calls.clear();
        if (i >= 0)
            samples.push_back(elapsed);
        // press, t1..t6, l1..l4: eleven elements changed and rebuilt.
        if (rebuilds != 11 || !stateIs(canvas, "t4", on) || !stateIs(canvas, "t5", on) || !stateIs(canvas, "l4", on)
            || !stateIs(canvas, "press", on))
            sane = false;
    }
    const Figures press20 = summarize(samples);

    std::printf("\n");
    char verdict[64];
    std::snprintf(verdict, sizeof verdict, "target <= %.2f ms: %s", kMessageTargetMs,
                  messageFigures.medianMs <= kMessageTargetMs ? "PASS" : "OVER");
    printRow("message of 100 updates", messageFigures, verdict);
    std::printf("%-34s median %8.3f us   min %8.3f us\n", "  per update", messageFigures.medianMs * 1000 / kUpdatesPerMessage,
                messageFigures.minMs * 1000 / kUpdatesPerMessage);
    printRow("press run of 20 actions", press20, "no target");
    if (!sane) {
        std::printf("\nthe engine did not change the elements as expected; the figures are not comparable\n");
        return 1;
    }
    return 0;
}
