/*
 * Finds a usable libmpv among a few library names, resolves its functions into one table and
 * publishes that table to every thread. Both entry points, the worker started by load() and a
 * direct api() call, end in loadNow(), where a mutex and a flag let only the first caller do the
 * work. Success is published through an atomic pointer, so later readers need no lock; failure
 * leaves that pointer null and a joined list of reasons behind.
 */
#include "emulator/video/mpv_library.h"

#include <atomic>
#include <mutex>

#include <QLibrary>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include "common/log.h"

namespace {

std::mutex g_mutex;
bool g_tried = false;       // under g_mutex
QString g_failure;          // under g_mutex
QLibrary* g_library = nullptr; // under g_mutex; kept to the end of the process
// Static storage keeps the published pointer valid; nothing rewrites the table once readers may
// hold it.
MpvLibrary::Api g_table{};  // written once under g_mutex, before g_api
std::atomic<const MpvLibrary::Api*> g_api{nullptr};
QFuture<void> g_loading;    // GUI thread

// The names libmpv's client API 2 goes by: the shared object of Debian's
// libmpv2 package (and a development link to it), the DLLs of the Windows
// builds.
struct Candidate {
    const char* name;
    int version; // -1: no version suffix
};
// Tried in order, and the first one that passes every check wins. With version 2, QLibrary looks
// for libmpv.so.2 on Linux.
constexpr Candidate kCandidates[] = {
#if defined(Q_OS_WIN)
    {"libmpv-2", -1},
    {"mpv-2", -1},
#else
    {"mpv", 2},
    {"mpv", -1},
#endif
};

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& into, QStringList& missing)
{
    into = reinterpret_cast<Function>(library.resolve(name));
    if (!into)
        missing << QString::fromLatin1(name);
    return into != nullptr;
}

// The single results are ignored on purpose, so that one pass gathers every absent name for the
// failure text. `missing` must come in empty.
bool resolveAll(QLibrary& library, MpvLibrary::Api& api, QStringList& missing)
{
    resolve(library, "mpv_client_api_version", api.client_api_version, missing);
    resolve(library, "mpv_error_string", api.error_string, missing);
    resolve(library, "mpv_free", api.free, missing);
    resolve(library, "mpv_create", api.create, missing);
    resolve(library, "mpv_initialize", api.initialize, missing);
    resolve(library, "mpv_terminate_destroy", api.terminate_destroy, missing);
    resolve(library, "mpv_set_option_string", api.set_option_string, missing);
    resolve(library, "mpv_set_property_string", api.set_property_string, missing);
    resolve(library, "mpv_set_property_async", api.set_property_async, missing);
    resolve(library, "mpv_get_property_string", api.get_property_string, missing);
    resolve(library, "mpv_command_async", api.command_async, missing);
    resolve(library, "mpv_request_log_messages", api.request_log_messages, missing);
    resolve(library, "mpv_wait_event", api.wait_event, missing);
    resolve(library, "mpv_set_wakeup_callback", api.set_wakeup_callback, missing);
    resolve(library, "mpv_render_context_create", api.render_context_create, missing);
    resolve(library, "mpv_render_context_free", api.render_context_free, missing);
    resolve(library, "mpv_render_context_render", api.render_context_render, missing);
    resolve(library, "mpv_render_context_set_update_callback", api.render_context_set_update_callback, missing);
    resolve(library, "mpv_render_context_update", api.render_context_update, missing);
    return missing.isEmpty();
}

// Any thread. Loads at most once per process.
void loadNow()
{
    // Held for the whole load: a second caller waits here, then finds g_tried set and the outcome
    // settled.
    const std::lock_guard lock(g_mutex);
    if (g_tried)
        return;
    // Set before the attempt, so a failure is final too and is not tried again.
    g_tried = true;
    QStringList reasons;
    for (const Candidate& candidate : kCandidates) {
        auto* library = candidate.version >= 0 ? new QLibrary(QString::fromLatin1(candidate.name), candidate.version)
                                               : new QLibrary(QString::fromLatin1(candidate.name));
        if (!library->load()) {
            reasons << library->errorString();
            delete library;
            continue;
        }
        // Filled locally first, so a rejected candidate leaves no half-resolved pointers in
        // g_table.
        MpvLibrary::Api api{};
        QStringList missing;
        if (!resolveAll(*library, api, missing)) {
            reasons << QStringLiteral("%1 lacks %2").arg(library->fileName(), missing.join(QStringLiteral(", ")));
            // Deleting a QLibrary does not unmap the library, hence the explicit unload.
            library->unload();
            delete library;
            continue;
        }
        const unsigned long version = api.client_api_version();
        // The major version sits above the low 16 bits: 0x20003 is 2.3. Only the major must match
        // the headers; a differing minor is accepted.
        if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
            reasons << QStringLiteral("%1 has client API %2.%3, not %4.x")
                           .arg(library->fileName())
                           .arg(version >> 16)
                           .arg(version & 0xffff)
                           .arg(MPV_CLIENT_API_VERSION >> 16);
            library->unload();
            delete library;
            continue;
        }
        g_library = library;
        g_table = api;
        // The release store pairs with the acquire loads below: whoever sees the pointer also sees
        // the filled table.
        g_api.store(&g_table, std::memory_order_release);
        qCInfo(lcVideo).noquote() << QStringLiteral("[kro-e] video playback ready (libmpv client API %1.%2)")
                                         .arg(version >> 16)
                                         .arg(version & 0xffff);
        return;
    }
    g_failure = QStringLiteral("libmpv not available: %1").arg(reasons.join(QStringLiteral("; ")));
    qCWarning(lcVideo).noquote() << QStringLiteral("[kro-e] %1").arg(g_failure);
}

} // namespace

namespace MpvLibrary {

QFuture<void> load()
{
    // A default-constructed future is invalid, which marks that no load was requested here yet.
    if (g_loading.isValid())
        return g_loading;
    // api() may have loaded the library already, so no worker is needed.
    if (loaded()) {
        g_loading = QtFuture::makeReadyFuture();
        return g_loading;
    }
    g_loading = QtConcurrent::run(&loadNow);
    return g_loading;
}

const Api* api()
{
    if (const Api* table = g_api.load(std::memory_order_acquire))
        return table;
    // Blocks while the worker is loading. After a failed load it returns at once and the result
    // stays null.
    loadNow();
    return g_api.load(std::memory_order_acquire);
}

bool loaded()
{
    return g_api.load(std::memory_order_acquire) != nullptr;
}

QString failure()
{
    // Waits for a load in progress, so this can block the caller for as long as that takes.
    const std::lock_guard lock(g_mutex);
    return g_failure;
}

} // namespace MpvLibrary
