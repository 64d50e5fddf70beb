// Translated texts: the shipped asset, the choice of language, the English
// fallback, placeholder filling and the refusal of broken assets.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <stdexcept>

#include "services/shell/i18n.h"

namespace {

// Checks translated texts from two sides: the asset compiled into the program, and small JSON
// texts handed to I18n::initFrom. The key tests parse the shipped asset directly with
// QJsonDocument, so they judge its contents without going through I18n. The loaded tables and the
// current language are shared by the whole process, so a test that reads them first loads what it
// needs and does not rely on the one before. Methods ending in _data supply the rows, and Qt Test
// runs the slot of the matching name once for each row.
QByteArray shippedAsset()
{
    QFile file(QStringLiteral(":/assets/i18n/strings.json"));
    // Stopping the program here gives the real cause; an empty asset would instead show up as a
    // missing text for key after key.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the translation asset is not compiled in");
    return file.readAll();
}

// A small asset in which each language says who it is, so a test sees at a
// glance which table answered.
const QByteArray kSmallAsset = R"({
  "en": {"greeting": "Hello", "only.en": "English only", "count": 42, "ratio": 2.5, "flag": true},
  "ru": {"greeting": "Привет"},
  "iw": {"greeting": "old Hebrew code"},
  "zh": {"greeting": "你好"}
})";

} // namespace

class I18nTest : public QObject
{
    Q_OBJECT

private slots:
    void shippedAssetHasEveryKey_data();
    void shippedAssetHasEveryKey();
    void shippedAssetHasNoUnknownKeys();
    void initLoadsTheAssetForTheCurrentLocale();

    void languageChoice_data();
    void languageChoice();
    void fallsBackToEnglishThenToTheKey();
    void valuesAreTakenInTheirTextForm();

    void placeholders_data();
    void placeholders();

    void malformedAssetsThrow_data();
    void malformedAssetsThrow();
};

// Each row is named after the key it checks, and the test reads the key back from that name. The
// column holds only the placeholder names the text must contain.
void I18nTest::shippedAssetHasEveryKey_data()
{
    QTest::addColumn<QStringList>("placeholders");

    // An empty list is a check too: a text under one of the plain keys fails if it contains any
    // placeholder.
    const QStringList none;
    const char* const plainKeys[] = {
        "player.window_title",
        "player.headline",
        "player.splash.tap_hint",
        "player.hint",
        "player.btn_projects",
        "player.btn_open",
        "action.about",
        "player.btn_close",
        "player.btn_exit_kiosk",
        "player.about.body",
        "player.loading.title",
        "player.loading.reading",
        "player.loading.unpack",
        "player.loading.fonts",
        "player.loading.preparing",
        "msg.load_error",
        "msg.new_project_downloaded",
        "btn.ok",
        "btn.cancel",
        "kiosk.exit.title",
        "kiosk.exit.body",
        "kiosk.exit.confirm",
        "player.projects.title",
        "player.projects.local_title",
        "player.projects.local_empty",
        "player.projects.servers_title",
        "player.projects.servers_empty",
        "player.projects.connect_server",
        "player.projects.apply_device",
        "player.projects.delete_local",
        "player.projects.remove_server",
        "player.projects.local_missing",
        "player.projects.server_not_found",
        "player.projects.local_delete_failed",
        "player.server_connect.title",
        "player.server_connect.ip",
        "player.server_connect.login",
        "player.server_connect.password",
        "player.server_connect.projects_title",
        "player.server_connect.projects_empty",
        "player.server_status.disconnected",
        "player.server_status.connecting",
        "player.server_status.connected",
        "player.server_status.error",
        "player.controller_offline",
        // The panel's own additions: Quit, the second tap of a delete, and
        // the show-password toggle.
        "player.btn_quit",
        "player.projects.delete_confirm",
        "player.projects.remove_confirm",
        "player.server_connect.show_password",
    };
    for (const char* key : plainKeys)
        QTest::newRow(key) << none;
    QTest::newRow("player.device_ip") << QStringList{"ip"};
    QTest::newRow("player.about.version") << QStringList{"version"};
    QTest::newRow("msg.load_failed") << QStringList{"error"};
    QTest::newRow("player.projects.device_selected") << QStringList{"name"};
    QTest::newRow("player.projects.downloading") << QStringList{"name", "host"};
    QTest::newRow("player.server_sync_failed") << QStringList{"time", "error"};
}

void I18nTest::shippedAssetHasEveryKey()
{
    QFETCH(QStringList, placeholders);
    const QString key = QString::fromLatin1(QTest::currentDataTag());

    const QJsonObject asset = QJsonDocument::fromJson(shippedAsset()).object();
    // Captures the name between a pair of braces, so "{name} from {host}" yields "name" and
    // "host". It is static so that the pattern is built once and not again for each row.
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    // Compared as sets, because a translation may put the placeholders in another order or repeat
    // one.
    const QSet<QString> expected(placeholders.cbegin(), placeholders.cend());

    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ru")}) {
        const QJsonValue value = asset.value(language).toObject().value(key);
        // A missing language or key ends up here as well: toObject() then gives an empty object
        // and value() an undefined value, which is not a string.
        QVERIFY2(value.isString(), qPrintable(language + " lacks " + key));
        const QString text = value.toString();
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(language + " has an empty " + key));

        QSet<QString> found;
        for (const auto& match : placeholder.globalMatch(text))
            found.insert(match.captured(1));
        // The sets must be equal both ways. A placeholder misspelt in one language fails, since
        // the expected name is missing and an unexpected one is present.
        QVERIFY2(found == expected, qPrintable(language + ": " + key + " = " + text));
    }
}

void I18nTest::shippedAssetHasNoUnknownKeys()
{
    // A misspelt key in the asset would leave the real key untranslated.
    const QJsonObject asset = QJsonDocument::fromJson(shippedAsset()).object();
    // QJsonObject::keys() returns the keys sorted, so the order of the languages in the asset does
    // not matter. A further language in the asset has to be added here.
    QCOMPARE(asset.keys(), (QStringList{"en", "ru"}));
    const QStringList english = asset.value("en").toObject().keys();
    // A fixed count: adding a key to the asset or removing one means changing this number too.
    QCOMPARE(english.size(), 61);
    // Both lists are sorted, so this compares which keys exist, not where they stand in the asset.
    QCOMPARE(asset.value("ru").toObject().keys(), english);
}

void I18nTest::initLoadsTheAssetForTheCurrentLocale()
{
    // A default-constructed QLocale is a copy of the current default, so it must be taken before
    // setDefault changes that.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    I18n::init();
    // Put back before the checks, because a failing QCOMPARE returns at once and would leave the
    // Russian locale to later tests. The language chosen by init() stays in force.
    QLocale::setDefault(saved);
    QCOMPARE(I18n::currentLanguage(), QStringLiteral("ru"));
    QCOMPARE(I18n::tr("btn.cancel"), QStringLiteral("Отмена"));
    QCOMPARE(I18n::tr("player.window_title"), QStringLiteral("KRO-E Player"));

    // The shipped asset has no French table, so English answers. The second init() must also
    // replace the Russian choice made above.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    I18n::init();
    QLocale::setDefault(saved);
    QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
    QCOMPARE(I18n::tr("btn.cancel"), QStringLiteral("Cancel"));
}

void I18nTest::languageChoice_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("greeting");

    QTest::newRow("table for the language") << "ru_RU" << "ru" << "Привет";
    // The language code is found whichever separator and letter case the locale name uses.
    QTest::newRow("dash and upper case") << "RU-ru" << "ru" << "Привет";
    QTest::newRow("no table") << "fr_FR" << "en" << "Hello";
    // Only the canonical code is looked up: the "iw" table is never used.
    QTest::newRow("he with an iw table") << "he_IL" << "en" << "Hello";
    // The old code is turned into "he" before the lookup. The small asset has no "he" table, so
    // English answers although an "iw" table is there.
    QTest::newRow("iw is read as he") << "iw_IL" << "en" << "Hello";
    QTest::newRow("script and country ignored") << "zh_Hant_TW" << "zh" << "你好";
    QTest::newRow("encoding suffix") << "ru_RU.UTF-8@euro" << "ru" << "Привет";
    QTest::newRow("C locale") << "C" << "en" << "Hello";
    QTest::newRow("empty locale name") << "" << "en" << "Hello";
}

void I18nTest::languageChoice()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, greeting);

    // Each greeting in the small asset differs, so the text proves which table answered,
    // separately from the language that is reported.
    I18n::initFrom(kSmallAsset, locale);
    QCOMPARE(I18n::currentLanguage(), language);
    QCOMPARE(I18n::tr("greeting"), greeting);
}

void I18nTest::fallsBackToEnglishThenToTheKey()
{
    I18n::initFrom(kSmallAsset, QStringLiteral("ru_RU"));
    QCOMPARE(I18n::tr("greeting"), QStringLiteral("Привет"));
    // The Russian table is in use but lacks this key, so the fallback works key by key and not for
    // the language as a whole.
    QCOMPARE(I18n::tr("only.en"), QStringLiteral("English only"));
    QCOMPARE(I18n::tr("nowhere.key"), QStringLiteral("nowhere.key"));

    // Without an English table a key missing in the user's language shows as
    // itself.
    I18n::initFrom(R"({"ru": {"greeting": "Привет"}})", QStringLiteral("ru"));
    QCOMPARE(I18n::tr("only.en"), QStringLiteral("only.en"));

    // With no tables at all (as before init) the key is the text, and its
    // placeholders are still filled.
    I18n::initFrom("{}", QStringLiteral("en_US"));
    // English is reported as the current language even when no English table was loaded.
    QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
    QCOMPARE(I18n::tr("{n} files", {{"n", "3"}}), QStringLiteral("3 files"));
}

// Values that are not strings in the JSON are accepted and shown as text: the number 42 without a
// decimal point, the boolean as a word.
void I18nTest::valuesAreTakenInTheirTextForm()
{
    I18n::initFrom(kSmallAsset, QStringLiteral("en"));
    QCOMPARE(I18n::tr("count"), QStringLiteral("42"));
    QCOMPARE(I18n::tr("ratio"), QStringLiteral("2.5"));
    QCOMPARE(I18n::tr("flag"), QStringLiteral("true"));
}

// The rows pin down the order of filling: arguments are applied one after another, in the order
// given, each to the whole text as it then stands.
void I18nTest::placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<I18n::Args>("args");
    QTest::addColumn<QString>("expected");

    // The inserted value is not searched again for the same name. Repeating the replacement until
    // nothing matched would never end here.
    QTest::newRow("inserted text keeps its own placeholder")
        << "Failed: {error}" << I18n::Args{{"error", "bad {error} here"}}
        << "Failed: bad {error} here";
    // Filling a gives "<{b}>!", and b, which comes next, then finds its placeholder and gives
    // "<x>!".
    QTest::newRow("inserted text is filled by later arguments")
        << "{a}!" << I18n::Args{{"a", "<{b}>"}, {"b", "x"}} << "<x>!";
    // Filling a gives "1 {b}", then b gives "1 {a}". The turn of a is over, so that last
    // placeholder stays.
    QTest::newRow("earlier arguments do not see later values")
        << "{a} {b}" << I18n::Args{{"a", "1"}, {"b", "{a}"}} << "1 {a}";
    QTest::newRow("every occurrence") << "{ip} / {ip}" << I18n::Args{{"ip", "10.0.0.7"}}
                                      << "10.0.0.7 / 10.0.0.7";
    QTest::newRow("placeholder without argument stays")
        << "{name} on {host}" << I18n::Args{{"name", "Hall"}} << "Hall on {host}";
    QTest::newRow("argument without placeholder") << "plain" << I18n::Args{{"name", "x"}}
                                                  << "plain";
    // Only the inner "{error}" is replaced, so one brace is left on each side of the value.
    QTest::newRow("no escape for braces") << "{{error}}" << I18n::Args{{"error", "e"}} << "{e}";
    QTest::newRow("empty value") << "[{error}]" << I18n::Args{{"error", ""}} << "[]";
    QTest::newRow("names are case sensitive") << "{Error}" << I18n::Args{{"error", "e"}}
                                              << "{Error}";
}

void I18nTest::placeholders()
{
    QFETCH(QString, text);
    QFETCH(I18n::Args, args);
    QFETCH(QString, expected);

    QJsonObject table{{"msg.load_failed", text}};
    // The text takes the whole path through a JSON asset, and QJsonDocument does any escaping it
    // needs.
    const QByteArray asset = QJsonDocument(QJsonObject{{"en", table}}).toJson();
    I18n::initFrom(asset, QStringLiteral("en"));
    QCOMPARE(I18n::tr("msg.load_failed", args), expected);
}

void I18nTest::malformedAssetsThrow_data()
{
    QTest::addColumn<QByteArray>("asset");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("en: Hello");
    QTest::newRow("truncated") << QByteArray(R"({"en": {"greeting": "Hel)");
    QTest::newRow("list at the top") << QByteArray(R"([{"greeting": "Hello"}])");
    QTest::newRow("text at the top") << QByteArray(R"("Hello")");
    QTest::newRow("language holds text") << QByteArray(R"({"en": "Hello"})");
    QTest::newRow("language holds a list") << QByteArray(R"({"en": ["Hello"]})");
    // One bad table is enough to refuse the asset, even though the English table before it is
    // good.
    QTest::newRow("second language holds null")
        << QByteArray(R"({"en": {"greeting": "Hello"}, "ru": null})");
    // An ordinary string literal, because a raw one would keep \xff as four characters. The bytes
    // 0xFF and 0xFE never occur in valid UTF-8.
    QTest::newRow("bad UTF-8") << QByteArray("{\"en\": {\"greeting\": \"\xff\xfe\"}}");
    // The brackets balance, 100000 each way, so only the depth is unusual. It has to end in an
    // exception too, not in an exhausted stack.
    QTest::newRow("deep nesting")
        << QByteArray(R"({"en": {"greeting": )") + QByteArray(100000, '[')
               + QByteArray(100000, ']') + QByteArray("}}");
}

void I18nTest::malformedAssetsThrow()
{
    QFETCH(QByteArray, asset);

    // Loads a good asset in Russian first, while the malformed one below is asked for in English.
    // If the failed call changed the language or the tables, the last two checks would show it.
    I18n::initFrom(kSmallAsset, QStringLiteral("ru"));
    try {
        I18n::initFrom(asset, QStringLiteral("en"));
        QFAIL("a malformed asset was accepted");
    } catch (const std::runtime_error& error) {
        // The message has to name the translation asset, so that a log line tells what was broken.
        QVERIFY2(QByteArray(error.what()).contains("translation asset"), error.what());
    }
    // The tables loaded before stay in use.
    QCOMPARE(I18n::currentLanguage(), QStringLiteral("ru"));
    QCOMPARE(I18n::tr("greeting"), QStringLiteral("Привет"));
}

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(I18nTest)
#include "i18n_test.moc"
