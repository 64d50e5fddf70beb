/*
 * Works out where a picture goes in an element's box, which existing file a path value names, and
 * which alignment the position keywords mean. A placement is built in steps: the size mode gives
 * the size, the position keywords use that size to find the corner, and the pixel offsets move it.
 * A path is joined to the project folder, converted to the platform's separators and then looked
 * up on disk; the other functions work on their arguments alone.
 */
#include "emulator/scene/texture_layout.h"

#include <cmath>
#include <vector>

#include <QFileInfo>
#include <QString>

#include "common/text_helpers.h"
#include "emulator/document/state_helpers.h"

namespace {

bool contains(std::string_view text, std::string_view word)
{
    return text.find(word) != std::string_view::npos;
}

std::vector<std::string_view> splitAtBlanks(std::string_view text)
{
    // A run of blanks is one separator and gives no empty parts. The parts are views into `text`.
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && TextHelpers::isAsciiSpace(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !TextHelpers::isAsciiSpace(text[i]))
            ++i;
        if (i > start)
            parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

// NaN and infinities would make an unbounded or meaningless rectangle; they
// count as 0 so the caller simply draws nothing (or does not move).
double finiteOr0(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

double pxOf(const Json& style, const std::string& key, double fallback)
{
    return StateHelpers::parsePx(DocValues::member(style, key), fallback);
}

// The size part of the placement for the size mode `mode` (not trimmed).
QSizeF placedSize(const std::string& mode, const std::string& kind, const Json& style, double nw,
                  double nh, double bw, double bh)
{
    // Must be tested before the general "px" case below, because "custom px" contains "px" as
    // well.
    if (mode == "custom px")
        return {pxOf(style, kind + "-custom-w", 100), pxOf(style, kind + "-custom-h", 100)};
    if (mode == "stretch")
        return {bw, bh};
    if (mode == "proportional") {
        if (bw > 0 && bh > 0 && nw > 0 && nh > 0) {
            // Fits the picture whole inside the box: 200x100 in a 100x100 box gives min(0.5, 1) =
            // 0.5, so 100x50.
            const double s = std::min(bw / nw, bh / nh);
            return {nw * s, nh * s};
        }
        // With a side of 0 there is no ratio to scale by, so the natural size stays.
        return {nw, nh};
    }
    if (contains(mode, "px")) {
        const std::string rest = DocValues::trimmed(TextHelpers::withoutPx(mode));
        const std::vector<std::string_view> parts = splitAtBlanks(rest);
        // "50px" leaves one part and gives a 50x50 square, while "120px 80px" gives 120x80. A
        // single unreadable number counts as 0, but with two parts an unreadable one takes the
        // picture's natural side.
        if (parts.size() <= 1) {
            // An empty rest is one empty part, which is no number either.
            const double side = parts.empty() ? 0.0 : DocValues::readReal(parts[0]).value_or(0.0);
            return {side, side};
        }
        return {DocValues::readReal(parts[0]).value_or(nw), DocValues::readReal(parts[1]).value_or(nh)};
    }
    return {nw, nh};
}

} // namespace

Qt::Alignment BoxAlignment::toQt() const
{
    // Only the signs of x and y matter; 0 is the centre.
    Qt::Alignment out;
    out |= x < 0 ? Qt::AlignLeft : x > 0 ? Qt::AlignRight : Qt::AlignHCenter;
    out |= y < 0 ? Qt::AlignTop : y > 0 ? Qt::AlignBottom : Qt::AlignVCenter;
    return out;
}

QRectF TextureLayout::computePlacement(int naturalWidth, int naturalHeight, std::string_view kind,
                                       const Json& style, double boxWidth, double boxHeight)
{
    const std::string k(kind);
    const double nw = naturalWidth;
    const double nh = naturalHeight;
    const double bw = boxWidth;
    const double bh = boxHeight;

    // `kind` is the prefix of the keys: "image" reads "image-size", "image-position", "image-x"
    // and "image-y". The mode is compared exactly, so unknown words give the natural size.
    const std::string mode = DocValues::textOr(style, k + "-size", "stretch");
    const QSizeF size = placedSize(mode, k, style, nw, nh, bw, bh);
    const double w = finiteOr0(size.width());
    const double h = finiteOr0(size.height());

    const std::string position = DocValues::textOr(style, k + "-position", "center center");
    // A direction without a matching keyword stays at 0, the left or top edge. For a 40x20 picture
    // in a 100x100 box, "right" gives (60, 0), while "center right" gives (60, 40) because
    // "center" also serves the vertical direction.
    double x = 0;
    double y = 0;
    if (position == "center center") {
        x = (bw - w) / 2;
        y = (bh - h) / 2;
    } else {
        // First keyword in this order wins: "left right" is left, "topcenter" top.
        if (contains(position, "left"))
            x = 0;
        else if (contains(position, "right"))
            x = bw - w;
        else if (contains(position, "center"))
            x = (bw - w) / 2;
        if (contains(position, "top"))
            y = 0;
        else if (contains(position, "bottom"))
            y = bh - h;
        else if (contains(position, "center"))
            y = (bh - h) / 2;
    }

    // The offsets are added after the alignment and are not limited to the box, so a picture can
    // be moved partly or wholly outside it.
    const double left = x + finiteOr0(pxOf(style, k + "-x", 0));
    const double top = y + finiteOr0(pxOf(style, k + "-y", 0));
    return {left, top, w, h};
}

bool TextureLayout::_isAbsoluteText(std::string_view text)
{
    // A colon anywhere counts, which covers drive letters and addresses with a scheme. Two leading
    // backslashes mark a network path; a single one leaves the text relative.
    return contains(text, ":") || text.starts_with('/') || text.starts_with("\\\\");
}

std::string TextureLayout::_joinedPath(std::string_view text, const std::optional<std::string>& projectFolder)
{
    if (!projectFolder || _isAbsoluteText(text))
        return std::string(text);
    // Joined in the Windows form whatever the platform: folder "C:\proj" and "img/a.png" give
    // "C:\proj\img\a.png".
    std::string out = *projectFolder;
    out.push_back('\\');
    for (char c : text)
        out.push_back(c == '/' ? '\\' : c);
    return out;
}

std::string TextureLayout::_platformPath(std::string path)
{
#ifndef Q_OS_WIN
    // Documents are written with Windows separators; elsewhere a backslash is
    // read as the folder separator it stands for.
    for (char& c : path)
        if (c == '\\')
            c = '/';
#endif
    return path;
}

std::optional<std::string> TextureLayout::resolvePath(const Json* value,
                                                      const std::optional<std::string>& projectFolder)
{
    if (!value || value->is_null())
        return std::nullopt;
    return resolvePathText(DocValues::asText(*value), projectFolder);
}

std::optional<std::string> TextureLayout::resolvePathText(std::string_view text,
                                                          const std::optional<std::string>& projectFolder)
{
    if (text.empty())
        return std::nullopt;
    // Joining comes first because the test for absolute paths looks for backslashes, which the
    // conversion replaces on other platforms.
    std::string path = _platformPath(_joinedPath(text, projectFolder));
    // A NUL byte cannot be part of a file name; QFileInfo would cut the name at it.
    if (contains(path, std::string_view("\0", 1)))
        return std::nullopt;
    const QFileInfo info(QString::fromStdString(path));
    // A folder is refused as well as a missing path, so a result names an existing file at the
    // time of the call.
    if (!info.isFile())
        return std::nullopt;
    return path;
}

BoxAlignment TextureLayout::geometryToAlignment(const std::optional<std::string>& position)
{
    const std::string p = TextHelpers::asciiLower(DocValues::trimmed(position.value_or("center center")));
    if (p == "center" || p == "center center")
        return {0, 0};
    // A direction without a keyword is centred here, unlike in computePlacement: "top" gives x 0
    // and y -1, the middle of the top edge.
    BoxAlignment out;
    out.x = contains(p, "left") ? -1 : contains(p, "right") ? 1 : 0;
    out.y = contains(p, "top") ? -1 : contains(p, "bottom") ? 1 : 0;
    return out;
}

LineAlign TextureLayout::textAlignFromStyles(const Json& style)
{
    const std::string align =
        TextHelpers::asciiLower(DocValues::trimmed(DocValues::textOr(style, "text-align", "")));
    // Any non-blank "text-align" decides alone. Words not listed, "start" among them, give Left
    // without a look at "text-position".
    if (!align.empty()) {
        if (align == "right")
            return LineAlign::Right;
        if (align == "center")
            return LineAlign::Center;
        if (align == "justify")
            return LineAlign::Justify;
        if (align == "end")
            return LineAlign::End;
        return LineAlign::Left;
    }
    // Only the horizontal keywords matter for lines, so "top" alone gives centred lines. "right"
    // is tested first and wins when both sides are named.
    const std::string position =
        TextHelpers::asciiLower(DocValues::textOr(style, "text-position", "center center"));
    if (contains(position, "right"))
        return LineAlign::Right;
    if (contains(position, "left"))
        return LineAlign::Left;
    return LineAlign::Center;
}
