#include "services/project/project_dump.h"

#include <iomanip>

#include <QCoreApplication>
#include <QTimer>

#include "services/project/project_loader.h"

namespace {

QCoro::Task<> dump(QString path, std::ostream* out, std::ostream* err, int* exitCode)
{
    try {
        ProjectLoader::ProgressFn onProgress = [err](double fraction) {
            *err << "progress " << std::setprecision(10) << fraction << '\n' << std::flush;
        };
        QCoro::Task<Json> loading = ProjectLoader::loadForEmulator(path, std::move(onProgress));
        const Json document = co_await std::move(loading);
        // Streamed, not built as one string: deeply nested documents indent
        // to very long texts. The writer keeps its own stack, so a document
        // at the nesting limit is written on a small thread stack too.
        JsonText::write(document, *out, JsonText::Layout::Pretty, false);
        *out << '\n' << std::flush;
        *exitCode = out->good() ? 0 : 1;
    } catch (const std::exception& error) {
        *err << error.what() << '\n' << std::flush;
        *exitCode = 1;
    }
    QCoreApplication::exit(*exitCode);
}

} // namespace

int runProjectDump(const QString& path, std::ostream& out, std::ostream& err)
{
    int exitCode = 1;
    // Started from the running loop so that exit() always reaches it, even
    // when the load finishes without ever waiting.
    QTimer::singleShot(0, [&] { dump(path, &out, &err, &exitCode); });
    QCoreApplication::exec();
    return exitCode;
}
