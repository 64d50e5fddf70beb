/*
 * Shows the pages of a document: it builds the scene, switches pages, opens and closes sub-pages,
 * and starts the actions of pressed and released elements. A page switch runs the hide lists of
 * what is on screen, preloads the new page, changes the current ids and rebuilds; after the next
 * frame come the cached feedback, the request for page states and the show list. The current page
 * and the open sub-pages are held both here and in the runner, and the two must change together.
 * Work that resumes after a wait tests a copy of the alive flag before it touches a member.
 */
#include "emulator/engine/emulator_canvas.h"

#include <algorithm>

#include <QDateTime>
#include <QDebug>

#include "common/detached_task.h"
#include "common/log.h"
#include "emulator/engine/action_runner.h"
#include "emulator/document/page_refs.h"
#include "emulator/document/state_helpers.h"
#include "emulator/document/widget_registry.h"

using DocValues::member;
using DocValues::memberText;

namespace {

// Tasks nobody waits for: a failure is logged instead of lost.
constexpr DetachedTask::Log kUnattended{lcCanvas, "[Canvas]"};

// Gives the press and release handlers an empty list to run when an element has no usable one. The
// list is static, so the returned reference stays valid.
const Json& listOrEmpty(const Json* list)
{
    static const Json empty = Json::array();
    return list && list->is_array() ? *list : empty;
}

} // namespace

// The document and the runner are held by reference and must outlive this object.
EmulatorCanvasState::EmulatorCanvasState(Json& document, ActionRunner& runner, RegisterCallback registerElement,
                                         std::function<void()> pageChanged, Hooks hooks)
    : _document(document), _runner(runner), _register(std::move(registerElement)), _pageChanged(std::move(pageChanged)),
      _hooks(std::move(hooks))
{
    // The clock is the one hook that is filled in when missing, because _onPress and _onRelease
    // call it without a test.
    if (!_hooks.now)
        _hooks.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

EmulatorCanvasState::~EmulatorCanvasState()
{
    dispose();
}

// Clears the flag that suspended coroutines hold a copy of, so they stop when they resume. Calling
// it again changes nothing, and the destructor relies on that.
void EmulatorCanvasState::dispose()
{
    *_alive = false;
}

Json* EmulatorCanvasState::_findPage(std::string_view reference)
{
    return PageRefs::findPage(_document, reference);
}

// An id that cannot be resolved is returned as it stands, so it can still be compared and used.
// Only a missing or empty id gives no result.
std::optional<std::string> EmulatorCanvasState::_resolvedPageId(const std::optional<std::string>& id) const
{
    if (!id || id->empty())
        return std::nullopt;
    return PageRefs::resolve(_document, *id).value_or(*id);
}

std::optional<QString> EmulatorCanvasState::_projectFolder() const
{
    const auto folder = memberText(_document, "_project_path");
    return folder && !folder->empty() ? std::optional<QString>(QString::fromStdString(*folder)) : std::nullopt;
}

void EmulatorCanvasState::_rebuild()
{
    if (*_alive && _hooks.rebuild)
        _hooks.rebuild();
}

// Builds the scene from the current page and the open sub-pages and registers its elements, each
// with the page it belongs to. Without a register callback the scene is still built and returned.
Scene EmulatorCanvasState::build()
{
    _runner.viewportSubpageIds.clear();
    Scene scene = CanvasScene::build(_document, currentPageId, openSubpages);
    // Feedback reaches the pages shown inside viewports too.
    _runner.viewportSubpageIds = scene.viewportSubpageIds;
    if (_register)
        for (const SceneRegistration& registration : scene.registrations)
            _register(registration.pageId, registration.elementId, _hooks.rebuild, registration.element);
    return scene;
}

// ---- pages ----

QCoro::Task<> EmulatorCanvasState::renderProject()
{
    // Chooses the first page in document order whose "id" or "name" equals "start_page": "Home"
    // finds a page named Home whose id is "p3". If none matches, or no start page is set, the
    // first page is taken. A document without pages shows nothing.
    Json* pages = member(_document, "pages");
    if (!pages || !pages->is_array() || pages->empty())
        co_return;
    const std::string start = DocValues::textOr(_document, "start_page", "");
    Json* chosen = nullptr;
    if (!start.empty()) {
        // Compared as stored: a page whose "id" is a number does not match.
        for (Json& page : *pages) {
            const Json* id = member(page, "id");
            const Json* name = member(page, "name");
            if ((id && id->is_string() && id->get_ref<const std::string&>() == start)
                || (name && name->is_string() && name->get_ref<const std::string&>() == start)) {
                chosen = &page;
                break;
            }
        }
    }
    if (!chosen)
        chosen = &pages->front();
    if (chosen->is_object())
        StateHelpers::resetLocalFeedbackStatesOnPage(*chosen);
    if (auto id = PageRefs::canonicalId(*chosen)) {
        auto load = loadPage(*id);
        co_await std::move(load);
    }
}

QCoro::Task<> EmulatorCanvasState::loadPage(std::string reference)
{
    return _loadPageImpl(std::move(reference), true);
}

// Nothing on screen changes until the hide lists and the preload are done. Loading the page
// already shown adds no history entry and does not run its hide list, but it still closes the open
// sub-pages, rebuilds and runs the show list again.
QCoro::Task<> EmulatorCanvasState::_loadPageImpl(std::string reference, bool pushHistory)
{
    // Read before anything else, while the run that asked is still inside
    // the call.
    const int level = _startingLevel();
    const auto alive = _alive;
    Json* page = _findPage(reference);
    const auto id = page ? PageRefs::canonicalId(*page) : std::nullopt;
    if (!id)
        co_return;
    StateHelpers::resetLocalFeedbackStatesOnPage(*page);

    const auto previous = _resolvedPageId(currentPageId);
    // A page that is being left already (this switch was asked for by its
    // hide list, or another switch runs that list now) is the other
    // switch's: its history entry and its hide list are not repeated here.
    const bool leaving = previous && _leaving->contains(*previous);
    if (pushHistory && previous && *previous != *id && !leaving)
        _runner.pushPageHistory(*previous);
    if (previous && *previous != *id) {
        auto hide = _runHideList(*previous, level);
        co_await std::move(hide);
        if (!*alive)
            co_return;
    }
    // Walks a copy, because a hide list may open or close sub-pages while the loop is waiting.
    for (const std::string& open : OrderedIdSet(openSubpages)) {
        auto hide = _runHideList(_resolvedPageId(open).value_or(open), level);
        co_await std::move(hide);
        if (!*alive)
            co_return;
    }

    // Looked up again by id: the hide lists have run since the first lookup, so the earlier
    // pointer is not used after the waits.
    if (Json* shown = _findPage(*id); shown && _hooks.preloadPage) {
        auto preload = _hooks.preloadPage(*shown, _projectFolder());
        co_await std::move(preload);
        if (!*alive)
            co_return;
    }

    // There is no wait between here and the rebuild, so no other task can see the new page
    // together with the old sub-pages. The viewport ids are only emptied here; build() fills them
    // from the new scene.
    currentPageId = *id;
    openSubpages.clear();
    _runner.currentPageId = *id;
    _runner.openSubpageIds.clear();
    _runner.viewportSubpageIds.clear();
    if (_pageChanged)
        _pageChanged();
    _rebuild();

    // What follows the first frame of the page never fails the switch.
    auto after = DetachedTask::run(_afterSwitch(*id, false, level), kUnattended, "showing the page");
    co_await std::move(after);
}

// The cached values are applied before the controller is asked, so the elements show their last
// known values while the answers are on the way. The show list comes after both.
QCoro::Task<> EmulatorCanvasState::_afterSwitch(std::string pageId, bool subpage, int level)
{
    const auto alive = _alive;
    if (_hooks.afterNextFrame) {
        auto frame = _hooks.afterNextFrame();
        co_await std::move(frame);
        if (!*alive)
            co_return;
    }
    auto replay = _runner.replayCachedLinkIdFeedback();
    co_await std::move(replay);
    if (!*alive)
        co_return;
    _runner.requestPageStatesForPage(pageId);
    auto show = _runPageList(pageId, "action1", level);
    co_await std::move(show);
    // An ordinary page is rebuilt once more to show what its show list changed. A sub-page does
    // not get this extra rebuild.
    if (!subpage && *alive)
        _rebuild();
    if (*alive)
        _prefetchNeighbours();
}

// Offers for prefetching the pages that one action could show next, from the current page and the
// open sub-pages alike. Pages already shown and repeats are left out by comparing pointers, which
// works because they all lead into the same document.
void EmulatorCanvasState::_prefetchNeighbours()
{
    if (!_hooks.prefetchPages || !currentPageId)
        return;
    std::vector<const Json*> shown;
    if (const Json* page = PageRefs::findPage(std::as_const(_document), *currentPageId))
        shown.push_back(page);
    for (const std::string& open : openSubpages)
        if (const Json* page = PageRefs::findPage(std::as_const(_document), open))
            shown.push_back(page);
    std::vector<const Json*> pages;
    for (const Json* page : shown)
        for (const Json* next : pagesOneActionAway(_document, *page))
            if (std::find(shown.begin(), shown.end(), next) == shown.end()
                && std::find(pages.begin(), pages.end(), next) == pages.end())
                pages.push_back(next);
    _hooks.prefetchPages(pages, _projectFolder());
}

std::vector<const Json*> EmulatorCanvasState::pagesOneActionAway(const Json& document, const Json& page)
{
    std::vector<const Json*> pages;
    // The page itself starts in the set, so an action that shows its own page is not reported as a
    // neighbour.
    std::unordered_set<const Json*> seen{&page};
    // Every map anywhere in the page, without recursion: a document nested
    // deeper than the call stack allows is walked all the same.
    std::vector<const Json*> pending{&page};
    while (!pending.empty()) {
        const Json* value = pending.back();
        pending.pop_back();
        if (value->is_object()) {
            const std::string property = DocValues::memberText(*value, "property").value_or("");
            // Any map in the page with one of these properties counts, wherever it stands.
            // {"property": "SHOW", "value": "p2"} adds page p2 once, however many actions name it.
            if (property == "SHOW" || property == "SHOW_SUBPAGE") {
                const std::string reference = DocValues::trimmed(DocValues::memberText(*value, "value").value_or(""));
                if (const Json* target = PageRefs::findPage(document, reference); target && seen.insert(target).second)
                    pages.push_back(target);
            }
        }
        if (value->is_structured()) {
            // Reversed, so the walk meets them in document order.
            std::vector<const Json*> children;
            for (const auto& child : *value)
                if (child.is_structured())
                    children.push_back(&child);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    return pages;
}

QCoro::Task<> EmulatorCanvasState::_showSubpageImpl(std::string reference)
{
    const int level = _startingLevel();
    const auto alive = _alive;
    Json* page = _findPage(reference);
    const auto id = page ? PageRefs::canonicalId(*page) : std::nullopt;
    if (!id)
        co_return;
    // A sub-page that is already open is left as it is: its states are not reset and its show list
    // does not run again. Ids are resolved before the comparison, so different references to one
    // page count as equal.
    for (const std::string& open : openSubpages)
        if (_resolvedPageId(open) == id)
            co_return;

    if (_hooks.preloadPage) {
        auto preload = _hooks.preloadPage(*page, _projectFolder());
        co_await std::move(preload);
        if (!*alive)
            co_return;
    }
    // Looked up again because the preload may have waited. The reset comes before the rebuild
    // below, so the first frame already shows the reset states.
    if (Json* shown = _findPage(*id))
        StateHelpers::resetLocalFeedbackStatesOnPage(*shown);
    openSubpages.insert(*id);
    _runner.openSubpageIds.insert(*id);
    _rebuild();

    auto after = DetachedTask::run(_afterSwitch(*id, true, level), kUnattended, "showing the sub-page");
    co_await std::move(after);
}

void EmulatorCanvasState::hideSubpage(std::string reference)
{
    DetachedTask::run(_hideSubpageImpl(std::move(reference)), kUnattended, "hiding the sub-page");
}

QCoro::Task<> EmulatorCanvasState::_hideSubpageImpl(std::string reference)
{
    const int level = _startingLevel();
    const auto alive = _alive;
    const std::string target = PageRefs::resolve(_document, reference).value_or(reference);
    std::optional<std::string> found;
    for (const std::string& open : openSubpages)
        if (_resolvedPageId(open) == target) {
            // Keeps the id as it is stored in the set and not its resolved form, because the erase
            // calls below need the stored text.
            found = open;
            break;
        }
    // A sub-page whose hide list runs already is being closed by whoever
    // runs it (the list may well be what asks to close it again).
    if (!found || _leaving->contains(*found))
        co_return;
    auto hide = _runHideList(*found, level);
    co_await std::move(hide);
    if (!*alive)
        co_return;
    // The page leaves the registry and both sets only after its hide list has finished, so the
    // list still runs with the sub-page open.
    _runner.registry().purgePage(*found);
    _runner.openSubpageIds.erase(*found);
    openSubpages.erase(*found);
    _rebuild();
}

// This is not a coroutine itself, so the level is read during the call, while the run that asked
// is still active.
QCoro::Task<> EmulatorCanvasState::_runPageShowActions(std::string pageId)
{
    return _runPageList(std::move(pageId), "action1", _startingLevel());
}

QCoro::Task<> EmulatorCanvasState::_runPageHideActions(std::string pageId)
{
    return _runHideList(std::move(pageId), _startingLevel());
}

// A page operation that no run has started gets level 1, as does one for which the runner reports
// 0. The level is handed on to the page lists that follow from the operation.
int EmulatorCanvasState::_startingLevel() const
{
    return std::max(1, _runner.startingPageOperationLevel());
}

namespace {

// Marks a page as being left while its hide list runs; the mark goes with
// the run, however it ends (the set outlives the canvas state).
class LeavingMark {
public:
    // Takes over a mark that _runHideList has already made; the constructor does not insert the id
    // itself.
    LeavingMark(std::shared_ptr<std::unordered_set<std::string>> leaving, std::string pageId)
        : _leaving(std::move(leaving)), _pageId(std::move(pageId))
    {
    }
    ~LeavingMark() { _leaving->erase(_pageId); }
    // Not copyable, since the end of a copy would remove the mark while the hide list is still
    // running.
    LeavingMark(const LeavingMark&) = delete;
    LeavingMark& operator=(const LeavingMark&) = delete;

private:
    std::shared_ptr<std::unordered_set<std::string>> _leaving;
    std::string _pageId;
};

} // namespace

QCoro::Task<> EmulatorCanvasState::_runHideList(std::string pageId, int level)
{
    // A hide list never runs twice at once: when it asks for a page
    // operation that would leave its own page again (a pop-up whose hide list
    // shows the page under it, a sub-page whose hide list hides it), that
    // operation finds the page being left and goes on without it.
    if (!_leaving->insert(pageId).second)
        co_return;
    // Lives in the coroutine frame, so the mark covers the whole wait for the list and is removed
    // on failure too.
    const LeavingMark mark(_leaving, pageId);
    auto run = _runPageList(pageId, "action0", level);
    co_await std::move(run);
}

// Runs one of a page's two lists: "action1" when the page is shown and "action0" when it is left.
// Elements use the same keys for press and release. A missing or empty list ends here without a
// run.
QCoro::Task<> EmulatorCanvasState::_runPageList(std::string pageId, const char* key, int level)
{
    Json* page = _findPage(pageId);
    Json* list = page ? member(*page, key) : nullptr;
    if (!list || !list->is_array() || list->empty())
        co_return;
    ActionRunner::clearActionFlags(*list);
    auto run = _runner.runPageList(*list, page, level);
    co_await std::move(run);
}

// ---- press and release ----

void EmulatorCanvasState::_onPress(Json& element)
{
    DocValues::setMember(element, "_is_pressed", true);
    // Stored before the actions start, because _onRelease works out from it how long the press
    // lasted.
    DocValues::setMember(element, "_press_time", _hooks.now());
    DetachedTask::run(_handlePress(&element), kUnattended, "the press actions");
}

void EmulatorCanvasState::_onRelease(Json& element)
{
    DocValues::setMember(element, "_is_pressed", false);
    const std::int64_t now = _hooks.now();
    const Json* pressTime = member(element, "_press_time");
    // Without a stored press time the release counts as instant. Pressed at 1000 and released at
    // 1450 gives a "Time" of "450"; with no press time it is "0".
    const std::int64_t pressedAt = pressTime && pressTime->is_number_integer() ? pressTime->get<std::int64_t>() : now;
    Json* attributes = member(element, "attributes");
    if (!attributes || !attributes->is_object())
        attributes = &DocValues::setMember(element, "attributes", Json::object());
    // Written as text before the release task starts, so the release actions can already use the
    // duration.
    DocValues::setMember(*attributes, "Time", std::to_string(now - pressedAt));
    DetachedTask::run(_handleRelease(&element), kUnattended, "the release actions");
}

QCoro::Task<> EmulatorCanvasState::_handlePress(Json* element)
{
    const auto alive = _alive;
    // The pressed state is applied before the press actions run, so they start from an element
    // already in state "1". The release does it the other way round.
    if (ActionRunner::usesLocalPressReleaseFeedback(*element)) {
        auto feedback = _runner.applyLocalFeedbackState(element, "1");
        co_await std::move(feedback);
        if (!*alive)
            co_return;
    }
    Json* list = member(*element, "action1");
    if (list && list->is_array())
        ActionRunner::clearActionFlags(*list);
    auto run = _runner.runActions(listOrEmpty(list), element, false);
    co_await std::move(run);
}

QCoro::Task<> EmulatorCanvasState::_handleRelease(Json* element)
{
    const auto alive = _alive;
    Json* list = member(*element, "action0");
    if (list && list->is_array())
        ActionRunner::clearActionFlags(*list);
    auto run = _runner.runActions(listOrEmpty(list), element, false);
    co_await std::move(run);
    if (!*alive)
        co_return;
    // The state returns to "0" only after the release actions have finished, so they still run
    // with the element in its pressed state.
    if (ActionRunner::usesLocalPressReleaseFeedback(*element)) {
        auto feedback = _runner.applyLocalFeedbackState(element, "0");
        co_await std::move(feedback);
    }
}
