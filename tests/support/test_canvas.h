#pragma once
// A stand-in for the canvas of the running screen: owns a working document,
// the element registry and the action engine, carries out the page
// operations the engine asks for the way the canvas does (current page,
// history, open sub-pages, registration of the shown pages' elements), and
// records every call so tests can check what the engine asked for.

#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>

#include "emulator/engine/action_runner.h"
#include "emulator/document/widget_registry.h"

class TestCanvas {
public:
    explicit TestCanvas(Json document);
    ~TestCanvas();

    Json document;
    EmulatorWidgetRegistry registry;
    std::unique_ptr<ActionRunner> runner;

    // "loadPage:ID" (":nopush" when history is not pushed), "showSubpage:ID",
    // "hideSubpage:ID", "rebuildScreen", and "rebuild:PAGE:ELEMENT" for the
    // registry's rebuild callbacks, in call order.
    std::vector<std::string> calls;

    // Page operations wait this long before they complete (0: at once).
    int pageDelayMs = 0;
    // The next page operation fails with std::runtime_error after its wait.
    bool failNextPageOperation = false;
    // How many page operations are still waiting.
    int pendingPageOperations = 0;

    // Shows a page as the canvas does when it loads one: current page,
    // history, sub-pages closed, registry rebuilt from the page's elements.
    void showPage(const std::string& pageId, bool pushHistory = true);
    void openSubpage(const std::string& pageId);
    void closeSubpage(const std::string& pageId);
    // Registers the page's elements (children included) under `pageId`.
    void registerPageElements(const std::string& pageId);

    // The calls recorded since the last take, then forgets them.
    std::vector<std::string> takeCalls();

    // An element record of the document by page id and element id.
    Json& element(const std::string& pageId, const std::string& elementId);

private:
    QCoro::Task<> _loadPage(std::string pageId, bool pushHistory);
    QCoro::Task<> _showSubpage(std::string pageId);
    QCoro::Task<> _pageWait();
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
