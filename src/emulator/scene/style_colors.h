#pragma once
// The colour reader of style values. Element, page and icon colours share one
// grammar; slider colours are read with a second one that differs from it in
// two details (see Grammar), kept because projects rely on both.

#include <optional>
#include <string_view>

#include <QColor>

#include "common/doc_values.h"

namespace StyleColors {

// On the value's text after trimming:
// - empty or exactly "transparent": no colour;
// - "rgba(r, g, b[, a])" ("rgba(", "rgb(" and ")" are removed wherever they
//   occur): with at least three comma-separated parts, r, g, b are integers
//   reduced to their low 8 bits (0 when a part is not an integer) and a is a
//   real where 1 is opaque (1 when missing, unreadable or NaN); with fewer
//   parts, no colour. The opacity is not clamped by the grammar, but a QColor
//   holds only 0..1: above 1 is stored opaque, below 0 fully transparent;
// - "#" and hexadecimal digits: the number taken as 0xAARRGGBB, where six
//   digits get an opaque "FF" in front; a non-hex character gives no colour;
// - anything else (names, upper-case prefixes): no colour.
enum class Grammar {
    // Element, page and icon colours. The prefix is "rgba"; "rgb(...)"
    // without the "a" is no colour. "#" with any count of digits but six is
    // read as the same number: "#FFF" is 0x00000FFF, a fully transparent
    // colour, digits beyond eight keep only the last eight, "#" alone is no
    // colour.
    Element,
    // Slider colours. The prefix is "rgb", so "rgb(...)" reads too. "#" takes
    // three digits (each doubled: "#f08" is "#ff0088"), six or eight; any
    // other count is no colour.
    Slider,
};

std::optional<QColor> fromText(std::string_view text, Grammar grammar = Grammar::Element);
// The same on a document value's text form; an absent value gives none.
std::optional<QColor> fromValue(const Json* value, Grammar grammar = Grammar::Element);

} // namespace StyleColors
