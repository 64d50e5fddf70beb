#pragma once
// libmpv, mapped into the process when the first stream element needs it
// rather than at start: a project without streams never loads it, nor the
// couple of hundred shared libraries it brings along.
//
// The functions are resolved once, off the GUI thread (loading libmpv reads
// many files); the table is then shared by every thread that talks to
// libmpv. Only the headers of libmpv are used at build time.

#include <QFuture>
#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>

namespace MpvLibrary {

// The functions of libmpv the player uses.
struct Api {
    decltype(&::mpv_client_api_version) client_api_version;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_free) free;
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_set_property_string) set_property_string;
    decltype(&::mpv_set_property_async) set_property_async;
    decltype(&::mpv_get_property_string) get_property_string;
    decltype(&::mpv_command_async) command_async;
    decltype(&::mpv_request_log_messages) request_log_messages;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_render_context_create) render_context_create;
    decltype(&::mpv_render_context_free) render_context_free;
    decltype(&::mpv_render_context_render) render_context_render;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;
    decltype(&::mpv_render_context_update) render_context_update;
};

// Starts loading libmpv on a worker, once per process; the future is done
// when it is loaded or has failed (see api()). GUI thread.
QFuture<void> load();

// The loaded functions: loads libmpv on the calling thread first when no
// load has finished yet (waiting for one that is under way). Null when
// libmpv cannot be loaded; failure() says why.
const Api* api();
// The loaded functions, for code that runs once a player exists (a player
// is made only after api() has answered).
inline const Api& libmpv()
{
    return *api();
}
// Whether libmpv is loaded, without loading it.
bool loaded();
// Why libmpv could not be loaded; empty while it is loaded or untried.
QString failure();

} // namespace MpvLibrary
