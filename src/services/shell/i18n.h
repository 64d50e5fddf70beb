#pragma once
// Translated texts of the player. One asset, compiled into the binary, holds a
// table of key -> text per language; the user's language is chosen once at
// start-up and English stands in for anything missing.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class I18n
{
public:
    // Placeholder arguments in the order they are applied:
    // I18n::tr("msg.load_failed", {{"error", text}}).
    using Args = QList<QPair<QString, QString>>;

    // Loads the built-in asset for the current locale. Throws
    // std::runtime_error when the asset is missing or is not a JSON object of
    // objects: the player cannot show a single screen without it.
    static void init();

    // The loading behind init(), for any asset bytes and locale name
    // ("ru_RU", "he-IL", "C"). Throws like init(); the previous tables stay
    // in place when it throws.
    static void initFrom(const QByteArray& json, const QString& localeName);

    // The text of `key` in the current language, else in English, else the key
    // itself; then every "{name}" of each argument, in order, is replaced by
    // its value. Before init() there are no tables and the key is the text.
    static QString tr(const QString& key, const Args& args = {});

    // The language subtag of a locale name, lower-cased, with deprecated
    // subtags replaced by their preferred values ("iw_IL" -> "he").
    static QString canonicalLanguage(const QString& localeName);

    // The language whose table tr() reads first ("en" until init() picks
    // another).
    static QString currentLanguage();

private:
    using Table = QHash<QString, QString>;
    static QHash<QString, Table>& strings();
    static QString& current();
};
