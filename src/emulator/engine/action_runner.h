#pragma once
// The action engine: carries out the action lists of the project (element
// press and release, page shown and hidden, screensaver, controller feedback)
// against the working document, asks the canvas to change pages through the
// callbacks the running screen hands over, and trades link-identifier values
// with the controller.
//
// Every run is a coroutine on the event loop. Runs give way only while they
// wait (DELAY, page load, sub-page shown, a run they started) and are neither
// queued behind nor locked against each other. dispose() ends every waiting
// run at once: each resumes, sees that the engine is gone and returns without
// touching the engine or the document again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QTimer>

#include "common/doc_values.h"
#include "emulator/document/ordered_id_set.h"
#include "emulator/engine/link_id_feedback_cache.h"

class EmulatorWidgetRegistry;
class QObject;
class ControllerPort;

namespace ActionRunnerDetail {
struct Wait;
}

class ActionRunner {
public:
    // The page operations of the canvas and the rebuild of the running screen.
    struct Callbacks {
        std::function<QCoro::Task<>(std::string pageId)> showSubpage;
        std::function<void(std::string pageId)> hideSubpage;
        std::function<QCoro::Task<>(std::string pageId, bool pushHistory)> loadPage;
        std::function<void()> rebuildScreen;
    };

    // Pending controller feedback of one slider whose feedback is delayed.
    struct _SliderFbDebounce {
        std::unique_ptr<QTimer> timer;
        std::optional<std::string> pendingValue;
    };

    // The display-brightness hook: receives the percentage 0..100 as text.
    using BrightnessHook = std::function<void(const std::string& percent)>;

    ActionRunner(Json& document, EmulatorWidgetRegistry& registry, ControllerPort* controllerLink,
                 Callbacks callbacks);
    ~ActionRunner();

    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    // ---- action lists ----

    // Runs `actions` with `source` as the source element (an element, a page
    // or the document itself). Completes when the whole list, everything it
    // waits for included, has been carried out, or at once when the engine is
    // disposed meanwhile. A failing page operation ends the run and its error
    // passes on to the caller.
    //
    // The run never writes into the list: its marks live in its own queue.
    // A list of the document is read where it stands (it must outlive the
    // run, as the document does; no copy of a deeply nested list is made);
    // a temporary list is moved into the run.
    QCoro::Task<> runActions(const Json& actions, Json* source, bool refreshUi = true);
    QCoro::Task<> runActions(Json&& actions, Json* source, bool refreshUi = true);

    // ---- page operations that lists start ----

    // A page operation (a page loaded, a sub-page shown or hidden) asked for
    // by a press, a controller value or the screensaver is at level 1; one
    // asked for by the show or hide list of a level-n operation is at level
    // n + 1, and waits inside it. Lists that start each other in a loop (a
    // show list showing the next page, whose show list shows the first)
    // would nest without end, each level holding on to the next; an
    // operation past this level is refused, and the run that asked for it
    // fails. Only a slideshow goes on: a list that waited in a DELAY and ends
    // with its page switch starts that switch afresh at level 1.
    static constexpr int kMaxPageNesting = 16;
    // The level of the page operation being started right now; the canvas
    // reads it as an operation starts and runs the operation's lists at it.
    // 0 when no run is starting one (the operation is then at level 1).
    int startingPageOperationLevel() const { return _startingPageLevel; }
    // Runs a page's show or hide list (marks as they are, refreshUi true)
    // for the page operation at `level`.
    QCoro::Task<> runPageList(const Json& actions, Json* page, int level);

    // Clears the run-time marks of a document list, children included.
    static void clearActionFlags(Json& actions);

    // Sets the element's state when it has that state key, as a one-record run.
    QCoro::Task<> applyLocalFeedbackState(Json* element, std::string stateKey);

    // "Type Feedback" is "Local" or absent.
    static bool usesLocalPressReleaseFeedback(const Json& element);

    // Cancels pending slider feedback, empties the feedback cache and ends
    // every waiting run. Idempotent.
    void dispose();
    bool isDisposed() const { return !*_alive; }

    // ---- controller feedback ----

    QCoro::Task<> applyWsUpdates(Json message);
    void requestPageStatesForPage(const std::string& pageId);
    QCoro::Task<> replayCachedLinkIdFeedback();
    std::vector<std::string> collectLinkIdsForRequest(const std::string& pageId);
    std::vector<std::string> collectLinkIdsForPage(const std::string& pageId);

    // ---- sliders ----

    QCoro::Task<> fireSliderLinkIdActions(Json* element, bool force = false);
    void cancelSliderFbDelay(const Json& element);

    // ---- lookups ----

    OrderedIdSet visiblePageIdsForLinkId() const;
    static std::string ownerPageId(const Json& element);
    bool elementBelongsToVisiblePage(const Json& element) const;
    Json* _pageById(std::string_view pageId);
    Json* _elementById(std::string_view elementId, std::optional<std::string_view> pageId);
    static bool _isSliderElement(const Json& element);

    // ---- fields the running screen and the canvas read and write ----

    Json& document() { return _document; }
    EmulatorWidgetRegistry& registry() { return _registry; }

    // The controller link; set by the running screen after construction.
    ControllerPort* controllerLink = nullptr;
    // Written by the canvas when it loads a page.
    std::optional<std::string> currentPageId;
    OrderedIdSet openSubpageIds;
    OrderedIdSet viewportSubpageIds;
    // The pages to go back to, most recent last; PREVIOUS_PAGE takes the
    // last one. Appended to only through pushPageHistory().
    std::vector<std::string> pageHistory;
    // How far PREVIOUS_PAGE can go back. A panel that switches pages on its
    // own for months would otherwise keep every page it ever showed (two
    // pages rotating every 30 s add a million entries a year).
    static constexpr std::size_t kPageHistoryLimit = 100;
    // Appends a page to the history; beyond kPageHistoryLimit entries the
    // oldest is forgotten.
    void pushPageHistory(std::string pageId);
    std::unordered_map<std::string, _SliderFbDebounce> sliderFeedbackTimers;

    // Link identifier -> last update record received, in the order the link
    // identifiers first arrived; bounded (see LinkIdFeedbackCache).
    const LinkIdFeedbackCache& linkIdFeedbackCache() const { return _linkIdFeedbackCache; }

    void setBrightnessHook(BrightnessHook hook) { _brightnessHook = std::move(hook); }

    // ---- style edits, for the canvas ----

    // Runs edit the style maps of the document in place: a style property
    // set by an action, a text the controller writes into every state. Each
    // such edit counts here, so the canvas compares a view's style with the
    // document's in depth only for the elements edited since the view last
    // took its look. Whatever edits a style map at run time notes it here.
    std::uint64_t styleEditCount() const { return _styleEditCount; }
    // The count right after the element's last style edit; 0 when its
    // styles were never edited.
    std::uint64_t lastStyleEdit(const Json* element) const;

    // ---- steps exposed for the canvas, the overlay and the tests ----

    // A condition's comparison: as numbers when both sides read as reals
    // once "px" is removed (TextHelpers::withoutPx, one pass), else as texts.
    static bool _compare(const std::string& left, const std::string& right, const std::string& op);
    static std::string _readProperty(const Json& source, const std::string& name);
    static std::vector<Json> _normalizeWsUpdates(const Json& message);
    static std::string _resolveOutboundLinkId(const Json& record, const Json& source, const Json& element);
    static bool _wsOnlyValueUpdate(const std::string& linkId, const Json& source, const Json& element);
    static std::optional<int> _brightnessPercentFromUpdate(const Json& record);
    bool _applyValueProperty(const Json& record, Json& element, const Json& source, const std::string& value);
    bool _scheduleSliderFbValue(Json& element, const std::string& value);
    void _commitSliderFbValue(Json& element, const std::string& value);

private:
    using Alive = std::shared_ptr<bool>;

    // A queued record and the marks this run gave it. The record itself is
    // read only; it lives in the list the run owns.
    struct QueueItem {
        const Json* record;
        bool fired = false;
        bool bypassed = false;
    };
    static void _enqueueFront(std::deque<QueueItem>& queue, const Json& list);
    QCoro::Task<> _runOwnedActions(Json actions, Json* source, bool refreshUi);

    // One run: its queue, the elements it changed, its page context.
    struct Run {
        Json* source;
        bool refreshUi;
        // The level of the page operation whose list this is; 0 for none.
        int level;
        std::deque<QueueItem> queue;
        OrderedIdSet changed;
        std::string pageContext;
        // Whether the run has waited in a DELAY.
        bool waitedForTime = false;
    };
    enum class PageOperation { Load, LoadWithoutHistory, ShowSubpage, HideSubpage };

    QCoro::Task<> _processQueue(Run run);
    // One handler per kind of action. Those that wait answer whether the
    // run goes on (not when the engine was disposed meanwhile).
    void _runCondition(QueueItem& item, std::deque<QueueItem>& queue, const Json& source);
    QCoro::Task<bool> _runShow(Run& run, std::string reference);
    bool _runHide(Run& run, std::string pageId);
    QCoro::Task<bool> _runShowSubpage(Run& run, std::string pageId);
    QCoro::Task<bool> _runDelay(Run& run, const std::optional<std::string>& value);
    void _runAssignment(Run& run, QueueItem& item, const std::string& property, std::optional<std::string> value,
                        Json& element);
    // The element an action changes: its target, else the source; none when
    // the target is nowhere.
    Json* _elementToChange(const Run& run, const std::optional<std::string>& target);
    std::string _pageIdOf(const std::string& reference);
    // Page operations through the canvas's callbacks, nested one level below
    // the run (see kMaxPageNesting); waited for, except hiding.
    QCoro::Task<bool> _runPageOperation(Run& run, PageOperation operation, std::string pageId);
    // The level of an operation the run starts; throws past kMaxPageNesting.
    static int _nestedLevel(const Run& run);
    std::optional<QCoro::Task<>> _startPageOperation(PageOperation operation, std::string pageId, int level);
    void _refreshChanged(const OrderedIdSet& changed);

    // Waits that dispose() can end: a delay, or another task of the caller.
    // Each resumes with true when it completed and false when the engine was
    // disposed meanwhile.
    QCoro::Task<bool> _sleep(std::int64_t milliseconds);
    QCoro::Task<bool> _wait(QCoro::Task<> task);
    void _resumeAllWaits();

    QCoro::Task<> _deliverLinkIdFeedback(std::string linkId, Json record);
    void _applyPageLinkIdFeedback(const std::string& linkId, const Json& record);
    std::vector<Json*> _pagesForLinkId(const std::string& linkId);
    bool _linkidUpdateTargetsPageOnly(const std::string& linkId, const Json& record);
    bool _visiblePageDictHasLinkIdElement(const std::string& linkId);
    QCoro::Task<> _applyLinkIdUpdateToElementTargets(std::string linkId, Json record);
    std::vector<Json*> _targetsForLinkId(const std::string& linkId);
    // Every element of the visible pages' documents (pre-order), each marked
    // with the page it was found on.
    void _walkVisiblePageDocuments(const OrderedIdSet& visible, const std::function<void(Json& element)>& visit);
    void _applyDeviceBrightness(const std::string& percent);
    static Json _linkIdValueUpdate(const std::string& linkId, const std::string& value);
    // The link identifiers of a page and of the pages its scrolling viewports
    // show, to any depth; a page already entered (or listed in
    // `scrollAncestors`) is not entered again, so cycles end.
    std::vector<std::string> _collectLinkIdsForPageDict(Json& page, const OrderedIdSet& scrollAncestors = {});
    // The page a scrolling element shows when it is not in `entered` yet;
    // its id is added to `entered`.
    Json* _collectLinkIdsFromScrollingElement(const Json& element, OrderedIdSet& entered);

    void _rebuildScreen();
    void _noteStyleEdit(const Json& element);

    // The live elements on the visible pages that take controller feedback,
    // by link identifier, in the registry's order. Rebuilt when the registry
    // or the visible pages change; controller feedback only looks here, so a
    // message of many updates does not walk every element once per update.
    struct LinkIdIndex {
        std::uint64_t generation = ~std::uint64_t{0};
        OrderedIdSet visible;
        std::unordered_map<std::string, std::vector<Json*>> byLinkId;
    };
    const std::vector<Json*>& _liveLinkIdElements(const std::string& linkId, const OrderedIdSet& visible);
    void _refreshLinkIdIndex(const OrderedIdSet& visible);
    // The cached link identifiers at positions [from, end) that an element
    // of the visible pages displays (a live one, or one of the pages'
    // documents, which is walked when `entriesInRange` is more than the live
    // ones account for), with their positions, in cache order.
    std::vector<std::pair<std::uint64_t, std::string>> _replayableLinkIds(const OrderedIdSet& visible,
                                                                         std::uint64_t from, std::uint64_t end,
                                                                         std::size_t entriesInRange);

    Json& _document;
    EmulatorWidgetRegistry& _registry;
    Callbacks _callbacks;
    Alive _alive = std::make_shared<bool>(true);
    int _startingPageLevel = 0;
    LinkIdFeedbackCache _linkIdFeedbackCache;
    BrightnessHook _brightnessHook;
    std::vector<std::shared_ptr<ActionRunnerDetail::Wait>> _waits;
    LinkIdIndex _linkIdIndex;
    // Element records (of the document, whose lists never change size) by
    // the count of their last style edit: at most one entry per element.
    std::uint64_t _styleEditCount = 0;
    std::unordered_map<const Json*, std::uint64_t> _styleEdits;
    std::unique_ptr<QObject> _timerContext;
};
