// The controller side of the action engine: values that leave for the
// controller, feedback that comes back from it, the cache of the last value
// of every link identifier, and the page-state requests.

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <QDebug>

#include "common/log.h"
#include "emulator/engine/action_runner.h"
#include "emulator/engine/controller_port.h"
#include "emulator/document/element_lookup.h"
#include "emulator/document/page_refs.h"
#include "emulator/document/slider_helpers.h"
#include "emulator/document/state_helpers.h"
#include "emulator/document/widget_registry.h"

using DocValues::member;
using DocValues::memberText;
using DocValues::setMember;

namespace {

// Values under this identifier stay in the player. An inbound record drives the brightness hook on
// top of its normal delivery, and _applyValueProperty turns an outgoing value back into that same
// delivery instead of sending it.
constexpr std::string_view kBrightnessLinkId = "30001";

// A missing "attributes" member and one that is not an object both give null, so readers treat
// malformed attributes like none at all.
const Json* attributesOf(const Json& element)
{
    const Json* attributes = member(element, "attributes");
    return attributes && attributes->is_object() ? attributes : nullptr;
}

// The attributes map of an element, created when missing.
Json& ensureAttributes(Json& element)
{
    Json* attributes = member(element, "attributes");
    if (attributes && attributes->is_object())
        return *attributes;
    return setMember(element, "attributes", Json::object());
}


// An absent attribute and an empty one both read as "", and the callers do not tell them apart.
std::string attributeText(const Json& element, std::string_view key)
{
    const Json* attributes = attributesOf(element);
    return attributes ? memberText(*attributes, key).value_or("") : std::string();
}

// Either spelling is enough: the element's own "type" in lower case, or the "Type" attribute with
// a capital. Both comparisons are case-sensitive.
bool isScrollingElement(const Json& element)
{
    return DocValues::textOr(element, "type", "") == "scrolling" || attributeText(element, "Type") == "Scrolling";
}

bool hasControllerFeedback(const Json& element)
{
    return attributeText(element, "Type Feedback") == "LinkID";
}

std::string linkIdAttr(const Json& element)
{
    return DocValues::trimmed(attributeText(element, "LinkID"));
}

// Both conditions are needed for inbound values. An element that has a LinkID but another feedback
// type receives nothing from the controller, although _resolveOutboundLinkId may still send under
// its identifier.
bool acceptsLinkIdInbound(const Json& element)
{
    return hasControllerFeedback(element) && !linkIdAttr(element).empty();
}

std::string pageLinkId(const Json& page)
{
    return DocValues::trimmed(memberText(page, "link_id").value_or(""));
}

// "link_id", or "LinkID" only when "link_id" is absent.
std::string recordLinkId(const Json& record)
{
    if (const Json* linkId = member(record, "link_id"))
        return DocValues::trimmed(DocValues::asText(*linkId));
    if (const Json* linkId = member(record, "LinkID"))
        return DocValues::trimmed(DocValues::asText(*linkId));
    return {};
}

// "Value", or "value" only when "Value" is absent.
const Json* recordValue(const Json& record)
{
    if (const Json* value = member(record, "Value"))
        return value;
    return member(record, "value");
}

// A list without repeats, first occurrence first.
struct IdList {
    std::vector<std::string> ids;
    // The set decides whether an identifier is new and the vector keeps the order, so entries must
    // go in through add() for the two to agree.
    OrderedIdSet seen;
    void add(const std::string& id)
    {
        if (seen.insert(id))
            ids.push_back(id);
    }
};

} // namespace

// ---- inbound ----

std::vector<Json> ActionRunner::_normalizeWsUpdates(const Json& message)
{
    std::vector<Json> records;
    if (!message.is_object())
        return records;
    // A non-null "updates" settles the form of the message. Its object entries become the records
    // and other entries are dropped; if it is not an array there are no records, even when the
    // message carries a link identifier of its own. Only a missing or null "updates" lets the
    // message itself count as a single record.
    if (const Json* updates = member(message, "updates"); updates && !updates->is_null()) {
        if (updates->is_array())
            for (const Json& update : *updates)
                if (update.is_object())
                    records.push_back(update);
        return records;
    }
    if (!recordLinkId(message).empty())
        records.push_back(message);
    return records;
}

// Delivers the records one at a time in message order, each finished before the next starts, so a
// later record for the same identifier wins. The screen is rebuilt once at the end rather than per
// record. The message is taken by value because the coroutine may outlast the caller's copy.
QCoro::Task<> ActionRunner::applyWsUpdates(Json message)
{
    // This copy lives in the coroutine frame, so it can still be read after a wait during which
    // the runner has gone. Members may be touched after a wait only once it has been tested.
    const Alive alive = _alive;
    if (!*alive || !message.is_object() || DocValues::textOr(message, "protocol", "") != "vede_api_v1")
        co_return;
    for (Json& record : _normalizeWsUpdates(message)) {
        std::string linkId = recordLinkId(record);
        if (linkId.empty())
            continue;
        auto delivery = _deliverLinkIdFeedback(std::move(linkId), std::move(record));
        co_await std::move(delivery);
        if (!*alive)
            co_return;
    }
    _rebuildScreen();
}

// Takes one record through the cache, the brightness hook, the pages and finally the elements. The
// element step is left out when the record was meant for a page alone. The link identifier must
// not be empty; applyWsUpdates drops such records beforehand.
QCoro::Task<> ActionRunner::_deliverLinkIdFeedback(std::string linkId, Json record)
{
    const Alive alive = _alive;
    // Stored before anything acts on it: the page step below may start a page switch, and the
    // replay that follows a switch reads its values from this cache. A record that no element can
    // take now is kept for later in the same way.
    _linkIdFeedbackCache.store(linkId, record);
    if (linkId == kBrightnessLinkId) {
        if (const auto percent = _brightnessPercentFromUpdate(record))
            _applyDeviceBrightness(std::to_string(*percent));
    }
    _applyPageLinkIdFeedback(linkId, record);
    // The page callbacks have just run and may have ended the runner, so the flag is tested first
    // and the document is looked at only if it still holds.
    if (!*alive || _linkidUpdateTargetsPageOnly(linkId, record))
        co_return;
    auto apply = _applyLinkIdUpdateToElementTargets(std::move(linkId), std::move(record));
    co_await std::move(apply);
}

std::optional<int> ActionRunner::_brightnessPercentFromUpdate(const Json& record)
{
    const Json* value = recordValue(record);
    if (!value)
        return std::nullopt;
    const auto percent = DocValues::readInt(DocValues::trimmed(DocValues::asText(*value)));
    if (!percent)
        return std::nullopt;
    // Clamped while still 64 bits wide, so the narrowing cast cannot overflow: 150 becomes 100 and
    // -5 becomes 0. Text that readInt cannot read has already returned without a percentage, which
    // leaves the brightness unchanged.
    return static_cast<int>(std::clamp<std::int64_t>(*percent, 0, 100));
}

void ActionRunner::_applyDeviceBrightness(const std::string& percent)
{
    if (_brightnessHook)
        _brightnessHook(percent);
}

void ActionRunner::_applyPageLinkIdFeedback(const std::string& linkId, const Json& record)
{
    const Json* valueJson = recordValue(record);
    if (!valueJson)
        return;
    const std::string value = DocValues::trimmed(DocValues::asText(*valueJson));
    // Only these two values act on pages. A "1" loads a page or opens a sub-page, and a "0" closes
    // a sub-page; a "0" for an ordinary page matches no branch below and does nothing.
    if (value != "1" && value != "0")
        return;
    const Alive alive = _alive;
    // Several pages may share one link identifier, and they are handled in document order. With
    // "1" on two ordinary pages, a load is requested for both unless one is already the current
    // page.
    for (Json* page : _pagesForLinkId(linkId)) {
        // The callbacks are given the canonical id, so a page that has none cannot be asked for
        // and is passed over.
        const auto id = PageRefs::canonicalId(*page);
        if (!id)
            continue;
        const bool subpage = PageRefs::isSubpage(*page);
        // The page shown already stays as it is. A controller that keeps its
        // page values latched answers 1 to the page-state request that
        // follows every load; reloading then would load the page for ever.
        if (value == "1" && !subpage && currentPageId
            && PageRefs::resolve(_document, *currentPageId).value_or(*currentPageId) == *id)
            continue;
        // Neither operation is waited for: the page changes while the
        // feedback goes on.
        if (value == "1" && subpage && _callbacks.showSubpage)
            _callbacks.showSubpage(*id);
        else if (value == "1" && !subpage && _callbacks.loadPage)
            _callbacks.loadPage(*id, true);
        else if (value == "0" && subpage && _callbacks.hideSubpage)
            _callbacks.hideSubpage(*id);
        // A callback may end the runner before it returns; the remaining pages are then left
        // alone.
        if (!*alive)
            return;
    }
}

// The identifier must not be empty, because a page without a "link_id" reads as "" and would
// match. The pointers lead into the document and hold only while its page list is unchanged.
std::vector<Json*> ActionRunner::_pagesForLinkId(const std::string& linkId)
{
    std::vector<Json*> pages;
    Json* list = member(_document, "pages");
    if (!list || !list->is_array())
        return pages;
    for (Json& page : *list)
        if (page.is_object() && pageLinkId(page) == linkId)
            pages.push_back(&page);
    return pages;
}

// True when three things hold together: some page carries the identifier, the record brings a
// value, and no element on the visible pages listens to it. A record with other properties but no
// value therefore still goes to the elements.
bool ActionRunner::_linkidUpdateTargetsPageOnly(const std::string& linkId, const Json& record)
{
    if (_pagesForLinkId(linkId).empty())
        return false;
    const Json* upper = member(record, "Value");
    const Json* lower = member(record, "value");
    // Looks at both spellings separately, unlike recordValue, which stops at "Value" when it is
    // present. A record with a null "Value" and a "value" of 1 counts as having a value here.
    if (!((upper && !upper->is_null()) || (lower && !lower->is_null())))
        return false;
    return !_visiblePageDictHasLinkIdElement(linkId);
}

bool ActionRunner::_visiblePageDictHasLinkIdElement(const std::string& linkId)
{
    const auto matches = [&linkId](const Json& element) {
        return acceptsLinkIdInbound(element) && linkIdAttr(element) == linkId;
    };
    const OrderedIdSet visible = visiblePageIdsForLinkId();
    // The index answers without a walk when a live element listens. The page documents are
    // searched only on a miss, which finds elements that are not registered.
    if (!_liveLinkIdElements(linkId, visible).empty())
        return true;
    for (const std::string& pageId : visible) {
        Json* page = _pageById(pageId);
        Json* elements = page ? member(*page, "elements") : nullptr;
        if (elements && DocValues::findElement(*elements, matches))
            return true;
    }
    return false;
}

// Turns the record into a list of PROPERTY actions for each target, one per key other than the
// identifiers, and runs the lists one after another. For example {"link_id": "12", "value": 5}
// gives a single action that sets "Value" to "5" on each element listening to 12.
QCoro::Task<> ActionRunner::_applyLinkIdUpdateToElementTargets(std::string linkId, Json record)
{
    const Alive alive = _alive;
    for (Json* target : _targetsForLinkId(linkId)) {
        // Dereferenced without a test because _targetsForLinkId leaves out elements that have no
        // "id".
        const Json id = *member(*target, "id");
        Json actions = Json::array();
        for (auto it = record.begin(); it != record.end(); ++it) {
            const std::string& key = it.key();
            if (key == "link_id" || key == "LinkID" || key == "id")
                continue;
            // The "_from_ws" mark is what keeps the value from going round in circles:
            // _applyValueProperty stores a marked value in the element, where an unmarked one
            // would be sent to the controller again.
            actions.push_back(Json{{"type", "PROPERTY"},
                                   {"property", key == "value" ? std::string("Value") : key},
                                   {"value", DocValues::asText(*it)},
                                   {"target", DocValues::asText(id)},
                                   {"_from_ws", true}});
        }
        // A record that holds nothing but identifiers yields no actions, and so no run.
        if (actions.empty())
            continue;
        auto run = runActions(std::move(actions), target, true);
        co_await std::move(run);
        if (!*alive)
            co_return;
    }
}

void ActionRunner::_walkVisiblePageDocuments(const OrderedIdSet& visible, const std::function<void(Json& element)>& visit)
{
    for (const std::string& pageId : visible) {
        Json* page = _pageById(pageId);
        Json* elements = page ? member(*page, "elements") : nullptr;
        if (!elements)
            continue;
        // The owner mark is set before the visitor is called, so the visitor already finds the
        // element tied to this page. It is a lasting change to the document and stays after the
        // walk.
        DocValues::forEachElement(*elements, [&](Json& element) {
            setMember(element, "_owner_page_id", pageId);
            visit(element);
        });
    }
}

// Finds the elements an inbound record applies to. Live elements come first; the page documents
// are walked only when no live element qualifies, so the two sources are never mixed in one
// result.
std::vector<Json*> ActionRunner::_targetsForLinkId(const std::string& linkId)
{
    const OrderedIdSet visible = visiblePageIdsForLinkId();
    std::vector<Json*> result;
    OrderedIdSet seen;
    const auto add = [&](Json& element) {
        // Tested again even for elements that come from the index. The index is rebuilt only when
        // the registry or the visible pages change, so an element whose attributes were edited
        // since then could otherwise receive a value it no longer listens to.
        if (!acceptsLinkIdInbound(element) || linkIdAttr(element) != linkId
            || !ElementLookup::elementBelongsToVisiblePage(element, visible))
            return;
        const Json* id = member(element, "id");
        if (!id)
            return;
        const std::string idText = DocValues::asText(*id);
        const std::string owner = ownerPageId(element);
        // The key joins page and element: element 4 on page A and element 4 on page B give "A::4"
        // and "B::4" and both stay, while a second "A::4" is dropped.
        if (!seen.insert(owner + "::" + idText))
            return;
        qCDebug(lcWs).noquote() << QString::fromStdString("[WS] Applying update LinkID=" + linkId + " element=" + idText
                                                          + " page=" + owner);
        result.push_back(&element);
    };

    // A copy: logging is the only thing between here and the end, but the
    // index is rebuilt whenever the registry changes.
    const std::vector<Json*> live = _liveLinkIdElements(linkId, visible);
    for (Json* element : live)
        add(*element);
    if (!result.empty())
        return result;

    _walkVisiblePageDocuments(visible, add);
    return result;
}

void ActionRunner::_refreshLinkIdIndex(const OrderedIdSet& visible)
{
    LinkIdIndex& index = _linkIdIndex;
    // The index holds pointers to the registry's elements, so it is good only for the generation
    // and the visible pages it was built from. A change in either one rebuilds it from nothing.
    if (index.generation == _registry.generation() && index.visible == visible)
        return;
    index.byLinkId.clear();
    for (Json& element : _registry.liveElementsOnPages(visible))
        if (acceptsLinkIdInbound(element))
            index.byLinkId[linkIdAttr(element)].push_back(&element);
    index.generation = _registry.generation();
    index.visible = visible;
}

// The reference leads into the index, or to a shared empty list when nothing listens. It holds
// only until the next refresh rebuilds the index, so a caller that keeps the list for longer must
// copy it.
const std::vector<Json*>& ActionRunner::_liveLinkIdElements(const std::string& linkId, const OrderedIdSet& visible)
{
    _refreshLinkIdIndex(visible);
    static const std::vector<Json*> none;
    const auto found = _linkIdIndex.byLinkId.find(linkId);
    return found == _linkIdIndex.byLinkId.end() ? none : found->second;
}

// ---- outbound ----

std::string ActionRunner::_resolveOutboundLinkId(const Json& record, const Json& source, const Json& element)
{
    // The first match wins: an identifier given in the record itself, then one from the source and
    // next from the element if their feedback type is LinkID, and last any identifier either of
    // them has.
    if (auto explicitId = DocValues::trimmed(memberText(record, "link_id").value_or("")); !explicitId.empty())
        return explicitId;
    if (hasControllerFeedback(source))
        if (auto id = linkIdAttr(source); !id.empty())
            return id;
    if (hasControllerFeedback(element))
        if (auto id = linkIdAttr(element); !id.empty())
            return id;
    // From here the feedback type no longer counts, and the element now goes before the source.
    // "0" means no identifier in these two steps: an element with "0" and a source with "14" gives
    // "14".
    if (auto id = linkIdAttr(element); !id.empty() && id != "0")
        return id;
    if (auto id = linkIdAttr(source); !id.empty() && id != "0")
        return id;
    return {};
}

// Tells whether the element should wait for the controller's answer instead of showing the new
// value at once. That is so when the element listens to the identifier itself, or when the source
// listens and is the same element.
bool ActionRunner::_wsOnlyValueUpdate(const std::string& linkId, const Json& source, const Json& element)
{
    if (hasControllerFeedback(element) && linkIdAttr(element) == linkId)
        return true;
    // Source and element can be two objects for one element, so they are compared by id and not by
    // address. Two missing ids also compare equal.
    if (memberText(source, "id") != memberText(element, "id"))
        return false;
    return hasControllerFeedback(source) && linkIdAttr(source) == linkId;
}

// Shaped like an inbound record, so that _deliverLinkIdFeedback can take it as if the controller
// had sent it.
Json ActionRunner::_linkIdValueUpdate(const std::string& linkId, const std::string& value)
{
    return Json{{"LinkID", linkId}, {"Value", value}};
}

// Handles a change of "Value" in either direction. The result is true when nothing is left for the
// caller to do. It is false in one case only: a local value, on an element that is not a slider,
// that is neither empty nor the name of a state.
bool ActionRunner::_applyValueProperty(const Json& record, Json& element, const Json& source, const std::string& rawValue)
{
    const bool fromWs = DocValues::isFlag(member(record, "_from_ws"));
    if (!fromWs) {
        const std::string linkId = _resolveOutboundLinkId(record, source, element);
        // Delivered like an inbound record: it enters the cache, reaches the brightness hook and
        // is applied to the elements bound to this identifier. The task is started but not waited
        // for, since this method is not a coroutine.
        if (linkId == kBrightnessLinkId) {
            // Applied inside the player, never sent.
            _deliverLinkIdFeedback(linkId, _linkIdValueUpdate(linkId, rawValue));
            return true;
        }
        if (!linkId.empty()) {
            const bool waitForController = _wsOnlyValueUpdate(linkId, source, element);
            if (controllerLink)
                controllerLink->sendUpdate(linkId, rawValue);
            // The value has been sent but the element is left as it was. It changes when the
            // controller's record comes back through applyWsUpdates, so the display follows what
            // the controller reports.
            if (waitForController)
                return true;
        }
    } else if (_isSliderElement(element)) {
        // When the scheduling takes the value, nothing is written here. Otherwise it is stored at
        // once, held within the slider's limits: 130 on a slider from 0 to 100 is stored as 100.
        if (!_scheduleSliderFbValue(element, rawValue)) {
            const auto limits = SliderHelpers::sliderLimitsFromElement(element);
            const Json text = rawValue;
            const double value = SliderHelpers::parseSliderNum(&text, limits.down);
            setMember(ensureAttributes(element), "Value", SliderHelpers::formatSliderValue(SliderHelpers::clampSlider(limits.up, limits.down, value)));
        }
        return true;
    }

    const std::string value = DocValues::trimmed(rawValue);
    setMember(ensureAttributes(element), "Value", value);
    // Only a local slider value gets this far, as an inbound one has returned above. Its "Value"
    // is stored and the states are not consulted.
    if (_isSliderElement(element))
        return true;

    const Json* states = member(element, "states");
    // The trimmed value is looked up as the name of a state, compared as text: "1" selects the
    // state "1", while "01" does not.
    const bool isState = states && states->is_object() && member(*states, value);
    // An empty value is stored but leaves "current_state" alone, unless a state is really named by
    // the empty text.
    if (value.empty() || isState) {
        if (isState)
            setMember(element, "current_state", value);
        return true;
    }
    if (!fromWs)
        return false;
    const std::string id = memberText(element, "id").value_or("");
    // An inbound value that names no state is shown as text unless it looks like a number. "Hall"
    // is written into all states; "7" without a state "7" only changes the "Value" attribute and
    // is logged.
    if (!StateHelpers::wsValueLooksNumeric(value)) {
        StateHelpers::setTextInAllStates(element, value);
        _noteStyleEdit(element);
        qCInfo(lcWs).noquote() << QString::fromStdString("[WS] LinkID Value is text → set text in all states element=" + id
                                                         + " value=" + value);
    } else {
        qCInfo(lcWs).noquote() << QString::fromStdString("[WS] Value state \"" + value + "\" missing in states for " + id);
    }
    return true;
}

// ---- requests and replay ----

void ActionRunner::requestPageStatesForPage(const std::string& pageId)
{
    if (controllerLink && *_alive)
        controllerLink->requestPageStates(pageId, collectLinkIdsForRequest(pageId));
}

// Gives the cached values to the elements now on screen. It goes straight to the element step and
// not through _deliverLinkIdFeedback, so an old record neither opens or closes a page nor sets the
// brightness again.
QCoro::Task<> ActionRunner::replayCachedLinkIdFeedback()
{
    const Alive alive = _alive;
    if (!*alive || _linkIdFeedbackCache.empty())
        co_return;
    // Each cached record reaches the elements _targetsForLinkId finds for its
    // link identifier; a link identifier that no element of the visible
    // pages displays has none. So only the displayed ones are replayed, in
    // cache order, and a page of a few hundred elements costs the same with
    // a full cache as with a small one.
    //
    // The replay is of the cache as it stands now: entries stored while it
    // waits were delivered just then. A record replaced meanwhile is
    // replayed with its newer value, one dropped meanwhile not at all.
    const std::uint64_t end = _linkIdFeedbackCache.nextPosition();
    std::uint64_t from = 0;
    // On the first round the range covers the whole cache, so its size is the exact number of
    // entries. This lets _replayableLinkIds stop early once the live elements account for all of
    // them.
    std::size_t entriesInRange = _linkIdFeedbackCache.size();
    for (bool again = true; again;) {
        again = false;
        const OrderedIdSet visible = visiblePageIdsForLinkId();
        const std::uint64_t generation = _registry.generation();
        const auto replayable = _replayableLinkIds(visible, from, end, entriesInRange);
        for (const auto& [position, linkId] : replayable) {
            // A target's run may change what is on screen (a record key that
            // shows a page, a rebuild that registers other elements): the
            // rest of the cache is then matched against the new screen.
            if (_registry.generation() != generation || !(visiblePageIdsForLinkId() == visible)) {
                // Part of the range is done by now and the number left is not known. The largest
                // value makes the next round walk the page documents in any case.
                entriesInRange = std::numeric_limits<std::size_t>::max();
                again = true;
                break;
            }
            // Moved on before the record is applied, so a new round never repeats it. With entries
            // at 3, 5 and 9 and a screen that changes while 5 is applied, the next round looks
            // from 6 onwards.
            from = position + 1;
            const Json* cached = _linkIdFeedbackCache.find(linkId);
            if (!cached)
                continue;
            // Both arguments are copied into the called coroutine, so the cache may replace or
            // drop this entry while the run is waiting.
            auto apply = _applyLinkIdUpdateToElementTargets(linkId, *cached);
            co_await std::move(apply);
            if (!*alive)
                co_return;
        }
    }
    _rebuildScreen();
}

// Returns the identifiers that are both cached at a position from "from" up to but not including
// "end" and listened to on the visible pages, each once and in cache order.
std::vector<std::pair<std::uint64_t, std::string>> ActionRunner::_replayableLinkIds(const OrderedIdSet& visible,
                                                                                    std::uint64_t from,
                                                                                    std::uint64_t end,
                                                                                    std::size_t entriesInRange)
{
    std::vector<std::pair<std::uint64_t, std::string>> found;
    std::unordered_set<std::string> seen;
    const auto consider = [&](const std::string& linkId) {
        const auto position = _linkIdFeedbackCache.position(linkId);
        if (position && *position >= from && *position < end && seen.insert(linkId).second)
            found.emplace_back(*position, linkId);
    };
    _refreshLinkIdIndex(visible);
    for (const auto& [linkId, elements] : _linkIdIndex.byLinkId)
        consider(linkId);
    // An entry without a live element sends _targetsForLinkId to the
    // documents of the visible pages, which marks every element it walks
    // with its page; one walk here finds what those walks would and leaves
    // the same marks.
    if (found.size() < entriesInRange) {
        _walkVisiblePageDocuments(visible, [&](Json& element) {
            if (acceptsLinkIdInbound(element))
                consider(linkIdAttr(element));
        });
    }
    // The index and the walk give the identifiers in their own order. The pairs compare by
    // position first, so sorting restores the order of the cache.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> ActionRunner::collectLinkIdsForRequest(const std::string& pageId)
{
    // Merges three sources without repeats: the page asked for, the sub-pages shown in viewports,
    // and the live elements on the visible pages.
    IdList list;
    for (const std::string& id : collectLinkIdsForPage(pageId))
        list.add(id);
    for (const std::string& subpageId : viewportSubpageIds.ids())
        for (const std::string& id : collectLinkIdsForPage(subpageId))
            list.add(id);
    for (const Json& element : _registry.liveElementsOnPages(visiblePageIdsForLinkId()))
        if (acceptsLinkIdInbound(element))
            list.add(linkIdAttr(element));
    return list.ids;
}

std::vector<std::string> ActionRunner::collectLinkIdsForPage(const std::string& pageId)
{
    // The id "project_start" stands for all pages of the document together. Any other id that
    // finds no page gives an empty list.
    if (pageId != "project_start") {
        Json* page = _pageById(pageId);
        return page ? _collectLinkIdsForPageDict(*page) : std::vector<std::string>{};
    }
    IdList list;
    if (Json* pages = member(_document, "pages"); pages && pages->is_array())
        for (Json& page : *pages)
            if (page.is_object())
                for (const std::string& id : _collectLinkIdsForPageDict(page))
                    list.add(id);
    return list.ids;
}

std::vector<std::string> ActionRunner::_collectLinkIdsForPageDict(Json& page, const OrderedIdSet& scrollAncestors)
{
    // Depth first with an own stack: a viewport's page is collected where the
    // viewport stands, before the elements that follow it. A page entered
    // once is not entered again: whatever a second visit could add is
    // already in the list.
    IdList list;
    // The starting page is not put in this set. If a viewport shows that same page it is walked a
    // second time, which adds nothing to the list, and is then barred like the others, so the loop
    // ends.
    OrderedIdSet entered = scrollAncestors;
    struct Frame {
        std::vector<Json*> elements;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&](Json& shown) {
        if (const std::string own = pageLinkId(shown); !own.empty())
            list.add(own);
        Json* elements = member(shown, "elements");
        stack.push_back(Frame{elements ? ElementLookup::walkElementDicts(*elements) : std::vector<Json*>{}});
    };
    enter(page);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.elements.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before enter() runs, because its push may move the frames and
        // "top" must not be used afterwards. "element" refers to the document and not to the
        // frame, so it stays valid.
        const Json& element = *top.elements[top.next++];
        if (acceptsLinkIdInbound(element))
            list.add(linkIdAttr(element));
        if (Json* shown = _collectLinkIdsFromScrollingElement(element, entered))
            enter(*shown);
    }
    return list.ids;
}

// Returns the page a viewport shows, or null when there is nothing to enter: no viewport, no
// reference, no such page, or a page entered before. Success also records the page in "entered",
// so asking twice gives null the second time.
Json* ActionRunner::_collectLinkIdsFromScrollingElement(const Json& element, OrderedIdSet& entered)
{
    if (!isScrollingElement(element))
        return nullptr;
    const std::string reference = DocValues::trimmed(attributeText(element, "SubPage Show"));
    if (reference.empty())
        return nullptr;
    Json* page = PageRefs::findSubpageForScrolling(_document, reference);
    const auto id = page ? PageRefs::canonicalId(*page) : std::nullopt;
    if (!id || !entered.insert(*id))
        return nullptr;
    return page;
}
