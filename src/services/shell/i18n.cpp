#include "services/shell/i18n.h"

#include <stdexcept>
#include <string>

#include <QFile>
#include <QLocale>

#include "common/doc_values.h"

namespace {

const QString kAssetPath = QStringLiteral(":/assets/i18n/strings.json");
const QString kFallbackLanguage = QStringLiteral("en");

// The asset is two levels deep; anything far deeper is not a translation
// table, and refusing it early keeps a hostile file from costing much.
constexpr int kMaxDepth = 32;

// Two-letter language subtags that the IANA registry marks as deprecated,
// with their preferred values. Locale names from older systems still carry
// them.
struct Replacement {
    const char* deprecated;
    const char* preferred;
};
constexpr Replacement kDeprecatedLanguages[] = {
    {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
};

[[noreturn]] void fail(const std::string& why)
{
    throw std::runtime_error("translation asset " + kAssetPath.toStdString() + ": " + why);
}

} // namespace

QHash<QString, I18n::Table>& I18n::strings()
{
    static QHash<QString, Table> tables;
    return tables;
}

QString& I18n::current()
{
    static QString language = kFallbackLanguage;
    return language;
}

void I18n::init()
{
    QFile asset(kAssetPath);
    if (!asset.open(QIODevice::ReadOnly))
        fail("cannot be read (" + asset.errorString().toStdString() + ")");
    initFrom(asset.readAll(), QLocale().name());
}

void I18n::initFrom(const QByteArray& json, const QString& localeName)
{
    Json document;
    try {
        const auto refuseDeepNesting = [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxDepth)
                fail("nested too deeply");
            return true;
        };
        document = Json::parse(json.cbegin(), json.cend(), refuseDeepNesting);
    } catch (const Json::exception& error) {
        fail(std::string("is not valid JSON: ") + error.what());
    }
    if (!document.is_object())
        fail("the top level is not an object");

    QHash<QString, Table> tables;
    for (const auto& [language, entries] : document.items()) {
        if (!entries.is_object())
            fail("the member \"" + language + "\" is not an object");
        Table& table = tables[QString::fromStdString(language)];
        for (const auto& [key, text] : entries.items())
            table.insert(QString::fromStdString(key), QString::fromStdString(DocValues::asText(text)));
    }

    const QString language = canonicalLanguage(localeName);
    strings() = std::move(tables);
    current() = strings().contains(language) ? language : kFallbackLanguage;
}

QString I18n::tr(const QString& key, const Args& args)
{
    const auto& tables = strings();
    QString text = key;
    const auto lookUp = [&](const QString& language) {
        const auto table = tables.constFind(language);
        if (table == tables.cend())
            return false;
        const auto entry = table->constFind(key);
        if (entry == table->cend())
            return false;
        text = *entry;
        return true;
    };
    if (!lookUp(current()))
        lookUp(kFallbackLanguage);

    // QString::replace moves past each inserted value, so a value is never
    // searched again for its own placeholder; later arguments do see it.
    for (const auto& [name, value] : args)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString I18n::canonicalLanguage(const QString& localeName)
{
    // Only the language subtag counts: "pt_BR", "sr-Latn-RS" and
    // "de_DE.UTF-8@euro" all read as their first part.
    qsizetype end = 0;
    while (end < localeName.size() && localeName.at(end).unicode() < 0x80
           && localeName.at(end).isLetter())
        ++end;
    const QString language = localeName.left(end).toLower();
    for (const auto& replacement : kDeprecatedLanguages) {
        if (language == QLatin1String(replacement.deprecated))
            return QString::fromLatin1(replacement.preferred);
    }
    return language;
}

QString I18n::currentLanguage()
{
    return current();
}
