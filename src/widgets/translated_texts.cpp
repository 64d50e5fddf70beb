/*
 * Passes QML's text requests on to I18n, turning a map of arguments into name and value pairs.
 */
#include "widgets/translated_texts.h"

#include "services/shell/i18n.h"

TranslatedTexts::TranslatedTexts(QObject* parent)
    : QObject(parent)
{
}

QString TranslatedTexts::tr(const QString& key) const
{
    return I18n::tr(key);
}

QString TranslatedTexts::tr(const QString& key, const QVariantMap& args) const
{
    I18n::Args pairs;
    pairs.reserve(args.size());
    // QVariantMap iterates in key order, which fixes the pairs' order.
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        pairs.append({it.key(), it.value().toString()});
    return I18n::tr(key, pairs);
}
