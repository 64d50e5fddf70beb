/*
 * Rewrites text byte by byte, independent of locale.
 */
#include "common/text_helpers.h"

namespace TextHelpers {

std::string withoutPx(std::string_view text)
{
    std::string stripped;
    stripped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // compare clamps to the bytes left, so a lone final "p" is kept.
        if (text.compare(i, 2, "px") == 0)
            ++i;
        else
            stripped += text[i];
    }
    return stripped;
}

std::string asciiLower(std::string text)
{
    for (char& c : text)
        c = asciiLower(c);
    return text;
}

} // namespace TextHelpers
