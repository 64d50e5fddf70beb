#pragma once
// Tasks that nobody waits for: a press run, a page operation, a preload. A
// failure escaping such a task would reach no caller; it is logged instead.

#include <QCoroTask>
#include <QLoggingCategory>

namespace DetachedTask {

// Where a failure is logged: a category as Q_DECLARE_LOGGING_CATEGORY
// declares it (lcCanvas), and the bracketed tag its lines start with.
struct Log {
    QMessageLogger::CategoryFunction category;
    const char* tag;
};

// Runs `task` (already started) to its end and logs a warning for whatever
// escapes it:
// - with `what`: "<tag> <what> failed: <error>", or "<tag> <what> failed"
//   when the failure is no std::exception;
// - without: "<tag> <error>", or "<tag> unknown failure".
// The returned task never fails. Drop it and the run goes on by itself, or
// await it to wait for the end without taking its failure. The tag and
// `what` are read when the task fails, so they must outlive it (string
// literals).
QCoro::Task<> run(QCoro::Task<> task, Log log, const char* what = nullptr);

} // namespace DetachedTask
