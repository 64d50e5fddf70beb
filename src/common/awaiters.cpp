/*
 * Resumes a coroutine through a queued call on qApp, which must exist.
 */
#include "common/awaiters.h"

#include <QCoreApplication>
#include <QMetaObject>

void Awaiters::resumeFromEventLoop(std::coroutine_handle<> waiter)
{
    QMetaObject::invokeMethod(qApp, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}
