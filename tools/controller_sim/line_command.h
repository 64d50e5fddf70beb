#pragma once
// The commands a user types on standard input.
//
//   ID=VALUE [KEY=VALUE ...]   set the value of link identifier ID (and more keys)
//   ID KEY=VALUE [KEY=VALUE ...]  set only the named keys of ID
//   list | help | quit
//
// ID and KEY are runs of characters without blanks, '=' and '"'. A VALUE is
// either a run of characters without blanks and '"', possibly empty, or a
// double-quoted text in which \" and \\ stand for a quotation mark and a
// backslash. "ID=VALUE" is short for "ID Value=VALUE".

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct LineCommand {
    enum class Kind { Empty, Set, List, Help, Quit, Error };
    Kind kind = Kind::Empty;
    std::string linkId;
    // Keys and values in the order typed; keys are unique.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string error;
};

LineCommand parseLineCommand(std::string_view line);

// The grammar as shown by "help".
const char* lineCommandHelp();
