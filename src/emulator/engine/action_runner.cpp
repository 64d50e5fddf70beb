#include "emulator/engine/action_runner.h"

#include <algorithm>
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <utility>

#include <QObject>
#include <QString>
#include <QTimer>

#include "common/awaiters.h"
#include "common/detached_task.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "emulator/document/element_lookup.h"
#include "emulator/document/page_refs.h"
#include "emulator/document/slider_helpers.h"
#include "emulator/document/state_helpers.h"
#include "emulator/document/widget_registry.h"
#include "platform/display_brightness.h"

using DocValues::member;
using DocValues::memberText;
using DocValues::setMember;

namespace ActionRunnerDetail {

// How a wait ended: `completed` when the delay elapsed or the awaited task
// ended (`error` holding its failure), not when the engine was disposed.
struct WaitEnd {
    bool completed = false;
    std::exception_ptr error;
};

} // namespace ActionRunnerDetail

// One suspended wait of a run. The run is resumed exactly once (inline):
// when the delay elapses or the awaited task ends, or when the engine is
// disposed, whichever comes first.
struct ActionRunnerDetail::Wait : Awaiters::OneShot<WaitEnd> {};

namespace {

using ActionRunnerDetail::Wait;
using ActionRunnerDetail::WaitEnd;

// Drives a task the engine does not own (a page operation of the canvas) and
// reports its end to the wait, which may have been given up meanwhile.
QCoro::Task<> driveForeignTask(QCoro::Task<> task, std::weak_ptr<Wait> weakWait)
{
    std::exception_ptr error;
    try {
        // A failure must not escape here, because nobody awaits this coroutine; it is carried in
        // the WaitEnd and thrown again inside the run by _wait.
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // The weak pointer keeps this driver from prolonging a wait whose run has already ended; the
    // task's result is then simply dropped.
    if (auto wait = weakWait.lock())
        wait->finish(WaitEnd{true, error});
}

bool isMarked(const Json& record, std::string_view key)
{
    return DocValues::isFlag(member(record, key));
}

// The attributes map of an element, created when missing.
Json& attributesOf(Json& element)
{
    Json* attributes = member(element, "attributes");
    if (attributes && attributes->is_object())
        return *attributes;
    // A missing map and a value that is not an object both end up as a new empty map, so callers
    // can write into the returned reference without a check.
    return setMember(element, "attributes", Json::object());
}

bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Texts compare in UTF-16 code-unit order.
int compareCodeUnits(const std::string& left, const std::string& right)
{
    // For pure ASCII, byte order and UTF-16 order agree, so no conversion is needed. Beyond ASCII
    // they can differ: U+1F600 starts with the unit D83D and sorts before U+FF5E in UTF-16, but
    // after it as UTF-8 bytes (F0 against EF).
    if (isAscii(left) && isAscii(right))
        return left.compare(right);
    return QString::fromStdString(left).compare(QString::fromStdString(right), Qt::CaseSensitive);
}

// The style map of the element's current state (or of its first style state
// when it has no current state); nullptr when there is none.
Json* currentStyle(Json& element)
{
    Json* states = member(element, "states");
    if (!states || !states->is_object())
        return nullptr;
    const std::string key = memberText(element, "current_state").value_or(StateHelpers::firstStyleStateKey(*states));
    // A current state that names no entry in the map yields nullptr; there is no second fallback
    // to the first state.
    Json* style = member(*states, key);
    return style && style->is_object() ? style : nullptr;
}

// Page operations nobody waits for.
constexpr DetachedTask::Log kPageOperationLog{lcCanvas, "[Canvas]"};

} // namespace

ActionRunner::ActionRunner(Json& document, EmulatorWidgetRegistry& registry, ControllerPort* link, Callbacks callbacks)
    : controllerLink(link), _document(document), _registry(registry), _callbacks(std::move(callbacks)),
      _brightnessHook(&DisplayBrightness::apply)
{
}

ActionRunner::~ActionRunner()
{
    dispose();
}

void ActionRunner::dispose()
{
    // Cancelling a timer drops its pending value.
    sliderFeedbackTimers.clear();
    _linkIdFeedbackCache.clear();
    if (!*_alive)
        return;
    *_alive = false;
    // The pending delays' timers stay until the engine is destroyed; their
    // waits are finished here, so firing later does nothing.
    _resumeAllWaits();
}

// The list is moved into a local first, so nothing a resumed run does can disturb the loop, and
// each wait stays alive while it is being finished. The false result is what makes _sleep and
// _wait return false to their run.
void ActionRunner::_resumeAllWaits()
{
    // Each resumed run sees the engine gone and ends; it may start no new
    // wait, so one pass empties the list.
    auto waits = std::exchange(_waits, {});
    for (const auto& wait : waits)
        wait->finish(WaitEnd{false, {}});
}

QCoro::Task<bool> ActionRunner::_sleep(std::int64_t milliseconds)
{
    const Alive alive = _alive;
    // A single timer covers about 24 days; longer delays wait in steps.
    constexpr std::int64_t kStep = std::int64_t{1} << 30;
    while (milliseconds > 0 && *alive) {
        // Example: 3,000,000,000 ms waits in steps of 1,073,741,824, 1,073,741,824 and 852,516,352
        // ms. The loop condition checks the flag before every step, so no step touches the members
        // of a disposed engine.
        const auto step = static_cast<int>(std::min(milliseconds, kStep));
        milliseconds -= step;
        auto wait = std::make_shared<Wait>();
        // Finished waits are swept out whenever a new one is added; otherwise the list would grow
        // with each delay for as long as the project plays.
        std::erase_if(_waits, [](const auto& other) { return other->isDone(); });
        _waits.push_back(wait);
        if (!_timerContext)
            _timerContext = std::make_unique<QObject>();
        // The timer callback holds only a weak pointer: after dispose the wait may be gone before
        // the timer fires, and the callback then finds nothing to finish.
        std::weak_ptr<Wait> weakWait = wait;
        QTimer::singleShot(step, Qt::PreciseTimer, _timerContext.get(), [weakWait] {
            if (auto pending = weakWait.lock())
                pending->finish(WaitEnd{true, {}});
        });
        co_await *wait;
        if (!wait->result().completed)
            co_return false;
    }
    co_return *alive;
}

QCoro::Task<bool> ActionRunner::_wait(QCoro::Task<> task)
{
    const Alive alive = _alive;
    auto wait = std::make_shared<Wait>();
    std::erase_if(_waits, [](const auto& other) { return other->isDone(); });
    _waits.push_back(wait);
    // Started at once; when the task ends without waiting, the wait is
    // finished before it is awaited.
    driveForeignTask(std::move(task), wait);
    co_await *wait;
    // Disposal is checked before the error, so a page operation that fails after the engine is
    // gone ends the run quietly instead of throwing into it.
    if (!wait->result().completed || !*alive)
        co_return false;
    if (wait->result().error)
        std::rethrow_exception(wait->result().error);
    co_return true;
}

void ActionRunner::_rebuildScreen()
{
    if (*_alive && _callbacks.rebuildScreen)
        _callbacks.rebuildScreen();
}

// ---- action lists ----

QCoro::Task<> ActionRunner::runActions(const Json& actions, Json* source, bool refreshUi)
{
    if (!actions.is_array() || actions.empty() || !source || !*_alive)
        co_return;
    // The queue points into the list; lists never change size while the
    // project plays, so the pointers stay valid.
    Run run{source, refreshUi, 0};
    _enqueueFront(run.queue, actions);
    auto process = _processQueue(std::move(run));
    co_await std::move(process);
}

QCoro::Task<> ActionRunner::runPageList(const Json& actions, Json* page, int level)
{
    if (!actions.is_array() || actions.empty() || !page || !*_alive)
        co_return;
    Run run{page, true, std::max(level, 1)};
    _enqueueFront(run.queue, actions);
    auto process = _processQueue(std::move(run));
    co_await std::move(process);
}

QCoro::Task<> ActionRunner::runActions(Json&& actions, Json* source, bool refreshUi)
{
    return _runOwnedActions(std::move(actions), source, refreshUi);
}

// The list is a by-value parameter and so lives in this coroutine's frame until the inner run is
// over. The queue's record pointers point into it, which is why the inner run is awaited here
// rather than returned.
QCoro::Task<> ActionRunner::_runOwnedActions(Json actions, Json* source, bool refreshUi)
{
    const Json& list = actions;
    auto run = runActions(list, source, refreshUi);
    co_await std::move(run);
}

void ActionRunner::_enqueueFront(std::deque<QueueItem>& queue, const Json& list)
{
    if (!list.is_array())
        return;
    // Walking backwards while pushing to the front keeps the list's order: [A, B] put before a
    // queue holding [C] gives A, B, C. The marks are copied now, so a later change of them in the
    // list does not affect this run.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        queue.push_front(QueueItem{&*it, isMarked(*it, "_fired_this_press"), isMarked(*it, "_bypassed_this_press")});
}

void ActionRunner::clearActionFlags(Json& actions)
{
    if (!actions.is_array())
        return;
    // Own stack: children may nest to any depth.
    std::vector<Json*> pending{&actions};
    while (!pending.empty()) {
        Json* list = pending.back();
        pending.pop_back();
        for (Json& record : *list) {
            if (!record.is_object())
                continue;
            // Both marks are written even where they were absent. The children pointer is fetched
            // only after these writes, so it is not held across a change to the record.
            setMember(record, "_fired_this_press", false);
            setMember(record, "_bypassed_this_press", false);
            if (Json* children = member(record, "children"); children && children->is_array())
                pending.push_back(children);
        }
    }
}

QCoro::Task<> ActionRunner::_processQueue(Run run)
{
    const Alive alive = _alive;
    run.pageContext = ownerPageId(*run.source);
    if (run.pageContext.empty())
        run.pageContext = currentPageId.value_or("");

    while (!run.queue.empty()) {
        QueueItem item = run.queue.front();
        run.queue.pop_front();
        if (item.fired || item.bypassed)
            continue;
        const Json& record = *item.record;
        if (DocValues::textOr(record, "type", "") == "CONDITION") {
            _runCondition(item, run.queue, *run.source);
            continue;
        }

        std::string property = memberText(record, "property").value_or("");
        if (property == "value")
            property = "Value";
        std::optional<std::string> value = memberText(record, "value");

        // Tasks are held in variables before they are awaited: g++ 12
        // mishandles temporaries inside co_await expressions.
        bool goOn = true;
        if (property == "SHOW") {
            auto show = _runShow(run, DocValues::trimmed(value.value_or("")));
            goOn = co_await std::move(show);
        } else if (property == "HIDE" || property == "HIDE_SUBPAGE") {
            goOn = _runHide(run, _pageIdOf(value.value_or("")));
        } else if (property == "SHOW_SUBPAGE") {
            auto show = _runShowSubpage(run, _pageIdOf(value.value_or("")));
            goOn = co_await std::move(show);
        } else {
            // Every other action changes an element (a DELAY too, for the
            // lookup: one aimed at an element that is nowhere is skipped).
            Json* element = _elementToChange(run, memberText(record, "target"));
            if (!element)
                continue;
            if (property == "DELAY") {
                auto delay = _runDelay(run, value);
                goOn = co_await std::move(delay);
            } else
                _runAssignment(run, item, property, std::move(value), *element);
        }
        if (!goOn || !*alive)
            co_return;
    }

    if (run.refreshUi && *alive)
        _refreshChanged(run.changed);
}

Json* ActionRunner::_elementToChange(const Run& run, const std::optional<std::string>& target)
{
    if (!target || target->empty())
        return run.source;
    const std::optional<std::string_view> context =
        run.pageContext.empty() ? std::nullopt : std::optional<std::string_view>(run.pageContext);
    const OrderedIdSet visible = visiblePageIdsForLinkId();
    const auto* entry = _registry.lookup(*target, context, visible.empty() ? nullptr : &visible);
    if (entry && entry->element)
        return entry->element;
    if (memberText(*run.source, "id") == *target)
        return run.source;
    return _elementById(*target, context);
}

std::string ActionRunner::_pageIdOf(const std::string& reference)
{
    // The canonical id of the page named, else the reference as it stands.
    return PageRefs::resolve(_document, DocValues::trimmed(reference)).value_or(reference);
}

QCoro::Task<bool> ActionRunner::_runShow(Run& run, std::string reference)
{
    if (reference == "PREVIOUS_PAGE" && !pageHistory.empty()) {
        std::string previous = std::move(pageHistory.back());
        pageHistory.pop_back();
        auto load = _runPageOperation(run, PageOperation::LoadWithoutHistory, std::move(previous));
        if (!co_await std::move(load))
            co_return false;
        if (currentPageId)
            run.pageContext = *currentPageId;
        co_return true;
    }
    Json* page = PageRefs::findPage(_document, reference);
    const auto id = page ? PageRefs::canonicalId(*page) : std::nullopt;
    if (!id)
        co_return true;
    const PageOperation operation = PageRefs::isSubpage(*page) ? PageOperation::ShowSubpage : PageOperation::Load;
    auto shown = _runPageOperation(run, operation, *id);
    if (!co_await std::move(shown))
        co_return false;
    run.pageContext = *id;
    co_return true;
}

bool ActionRunner::_runHide(Run& run, std::string pageId)
{
    // Not waited for: the sub-page closes while the run goes on, and the
    // page context stays.
    _startPageOperation(PageOperation::HideSubpage, std::move(pageId), _nestedLevel(run));
    return *_alive;
}

QCoro::Task<bool> ActionRunner::_runShowSubpage(Run& run, std::string pageId)
{
    // Shown whether or not the page is marked as a sub-page.
    auto shown = _runPageOperation(run, PageOperation::ShowSubpage, pageId);
    if (!co_await std::move(shown))
        co_return false;
    if (!pageId.empty())
        run.pageContext = pageId;
    co_return true;
}

QCoro::Task<bool> ActionRunner::_runDelay(Run& run, const std::optional<std::string>& value)
{
    const auto milliseconds = DocValues::readInt(value.value_or("0")).value_or(0);
    if (milliseconds < 1)
        co_return true;
    run.waitedForTime = true;
    auto sleep = _sleep(milliseconds);
    const bool slept = co_await std::move(sleep);
    co_return slept;
}

void ActionRunner::_runAssignment(Run& run, QueueItem& item, const std::string& property,
                                  std::optional<std::string> value, Json& element)
{
    const Json& record = *item.record;
    Json& source = *run.source;
    // A slider sends its live value, unless the action names another value
    // for another element.
    if (property == "Value" && _isSliderElement(source) && !isMarked(record, "_from_ws")) {
        const auto target = memberText(record, "target");
        const auto sourceId = memberText(source, "id");
        if (!value || value->empty() || (target && sourceId && *target == *sourceId))
            value = SliderHelpers::sliderLiveValueForLinkId(source);
    }
    if (!member(record, "property") || !value)
        return;
    item.fired = true;

    if (property == "State") {
        setMember(element, "current_state", *value);
        if (!_isSliderElement(element))
            setMember(attributesOf(element), "Value", *value);
    } else if (property == "Value") {
        // A value the controller echoes changes nothing here yet.
        if (!_applyValueProperty(record, element, source, *value))
            return;
    } else if (Json* style = currentStyle(element)) {
        setMember(*style, property, *value);
        _noteStyleEdit(element);
    }
    if (auto id = memberText(element, "id"))
        run.changed.insert(*id);
}

// ---- page operations ----

int ActionRunner::_nestedLevel(const Run& run)
{
    const int level = run.level + 1;
    if (level > kMaxPageNesting)
        throw std::runtime_error("page operation refused: show and hide lists started "
                                 + std::to_string(kMaxPageNesting)
                                 + " page operations inside each other (do they start each other in a loop?)");
    return level;
}

QCoro::Task<bool> ActionRunner::_runPageOperation(Run& run, PageOperation operation, std::string pageId)
{
    const Alive alive = _alive;
    // A list that waited in a DELAY and ends with a page switch is a
    // slideshow: at the deepest level the switch starts afresh, nobody waits
    // for it, and the levels below unwind. Anything else that deep is a loop
    // that would never end, and is refused.
    if (run.level >= kMaxPageNesting && run.queue.empty() && run.waitedForTime) {
        if (auto task = _startPageOperation(operation, std::move(pageId), 1))
            DetachedTask::run(std::move(*task), kPageOperationLog, "a page switch started afresh");
        co_return *alive;
    }
    std::optional<QCoro::Task<>> task = _startPageOperation(operation, std::move(pageId), _nestedLevel(run));
    if (!task)
        co_return *alive;
    auto wait = _wait(std::move(*task));
    const bool completed = co_await std::move(wait);
    co_return completed && *alive;
}

std::optional<QCoro::Task<>> ActionRunner::_startPageOperation(PageOperation operation, std::string pageId, int level)
{
    // The operation reads its level as it starts (the canvas starts its page
    // operations at once, inside this call).
    const int outer = std::exchange(_startingPageLevel, level);
    std::optional<QCoro::Task<>> task;
    try {
        switch (operation) {
        case PageOperation::Load:
        case PageOperation::LoadWithoutHistory:
            if (_callbacks.loadPage)
                task = _callbacks.loadPage(std::move(pageId), operation == PageOperation::Load);
            break;
        case PageOperation::ShowSubpage:
            if (_callbacks.showSubpage)
                task = _callbacks.showSubpage(std::move(pageId));
            break;
        case PageOperation::HideSubpage:
            if (_callbacks.hideSubpage)
                _callbacks.hideSubpage(std::move(pageId));
            break;
        }
    } catch (...) {
        _startingPageLevel = outer;
        throw;
    }
    _startingPageLevel = outer;
    return task;
}

void ActionRunner::_noteStyleEdit(const Json& element)
{
    // Counting starts at 1, which leaves 0 free to mean "never edited". Edits to A, B and A again
    // leave A at 3 and B at 2.
    _styleEdits[&element] = ++_styleEditCount;
}

std::uint64_t ActionRunner::lastStyleEdit(const Json* element) const
{
    const auto found = _styleEdits.find(element);
    return found == _styleEdits.end() ? 0 : found->second;
}

void ActionRunner::_refreshChanged(const OrderedIdSet& changed)
{
    const Alive alive = _alive;
    const OrderedIdSet visible = visiblePageIdsForLinkId();
    for (const std::string& id : changed) {
        // With no visible page known, the element is refreshed by id without a page filter. The
        // screen is rebuilt afterwards even when no element changed.
        if (visible.empty())
            _registry.refreshElement(id);
        else
            _registry.refreshOnVisiblePages(id, visible);
        if (!*alive)
            return;
    }
    _rebuildScreen();
}

// A failed test returns with the rest of the chain still queued, so the next branch gets its turn.
// Example: for if (false), else if (true), else, the "if" returns, the "else if" fires and removes
// the "else", and its children run next.
void ActionRunner::_runCondition(QueueItem& item, std::deque<QueueItem>& queue, const Json& source)
{
    const Json& record = *item.record;
    const std::string condType = memberText(record, "cond_type").value_or("if");
    if (condType != "else") {
        const std::string left = _readProperty(source, memberText(record, "cond_property").value_or(""));
        const std::string right = memberText(record, "cond_value").value_or("");
        const std::string op = memberText(record, "operator").value_or("==");
        if (!_compare(left, right, op))
            return;
    }
    item.fired = true;

    if (condType == "if" || condType == "else if") {
        // The rest of the chain is passed over; a record that is no else
        // branch (a new "if" included) ends the chain.
        while (!queue.empty()) {
            const Json& next = *queue.front().record;
            if (DocValues::textOr(next, "type", "") != "CONDITION")
                break;
            const auto nextType = memberText(next, "cond_type");
            if (nextType != "else if" && nextType != "else")
                break;
            queue.front().bypassed = true;
            queue.pop_front();
        }
    }

    // The branch's children run next, before what followed the condition.
    if (const Json* children = member(record, "children"))
        _enqueueFront(queue, *children);
}

// Looks at the state, then the attributes, then the style of the current state; the first match
// wins, so an attribute hides a style property of the same name. Something found nowhere reads as
// empty text, and a missing state as "0".
std::string ActionRunner::_readProperty(const Json& source, const std::string& name)
{
    if (name == "State")
        return memberText(source, "current_state").value_or("0");
    if (const Json* attributes = member(source, "attributes")) {
        if (const Json* attribute = member(*attributes, name))
            return DocValues::asText(*attribute);
    }
    const Json* states = member(source, "states");
    if (!states || !states->is_object())
        return "";
    const std::string key = memberText(source, "current_state").value_or(StateHelpers::firstStyleStateKey(*states));
    const Json* style = member(*states, key);
    if (!style)
        return "";
    return memberText(*style, name).value_or("");
}

bool ActionRunner::_compare(const std::string& left, const std::string& right, const std::string& op)
{
    // "px" goes in one pass, as everywhere a value is read: "1ppxx0" is
    // "1px0", no number, and compares as text.
    const auto a = DocValues::readReal(TextHelpers::withoutPx(left));
    const auto b = DocValues::readReal(TextHelpers::withoutPx(right));
    // Both sides must be numbers. "10px" > "9" is true as 10 > 9, although it would be false as
    // text. If only one side is a number, both are compared as the original texts, "px" included.
    if (a && b) {
        if (op == "==")
            return *a == *b;
        if (op == "!=")
            return *a != *b;
        if (op == ">")
            return *a > *b;
        if (op == "<")
            return *a < *b;
        if (op == ">=")
            return *a >= *b;
        if (op == "<=")
            return *a <= *b;
    }
    if (op == "==")
        return left == right;
    if (op == "!=")
        return left != right;
    if (op == ">")
        return compareCodeUnits(left, right) > 0;
    if (op == "<")
        return compareCodeUnits(left, right) < 0;
    // An unknown operator makes the condition false, for numbers and texts alike.
    return false;
}

QCoro::Task<> ActionRunner::applyLocalFeedbackState(Json* element, std::string stateKey)
{
    if (!element)
        co_return;
    const Json* states = member(*element, "states");
    // A state the element does not define is ignored, so feedback cannot put it into a state
    // without an entry.
    if (!states || !member(*states, stateKey))
        co_return;
    // The record names no target, so it applies to the element itself, and going through a normal
    // run brings the Value mirroring and the refresh with it.
    Json actions = Json::array({Json{{"type", "PROPERTY"}, {"property", "State"}, {"value", stateKey}}});
    auto run = runActions(std::move(actions), element, true);
    co_await std::move(run);
}

bool ActionRunner::usesLocalPressReleaseFeedback(const Json& element)
{
    const Json* attributes = member(element, "attributes");
    // An element without attributes counts as "Local" as well.
    return (attributes ? DocValues::textOr(*attributes, "Type Feedback", "Local") : std::string("Local")) == "Local";
}

void ActionRunner::pushPageHistory(std::string pageId)
{
    pageHistory.push_back(std::move(pageId));
    // Keeps the newest entries: the 101st push erases one entry from the front and leaves 100.
    if (pageHistory.size() > kPageHistoryLimit)
        pageHistory.erase(pageHistory.begin(), pageHistory.end() - kPageHistoryLimit);
}

// ---- lookups ----

OrderedIdSet ActionRunner::visiblePageIdsForLinkId() const
{
    // Worked out afresh on each call from the current page and the open and viewport subpages. A
    // result kept across a wait may be out of date, which is why _processQueue asks again for each
    // target.
    return ElementLookup::visiblePageIdsForLinkId(currentPageId.value_or(""), openSubpageIds, viewportSubpageIds);
}

std::string ActionRunner::ownerPageId(const Json& element)
{
    return ElementLookup::ownerPageId(element);
}

bool ActionRunner::elementBelongsToVisiblePage(const Json& element) const
{
    return ElementLookup::elementBelongsToVisiblePage(element, visiblePageIdsForLinkId());
}

Json* ActionRunner::_pageById(std::string_view pageId)
{
    return PageRefs::findPage(_document, pageId);
}

Json* ActionRunner::_elementById(std::string_view elementId, std::optional<std::string_view> pageId)
{
    return ElementLookup::elementById(_document, elementId, pageId, visiblePageIdsForLinkId());
}

bool ActionRunner::_isSliderElement(const Json& element)
{
    return ElementLookup::isSliderElement(element);
}
