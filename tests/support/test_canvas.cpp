/*
 * Carries out page operations for the action engine and logs them. The engine's callbacks record a
 * call first, then wait in _pageWait(), and only then change the current page, the open sub-pages
 * and the registry. Waiting coroutines share the `_alive` flag with the canvas, so one that
 * resumes after the canvas is gone can tell and leaves its members alone.
 */
#include "support/test_canvas.h"

#include <stdexcept>

#include <QCoroTimer>
#include <QTimer>

#include "emulator/document/element_lookup.h"
#include "emulator/document/page_refs.h"

TestCanvas::TestCanvas(Json doc) : document(std::move(doc))
{
    ActionRunner::Callbacks callbacks;
    callbacks.showSubpage = [this](std::string pageId) { return _showSubpage(std::move(pageId)); };
    callbacks.hideSubpage = [this](std::string pageId) {
        calls.push_back("hideSubpage:" + pageId);
        closeSubpage(pageId);
    };
    callbacks.loadPage = [this](std::string pageId, bool pushHistory) { return _loadPage(std::move(pageId), pushHistory); };
    callbacks.rebuildScreen = [this] { calls.push_back("rebuildScreen"); };
    runner = std::make_unique<ActionRunner>(document, registry, nullptr, std::move(callbacks));
}

// The flag drops before dispose(), so a page operation that resumes from here on changes nothing.
TestCanvas::~TestCanvas()
{
    *_alive = false;
    runner->dispose();
}

QCoro::Task<> TestCanvas::_pageWait()
{
    // The coroutine holds its own reference to the flag, since `this` may be gone after the wait.
    const auto alive = _alive;
    if (pageDelayMs > 0) {
        ++pendingPageOperations;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(pageDelayMs);
        co_await qCoro(timer).waitForTimeout();
        if (!*alive)
            co_return;
        --pendingPageOperations;
    }
    // The flag is cleared before the throw, so one request fails one operation. The exception
    // passes through the caller's co_await: the call is already logged, but the page does not
    // change.
    if (failNextPageOperation) {
        failNextPageOperation = false;
        throw std::runtime_error("page operation failed");
    }
}

QCoro::Task<> TestCanvas::_loadPage(std::string pageId, bool pushHistory)
{
    const auto alive = _alive;
    calls.push_back("loadPage:" + pageId + (pushHistory ? "" : ":nopush"));
    auto wait = _pageWait();
    co_await std::move(wait);
    // Checked again here because _pageWait() returns normally, without an exception, when the
    // canvas has gone.
    if (*alive)
        showPage(pageId, pushHistory);
}

QCoro::Task<> TestCanvas::_showSubpage(std::string pageId)
{
    const auto alive = _alive;
    calls.push_back("showSubpage:" + pageId);
    auto wait = _pageWait();
    co_await std::move(wait);
    if (*alive)
        openSubpage(pageId);
}

void TestCanvas::showPage(const std::string& pageId, bool pushHistory)
{
    // Only a real change of page enters the history: going from A to B pushes A, while showing B
    // again pushes nothing.
    if (pushHistory && runner->currentPageId && *runner->currentPageId != pageId)
        runner->pushPageHistory(*runner->currentPageId);
    runner->currentPageId = pageId;
    runner->openSubpageIds.clear();
    runner->viewportSubpageIds.clear();
    registry.clear();
    registerPageElements(pageId);
}

void TestCanvas::openSubpage(const std::string& pageId)
{
    runner->openSubpageIds.insert(pageId);
    registerPageElements(pageId);
}

void TestCanvas::closeSubpage(const std::string& pageId)
{
    runner->openSubpageIds.erase(pageId);
    registry.purgePage(pageId);
}

void TestCanvas::registerPageElements(const std::string& pageId)
{
    Json* page = PageRefs::findPage(document, pageId);
    Json* elements = page ? DocValues::member(*page, "elements") : nullptr;
    if (!elements)
        return;
    for (Json* element : ElementLookup::walkElementDicts(*elements)) {
        const auto id = DocValues::memberText(*element, "id");
        if (!id)
            continue;
        const std::string key = "rebuild:" + pageId + ":" + *id;
        // The callback keeps its own copy of the key, as it may run long after this loop; the
        // element goes in as a pointer, not a copy.
        registry.registerElement(pageId, *id, [this, key] { calls.push_back(key); }, element);
    }
}

std::vector<std::string> TestCanvas::takeCalls()
{
    return std::exchange(calls, {});
}

Json& TestCanvas::element(const std::string& pageId, const std::string& elementId)
{
    Json* page = PageRefs::findPage(document, pageId);
    Json* found = page ? ElementLookup::elementOnPage(*page, elementId) : nullptr;
    if (!found)
        throw std::logic_error("no element " + elementId + " on page " + pageId);
    return *found;
}
