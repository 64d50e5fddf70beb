#pragma once
// The walks the checks share: every page, every element at any depth, every
// state's style and every action record of every list. Each visit gets a
// `Where` that makes the visited thing's location, which is only made when a
// finding needs it: an index path is as long as the tree is deep, and a
// project may nest thousands of levels.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/checker/project_check.h"

namespace ProjectCheck {

// Makes the location of what is being visited; valid during the visit only.
using Where = std::function<Location()>;

// The location of a page: its canonical id and its name.
Location pageLocation(const Json& page);

// Calls `visit` for every map of the document's "pages".
void forEachPage(const Json& document, const std::function<void(const Json& page)>& visit);

// Calls `visit` for every map among the page's "elements" and their
// "children", in document order. The location names the element by its id,
// or by "#" and its index path ("#2.0": the first child of the third
// element) when it has none; past a depth of kShownLevels the middle of the
// path is left out ("#0.1.2.….7.8").
void forEachElementOnPage(const Json& page, const std::function<void(const Json& element, const Where& where)>& visit);

// The same on every page.
void forEachElement(const Json& document,
                    const std::function<void(const Json& page, const Json& element, const Where& where)>& visit);

// Calls `visit` for every state's style map of every element of every page;
// the location has the state key too.
void forEachStyle(const Json& document,
                  const std::function<void(const Json& page, const Json& style, const Where& where)>& visit);

// Calls `visit` for every action record of every list: the screensaver's,
// each page's, each element's, and the "children" of their conditions. The
// location has the record's path ("action1[2]", "action1[0].children[1]").
void forEachActionRecord(const Json& document, const std::function<void(const Json& record, const Where& where)>& visit);

// The file as a finding names it: relative to the project folder when it
// lies inside it, else as given.
std::string fileInProject(const std::string& path, const Json& document);

// A text from the project as a message quotes it.
inline std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// How many levels of an index path a location shows at most.
inline constexpr int kShownLevels = 12;

} // namespace ProjectCheck
