/*
 * Settles one shared closure from either close() or destruction; closed() comes only from close(),
 * when finish() returns true.
 */
#include "widgets/message_alert.h"

MessageAlert::MessageAlert(QString title, QString text, QString buttonText, QObject* parent)
    : QObject(parent)
    , _title(std::move(title))
    , _text(std::move(text))
    , _buttonText(std::move(buttonText))
{
}

MessageAlert::~MessageAlert()
{
    _closure->finish(true);
}

void MessageAlert::close()
{
    if (_closure->finish(true))
        emit closed();
}
