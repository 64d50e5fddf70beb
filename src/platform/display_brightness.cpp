#include "platform/display_brightness.h"

#include <algorithm>

#include <QDebug>
#include <QString>

#include "common/log.h"

long long DisplayBrightness::backlightValue(long long percent, long long max)
{
    // percent x max / 100 without the product, which a large max would
    // take past 64 bits.
    const long long clamped = std::clamp<long long>(percent, 0, 100);
    const long long top = std::max<long long>(0, max);
    return top / 100 * clamped + top % 100 * clamped / 100;
}

void DisplayBrightness::noteRequest(const std::string& percent)
{
    qCDebug(lcBrightness).noquote() << "[Brightness] requested" << QString::fromStdString(percent) << "%";
}
