#pragma once
// The live part of the canvas: which page is current and which sub-pages are
// open, the page switch with its hide and show actions, the sub-pages, the
// start page, and the press and release of elements. The drawing itself is
// the canvas item's: it asks this state for the scene of a frame (build())
// and tells it when a frame has been drawn; everything here runs without a
// window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QCoroTask>
#include <QString>

#include "common/doc_values.h"
#include "emulator/scene/canvas_scene.h"
#include "emulator/document/ordered_id_set.h"

class ActionRunner;

class EmulatorCanvasState {
public:
    // What the drawing side provides.
    struct Hooks {
        // Recomposes the frame (the canvas item builds and reconciles the
        // scene). Also the refresh callback handed to every registration.
        std::function<void()> rebuild;
        // Completes after the next frame has been drawn.
        std::function<QCoro::Task<>()> afterNextFrame;
        // Decodes the page's pictures into the image cache; a picture that
        // exists but does not decode fails it.
        std::function<QCoro::Task<>(const Json& page, std::optional<QString> projectFolder)> preloadPage;
        // Milliseconds since the Unix epoch.
        std::function<std::int64_t()> now;
        // Decodes ahead, in the background, the pictures of `pages`: the
        // pages one action away from what is shown. Optional.
        std::function<void(const std::vector<const Json*>& pages, std::optional<QString> projectFolder)> prefetchPages;
    };

    using RegisterCallback =
        std::function<void(const std::string& pageId, const std::string& elementId, std::function<void()> refresh, Json* element)>;

    EmulatorCanvasState(Json& document, ActionRunner& runner, RegisterCallback registerElement,
                        std::function<void()> pageChanged, Hooks hooks);
    ~EmulatorCanvasState();

    EmulatorCanvasState(const EmulatorCanvasState&) = delete;
    EmulatorCanvasState& operator=(const EmulatorCanvasState&) = delete;

    std::optional<std::string> currentPageId;
    OrderedIdSet openSubpages;

    // The scene of one frame; clears the engine's viewport sub-pages first
    // and registers every built element.
    Scene build();

    // Chooses and loads the start page; once, after the first frame.
    QCoro::Task<> renderProject();
    QCoro::Task<> loadPage(std::string reference);
    QCoro::Task<> _loadPageImpl(std::string reference, bool pushHistory);
    QCoro::Task<> _showSubpageImpl(std::string reference);
    // Starts closing the sub-page and returns at once.
    void hideSubpage(std::string reference);
    QCoro::Task<> _hideSubpageImpl(std::string reference);
    QCoro::Task<> _runPageShowActions(std::string pageId);
    QCoro::Task<> _runPageHideActions(std::string pageId);
    Json* _findPage(std::string_view reference);

    // Pointer down accepted on a plain element, and pointer up or cancel.
    void _onPress(Json& element);
    void _onRelease(Json& element);

    // The pages that one action of `page` shows or opens as a sub-page
    // ("SHOW" and "SHOW_SUBPAGE" of any action list in it, its elements and
    // their children and conditions included), each once, in the order they
    // are named; `page` itself and unknown references are left out.
    static std::vector<const Json*> pagesOneActionAway(const Json& document, const Json& page);

    // The canvas left the screen: waiting page operations stop at their next
    // step and change nothing more.
    void dispose();
    bool isOnScreen() const { return *_alive; }
    // The action engine the canvas feeds (slider overlays send through it).
    ActionRunner& runner() { return _runner; }

private:
    std::optional<std::string> _resolvedPageId(const std::optional<std::string>& id) const;
    std::optional<QString> _projectFolder() const;
    void _rebuild();
    // The level of the page operation starting now (see
    // ActionRunner::kMaxPageNesting); its lists run at that level.
    int _startingLevel() const;
    QCoro::Task<> _afterSwitch(std::string pageId, bool subpage, int level);
    // Hands the pages one action away from the current page and the open
    // sub-pages to the prefetch hook.
    void _prefetchNeighbours();
    // The page's show ("action1") or hide ("action0") list, marks cleared,
    // with the page as the acting element.
    QCoro::Task<> _runPageList(std::string pageId, const char* key, int level);
    // The hide list, unless that page's hide list runs already.
    QCoro::Task<> _runHideList(std::string pageId, int level);
    QCoro::Task<> _handlePress(Json* element);
    QCoro::Task<> _handleRelease(Json* element);

    Json& _document;
    ActionRunner& _runner;
    RegisterCallback _register;
    std::function<void()> _pageChanged;
    Hooks _hooks;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // The pages and sub-pages whose hide lists run now.
    std::shared_ptr<std::unordered_set<std::string>> _leaving = std::make_shared<std::unordered_set<std::string>>();
};
