/*
 * Turns reported fractions and step keys into display values, signalling only real changes.
 */
#include "widgets/project_loading_dialog.h"

#include <algorithm>
#include <cmath>

#include "services/shell/i18n.h"

ProjectLoadingDialog::ProjectLoadingDialog(QObject* parent)
    : QObject(parent)
    , _stepText(title())
{
}

QString ProjectLoadingDialog::title() const
{
    return I18n::tr(QStringLiteral("player.loading.title"));
}

QString ProjectLoadingDialog::percentText() const
{
    // Rounds to the nearest whole number: 0.456 gives "46%", and 0.996 already gives "100%".
    return QString::number(std::lround(_progress * 100)) + QLatin1Char('%');
}

void ProjectLoadingDialog::report(double fraction, const QString& stepKey)
{
    // NaN is caught first because std::clamp would pass it through, and it would then differ from
    // every stored progress.
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    _history.append(clamped);
    if (clamped != _progress) {
        _progress = clamped;
        emit progressChanged();
    }
    if (!stepKey.isEmpty()) {
        const QString text = I18n::tr(stepKey);
        if (text != _stepText) {
            _stepText = text;
            emit stepTextChanged();
        }
    }
}
