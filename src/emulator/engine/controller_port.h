#pragma once
// What the engine needs of the controller link: send one value, ask for the
// states of a page, and tell whether the link is disposed. The engine does
// not know the WebSocket behind it: VedeWebSocket, in the controller layer
// above, implements this, so the engine needs neither Qt WebSockets nor the
// controller layer's headers.

#include <string>
#include <vector>

class ControllerPort {
public:
    virtual ~ControllerPort() = default;

    // One link identifier's value, as an update message.
    virtual void sendUpdate(const std::string& linkId, const std::string& value) = 0;
    // Asks the controller for the current values of a page's link
    // identifiers.
    virtual void requestPageStates(const std::string& pageId, const std::vector<std::string>& linkIds) = 0;
    // True while the link is disposed: it neither reconnects nor sends.
    virtual bool isDisposed() const = 0;
};
