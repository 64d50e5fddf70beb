#pragma once
// A modal alert with a title, a text and one button (a tap outside closes it
// too). The shell asks for it; the window's view shows it and closes it.

#include <chrono>
#include <memory>

#include <QObject>
#include <QString>

#include "common/awaiters.h"

class MessageAlert : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString buttonText READ buttonText CONSTANT)
    // Milliseconds after which the alert closes by itself (0: never), for
    // a panel nobody may be standing at.
    Q_PROPERTY(int autoCloseMs READ autoCloseMs CONSTANT)

public:
    MessageAlert(QString title, QString text, QString buttonText, QObject* parent = nullptr);
    // An alert that goes without being closed counts as closed.
    ~MessageAlert() override;

    QString title() const { return _title; }
    QString text() const { return _text; }
    QString buttonText() const { return _buttonText; }
    int autoCloseMs() const { return _autoCloseMs; }
    // Before it is shown.
    void setAutoClose(std::chrono::milliseconds after) { _autoCloseMs = int(after.count()); }

    Q_INVOKABLE void close();
    bool isClosed() const { return _closure->isDone(); }

    using Closure = Awaiters::OneShot<bool>;
    // Completes when the alert closes.
    std::shared_ptr<Closure> closure() const { return _closure; }

signals:
    void closed();

private:
    QString _title;
    QString _text;
    QString _buttonText;
    int _autoCloseMs = 0;
    std::shared_ptr<Closure> _closure = std::make_shared<Closure>(Awaiters::Resume::FromEventLoop);
};
