#pragma once
// The walk the checks share: every page, every element at any depth with
// the index path that names it when it has no id, and every action record
// of every list with the path that names it inside its list.

#include <functional>
#include <string>

#include "services/checker/project_check.h"

namespace ProjectCheck {

// The location of a page: its canonical id and its name.
Location pageLocation(const Json& page);

// The location of an element on a page: its id, or "#" and its index path
// ("#2.0": the first child of the third element) when it has none.
Location elementLocation(const Json& page, const Json& element, const std::string& indexPath);

// Calls `visit` for every map among the page's "elements" and their
// "children", in document order, with its index path ("0", "0.1").
void forEachElementOnPage(const Json& page,
                          const std::function<void(const Json& element, const std::string& indexPath)>& visit);

// Calls `visit` for every map of the document's "pages".
void forEachPage(const Json& document, const std::function<void(const Json& page)>& visit);

// Calls `visit` for every state's style map of every element of every page,
// with the element's location and the state key filled in.
void forEachStyle(const Json& document,
                  const std::function<void(const Json& page, const Location& location, const Json& style)>& visit);

// Calls `visit` for every action record of the list `owner[listKey]`, and of
// the "children" of its conditions, with its path ("action1[2]",
// "action1[0].children[1]").
void forEachAction(const Json& owner, const std::string& listKey,
                   const std::function<void(const Json& record, const std::string& path)>& visit);

// The file as a finding names it: relative to the project folder when it
// lies inside it, else as given.
std::string fileInProject(const std::string& path, const Json& document);

} // namespace ProjectCheck
