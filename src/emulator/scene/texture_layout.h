#pragma once
// Where a texture (an "image" picture or an "icon") sits inside an element's
// box, which file a texture value names, and how a text box aligns its text.
// Everything here is stateless: the answers depend only on the arguments and,
// for paths, on which files exist.

#include <optional>
#include <string>
#include <string_view>

#include <QRectF>

#include "common/doc_values.h"

// Where a text block sits in its box: -1 at the start (left / top), 0 in the
// middle, +1 at the end (right / bottom).
struct BoxAlignment {
    int x = 0;
    int y = 0;

    // The same position as Qt alignment flags (left/hcenter/right with
    // top/vcenter/bottom).
    Qt::Alignment toQt() const;

    friend bool operator==(const BoxAlignment&, const BoxAlignment&) = default;
};

// How the lines of a text block line up against each other.
enum class LineAlign { Left, Right, Center, Justify, End };

class TextureLayout {
public:
    // The texture's rectangle in the box's coordinates, in design pixels.
    // `kind` is "image" or "icon"; it prefixes every placement key read from
    // `style` ("-size", "-position", "-x", "-y", "-custom-w", "-custom-h").
    // The rectangle may lie partly or wholly outside the box; callers draw
    // nothing when its width or height is not greater than 0. A size or
    // offset that reads as NaN or infinity counts as 0, so a hostile value
    // never yields an unbounded rectangle.
    static QRectF computePlacement(int naturalWidth, int naturalHeight, std::string_view kind,
                                   const Json& style, double boxWidth, double boxHeight);

    // The file a texture value names, present only when a regular file exists
    // there. A value without ":" that begins with neither "/" nor two
    // backslashes is relative to `projectFolder` (when one is given): the
    // folder, a backslash, then the value with "/" turned into backslashes.
    // The path is returned in the form this platform opens (on Windows as
    // joined; elsewhere every backslash becomes "/").
    static std::optional<std::string> resolvePath(const Json* value,
                                                  const std::optional<std::string>& projectFolder);
    static std::optional<std::string> resolvePathText(std::string_view text,
                                                      const std::optional<std::string>& projectFolder);

    // Alignment of a text box from its "text-position" text ("center center"
    // when absent): keywords left/right and top/bottom, matched lower-cased.
    static BoxAlignment geometryToAlignment(const std::optional<std::string>& position);

    // Line alignment from "text-align", or, when that is absent or blank,
    // from the horizontal keyword of "text-position".
    static LineAlign textAlignFromStyles(const Json& style);

    // Path steps, public so the Windows rules can be checked on any platform.
    // A value taken as it is: contains ":", or begins with "/" or "\\".
    static bool _isAbsoluteText(std::string_view text);
    // The path as the document means it (Windows form for relative values).
    static std::string _joinedPath(std::string_view text, const std::optional<std::string>& projectFolder);
    // The joined path in the form this platform's file system opens.
    static std::string _platformPath(std::string path);
};
