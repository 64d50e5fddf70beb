// Link-identifier feedback cache benchmark: a controller that sends many
// distinct link identifiers (300,000 in messages of 1,000 updates, none of
// them on the page), and the replay of a full cache after a page change on a
// page of 300 controller-feedback buttons. Nothing is drawn: the registry's
// rebuild callbacks only count. See bench/README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLoggingCategory>

#include "emulator/document/element_lookup.h"
#include "emulator/document/page_refs.h"
#include "emulator/engine/action_runner.h"
#include "support/task_util.h"
#include "support/test_canvas.h"
#include "support/test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using TaskUtil::await;

constexpr int kButtons = 300;

struct Settings {
    int ids = 300000;
    int perMessage = 1000;
    int cached = 10000;
    int replays = 20;
};

std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        int* field = argument == "--ids"           ? &settings.ids
                     : argument == "--per-message" ? &settings.perMessage
                     : argument == "--cached"      ? &settings.cached
                     : argument == "--replays"     ? &settings.replays
                                                   : nullptr;
        if (!field || i + 1 >= arguments.size())
            return std::nullopt;
        bool ok = false;
        *field = arguments[++i].toInt(&ok);
        if (!ok || *field < 1)
            return std::nullopt;
    }
    if (settings.cached < kButtons)
        return std::nullopt;
    return settings;
}

Json button(const std::string& id, const std::string& linkId)
{
    const auto style = [](const char* text) {
        return Json{{"text", text}, {"color", "#ffffff"}, {"background", "#202020"}, {"font_size", "18px"}};
    };
    return Json{{"id", id},
                {"type", "button"},
                {"attributes", Json{{"Type", "Button"}, {"Type Feedback", "LinkID"}, {"LinkID", linkId}}},
                {"states", Json{{"0", style("off")}, {"1", style("on")}}},
                {"current_state", "0"}};
}

// "main": buttons b1..b300 on link identifiers 1..300; "other": one button,
// the page shown while the cache fills.
Json project()
{
    Json elements = Json::array();
    for (int i = 1; i <= kButtons; ++i)
        elements.push_back(button("b" + std::to_string(i), std::to_string(i)));
    return Json{{"pages", Json::array({Json{{"id", "main"}, {"name", "Main"}, {"elements", std::move(elements)}},
                                       Json{{"id", "other"},
                                            {"name", "Other"},
                                            {"elements", Json::array({button("o1", "o1")})}}})}};
}

Json messageOf(const std::vector<std::string>& linkIds, std::size_t from, std::size_t count, const std::string& value)
{
    Json updates = Json::array();
    for (std::size_t i = from; i < from + count && i < linkIds.size(); ++i)
        updates.push_back(Json{{"LinkID", linkIds[i]}, {"Value", value}});
    return Json{{"protocol", "vede_api_v1"}, {"updates", std::move(updates)}};
}

void registerCounting(TestCanvas& canvas, const std::string& pageId, long* rebuilds)
{
    Json* page = PageRefs::findPage(canvas.document, pageId);
    for (Json* element : ElementLookup::walkElementDicts(*DocValues::member(*page, "elements")))
        canvas.registry.registerElement(pageId, DocValues::memberText(*element, "id").value_or(""),
                                        [rebuilds] { ++*rebuilds; }, element);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t at = std::min(samples.size() - 1, std::size_t(p * double(samples.size() - 1) + 0.5));
    return samples[at];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto settings = readArguments(app.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: link_cache_bench [--ids N] [--per-message N] [--cached N (>= %d)] [--replays N]\n",
                     kButtons);
        return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("kro-e.ws.debug=false"));
    bool sane = true;

    // 1. The flood: distinct link identifiers that no element shows, on the
    // page of 300 buttons.
    {
        TestCanvas canvas(project());
        canvas.showPage("main");
        long rebuilds = 0;
        registerCounting(canvas, "main", &rebuilds);
        std::vector<std::string> ids;
        ids.reserve(std::size_t(settings->ids));
        for (int i = 0; i < settings->ids; ++i)
            ids.push_back("flood-" + std::to_string(i));

        const qint64 residentBefore = TestUtil::residentBytes();
        std::vector<double> perMessage;
        const auto start = Clock::now();
        for (std::size_t from = 0; from < ids.size(); from += std::size_t(settings->perMessage)) {
            Json message = messageOf(ids, from, std::size_t(settings->perMessage), "1");
            const auto sent = Clock::now();
            await(canvas.runner->applyWsUpdates(std::move(message)));
            perMessage.push_back(millisecondsSince(sent));
            canvas.calls.clear();
        }
        const double totalMs = millisecondsSince(start);
        const qint64 residentAfter = TestUtil::residentBytes();
        const auto& cache = canvas.runner->linkIdFeedbackCache();
        if (!cache.contains(ids.back()) || rebuilds != 0) {
            std::fprintf(stderr, "flood: newest %s, %ld elements rebuilt\n",
                         cache.contains(ids.back()) ? "cached" : "missing", rebuilds);
            sane = false;
        }

        std::printf("link_cache_bench: %d distinct link ids in %zu messages of %d, page of %d feedback buttons\n",
                    settings->ids, perMessage.size(), settings->perMessage, kButtons);
        std::printf("  flood total            %10.1f ms\n", totalMs);
        std::printf("  per message  median    %10.3f ms   p99 %10.3f ms   max %10.3f ms\n", percentile(perMessage, 0.5),
                    percentile(perMessage, 0.99), percentile(perMessage, 1.0));
        std::printf("  first 10 messages      %10.3f ms each (median); last 10 %10.3f ms\n",
                    percentile(std::vector<double>(perMessage.begin(), perMessage.begin() + std::min<std::size_t>(10, perMessage.size())), 0.5),
                    percentile(std::vector<double>(perMessage.end() - std::min<std::size_t>(10, perMessage.size()), perMessage.end()), 0.5));
        std::printf("  cache entries at end   %10zu\n", std::size_t(cache.size()));
        std::printf("  resident growth        %10.1f MB\n", double(residentAfter - residentBefore) / 1e6);
    }

    // 2. The replay: a cache of `cached` link identifiers, 300 of them the
    // buttons' (spread over the cache), filled while another page shows;
    // then "main" is shown and the cache replayed onto it.
    {
        TestCanvas canvas(project());
        canvas.showPage("other");
        std::vector<std::string> ids;
        const int step = settings->cached / kButtons;
        for (int i = 0, shown = 1; i < settings->cached; ++i) {
            if (i % step == 0 && shown <= kButtons)
                ids.push_back(std::to_string(shown++));
            else
                ids.push_back("other-" + std::to_string(i));
        }
        for (std::size_t from = 0; from < ids.size(); from += 1000)
            await(canvas.runner->applyWsUpdates(messageOf(ids, from, 1000, "1")));

        canvas.showPage("main");
        long rebuilds = 0;
        registerCounting(canvas, "main", &rebuilds);
        std::vector<double> samples;
        for (int round = -1; round < settings->replays; ++round) { // -1: warm-up
            rebuilds = 0;
            const auto start = Clock::now();
            await(canvas.runner->replayCachedLinkIdFeedback());
            const double elapsed = millisecondsSince(start);
            canvas.calls.clear();
            if (round >= 0)
                samples.push_back(elapsed);
            if (rebuilds != kButtons) {
                std::fprintf(stderr, "replay rebuilt %ld elements, not %d\n", rebuilds, kButtons);
                sane = false;
            }
        }
        std::printf("replay of a cache of %zu link ids onto %d displayed ones\n",
                    std::size_t(canvas.runner->linkIdFeedbackCache().size()), kButtons);
        std::printf("  replay       median    %10.3f ms   min %10.3f ms\n", percentile(samples, 0.5),
                    percentile(samples, 0.0));
    }

    if (!sane) {
        std::printf("\nthe engine did not apply the values as expected; the figures are not comparable\n");
        return 1;
    }
    return 0;
}
