/*
 * Turns one typed line into a LineCommand. parseLineCommand moves a Scanner from left to right: a
 * first name, then an optional =VALUE, then KEY=VALUE pairs up to the end. The Scanner's name and
 * value return false with an error text on bad input, and the parser hands that text to failure,
 * which builds a fresh command, so whatever was parsed before the mistake is dropped. The result
 * owns its strings, whereas the Scanner reads the caller's text through a view.
 */
#include "line_command.h"

#include <algorithm>

namespace {

// A fixed list keeps the result independent of the locale, and bytes of multi-byte UTF-8
// characters do not match it. Because '\r' counts as blank, a line ending in CRLF parses like any
// other.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Keys the simulator writes itself; typing them would make a record name two
// link identifiers.
bool isReservedKey(std::string_view key)
{
    return key == "LinkID" || key == "link_id" || key == "protocol" || key == "updates";
}

// A cursor over the line. peek() and advance() do not check the end, so callers test atEnd() or
// atBlankOrEnd() first.
class Scanner {
public:
    explicit Scanner(std::string_view text) : _text(text) {}

    void skipBlanks()
    {
        while (_pos < _text.size() && isBlank(_text[_pos]))
            ++_pos;
    }
    bool atEnd() const { return _pos >= _text.size(); }
    bool atBlankOrEnd() const { return atEnd() || isBlank(_text[_pos]); }
    char peek() const { return _text[_pos]; }
    void advance() { ++_pos; }

    // A name: characters up to a blank, '=' or the end; '"' is not allowed.
    bool name(std::string& out, std::string& error)
    {
        const std::size_t start = _pos;
        while (!atEnd() && !isBlank(peek()) && peek() != '=') {
            if (peek() == '"') {
                error = "a quotation mark may only start a value";
                return false;
            }
            advance();
        }
        // May be empty, which callers have to check. The cursor stays on the character that
        // stopped the name: "12=5" gives "12" and leaves '=' next.
        out.assign(_text.substr(start, _pos - start));
        return true;
    }

    // The value after '=': quoted or bare, ending at a blank or the end.
    bool value(std::string& out, std::string& error)
    {
        out.clear();
        if (!atEnd() && peek() == '"') {
            advance();
            for (;;) {
                if (atEnd()) {
                    error = "the quoted value has no closing quotation mark";
                    return false;
                }
                char c = peek();
                advance();
                if (c == '"')
                    break;
                if (c == '\\' && !atEnd() && (peek() == '"' || peek() == '\\')) {
                    c = peek();
                    advance();
                }
                out.push_back(c);
            }
            if (!atBlankOrEnd()) {
                error = "a blank must follow the closing quotation mark";
                return false;
            }
            return true;
        }
        // A bare value may contain '=' and may be empty: "12=a=b" gives "a=b" and "12=" gives an
        // empty text.
        while (!atBlankOrEnd()) {
            if (peek() == '"') {
                error = "quote the whole value to use a quotation mark";
                return false;
            }
            out.push_back(peek());
            advance();
        }
        return true;
    }

private:
    std::string_view _text;
    std::size_t _pos = 0;
};

LineCommand failure(std::string message)
{
    LineCommand command;
    command.kind = LineCommand::Kind::Error;
    command.error = std::move(message);
    return command;
}

} // namespace

LineCommand parseLineCommand(std::string_view line)
{
    Scanner scan(line);
    scan.skipBlanks();
    if (scan.atEnd())
        return {};

    LineCommand command;
    std::string error;
    if (!scan.name(command.linkId, error))
        return failure(error);
    if (command.linkId.empty())
        return failure("the line must start with a link identifier");

    // The name ended at a blank, at '=' or at the end of the line, so the other branch can rely on
    // standing at '='.
    if (scan.atBlankOrEnd()) {
        scan.skipBlanks();
        if (scan.atEnd()) {
            // These words are commands only when they stand alone; "list=5" sets the link
            // identifier "list".
            if (command.linkId == "list")
                command.kind = LineCommand::Kind::List;
            else if (command.linkId == "help")
                command.kind = LineCommand::Kind::Help;
            else if (command.linkId == "quit")
                command.kind = LineCommand::Kind::Quit;
            else
                return failure("give a value: " + command.linkId + "=VALUE or " + command.linkId
                               + " KEY=VALUE");
            command.linkId.clear();
            return command;
        }
    } else {
        // "ID=VALUE"
        scan.advance();
        std::string value;
        if (!scan.value(value, error))
            return failure(error);
        command.fields.emplace_back("Value", std::move(value));
        scan.skipBlanks();
    }

    // For "ID KEY=VALUE" the cursor is already on the first key here, so a Set command holds at
    // least one field. "12 = 5" fails in the loop, because the name before '=' is empty.
    while (!scan.atEnd()) {
        std::string key;
        if (!scan.name(key, error))
            return failure(error);
        if (key.empty())
            return failure("a key is missing before '='");
        if (scan.atEnd() || scan.peek() != '=')
            return failure("the key " + key + " has no '=VALUE'");
        if (isReservedKey(key))
            return failure("the key " + key + " cannot be set");
        // The short form counts as the key "Value", so "12=5 Value=6" is refused as a repeat.
        const bool seen = std::any_of(command.fields.begin(), command.fields.end(),
                                      [&](const auto& field) { return field.first == key; });
        if (seen)
            return failure("the key " + key + " is given twice");
        scan.advance();
        std::string value;
        if (!scan.value(value, error))
            return failure(error);
        command.fields.emplace_back(std::move(key), std::move(value));
        scan.skipBlanks();
    }
    command.kind = LineCommand::Kind::Set;
    return command;
}

const char* lineCommandHelp()
{
    return "Commands (one per line):\n"
           "  ID=VALUE [KEY=VALUE ...]      set link identifier ID to VALUE (and more keys)\n"
           "  ID KEY=VALUE [KEY=VALUE ...]  set only the named keys of ID, e.g. 12 text=Hello\n"
           "  list                          show every stored value\n"
           "  help                          show this text\n"
           "  quit                          stop the simulator\n"
           "Values may be double-quoted to hold blanks: 12 text=\"Hello world\"\n"
           "(\\\" and \\\\ inside quotes stand for \" and \\). ID=VALUE is short for ID Value=VALUE.\n"
           "Every value set here is stored and sent to every connected player.\n";
}
