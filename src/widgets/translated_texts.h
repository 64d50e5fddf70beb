#pragma once
// Translated texts for QML, as the singleton `Tr`: dialogs and overlays ask
// it for the texts of their keys (`Tr.tr("kiosk.exit.title")`) and never
// compose a text of their own.

#include <QObject>
#include <QString>
#include <QVariantMap>

class TranslatedTexts : public QObject {
    Q_OBJECT

public:
    explicit TranslatedTexts(QObject* parent = nullptr);

    // The text of `key` in the user's language (I18n::tr). It overloads the
    // static tr() of Q_OBJECT, which takes a C string; QML sees only these.
    Q_INVOKABLE QString tr(const QString& key) const;
    // The same with placeholders: every "{name}" of `args` is replaced by
    // its value, names in alphabetical order.
    Q_INVOKABLE QString tr(const QString& key, const QVariantMap& args) const;
};
