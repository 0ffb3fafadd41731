// libmpv and the two hundred libraries under it (FFmpeg with its codecs, the sound and video
// outputs) cost about 35 MB of resident memory and a tenth of a second when they load with the
// program. The program's own calls reach libmpv through these forwarders instead, which load it
// when a player is first made.

#include <QtGlobal>

#include <dlfcn.h>
#include <mpv/client.h>
#include <mpv/render.h>

namespace {

// Client API 2.x, which the player needs.
constexpr const char *kLibrary = "libmpv.so.2";

// Loads the library on the first call and returns the same handle afterwards. There is no dlclose,
// so function pointers taken from the handle stay valid until the process ends.
void *library()
{
    // Initialising a function-local static is thread-safe: if two threads make the first call
    // together, one runs the lambda and the other waits for its result.
    static void *const handle = [] {
        // RTLD_NOW binds every undefined symbol here, so a broken dependency shows up at load and
        // not in the middle of playback. RTLD_LOCAL keeps the library's symbols out of the global
        // scope, where they would share names with the forwarders below.
        void *h = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!h)
            qFatal("cannot load %s: %s", kLibrary, ::dlerror());
        return h;
    }();
    return handle;
}

// F is a plain function type such as int(mpv_handle *, const char *), and the result is a pointer
// to it. A missing symbol ends the program through qFatal, so callers need no null check.
template <typename F>
F *resolve(const char *name)
{
    // Looking the name up through the library's own handle finds libmpv's function; a search of
    // the global scope could return the forwarder of the same name, which would then call itself.
    void *f = ::dlsym(library(), name);
    if (!f)
        qFatal("%s has no %s", kLibrary, name);
    return reinterpret_cast<F *>(f);
}

} // namespace

// Defines a function with libmpv's own name and C linkage, so callers use the ordinary headers
// unchanged. The parameter and argument lists come in parentheses, which lets their commas pass as
// one macro argument and lets "ret params" form the function type for resolve. Each forwarder
// keeps its pointer in a static, so the symbol is looked up on its first call only. Returning the
// call's result also compiles where ret is void.
#define VESKO_MPV_FORWARD(ret, name, params, args)                                                                     \
    extern "C" ret name params                                                                                         \
    {                                                                                                                  \
        static auto *const real = resolve<ret params>(#name);                                                          \
        return real args;                                                                                              \
    }

VESKO_MPV_FORWARD(mpv_handle *, mpv_create, (void), ())
VESKO_MPV_FORWARD(int, mpv_initialize, (mpv_handle * ctx), (ctx))
VESKO_MPV_FORWARD(void, mpv_terminate_destroy, (mpv_handle * ctx), (ctx))
VESKO_MPV_FORWARD(const char *, mpv_error_string, (int error), (error))
VESKO_MPV_FORWARD(void, mpv_free_node_contents, (mpv_node * node), (node))
VESKO_MPV_FORWARD(int, mpv_set_option, (mpv_handle * ctx, const char *name, mpv_format format, void *data),
                  (ctx, name, format, data))
VESKO_MPV_FORWARD(int, mpv_set_option_string, (mpv_handle * ctx, const char *name, const char *data), (ctx, name, data))
VESKO_MPV_FORWARD(int, mpv_command_async, (mpv_handle * ctx, uint64_t reply, const char **args), (ctx, reply, args))
VESKO_MPV_FORWARD(int, mpv_command_node_async, (mpv_handle * ctx, uint64_t reply, mpv_node *args), (ctx, reply, args))
VESKO_MPV_FORWARD(int, mpv_set_property_async,
                  (mpv_handle * ctx, uint64_t reply, const char *name, mpv_format format, void *data),
                  (ctx, reply, name, format, data))
VESKO_MPV_FORWARD(int, mpv_get_property_async, (mpv_handle * ctx, uint64_t reply, const char *name, mpv_format format),
                  (ctx, reply, name, format))
VESKO_MPV_FORWARD(int, mpv_observe_property, (mpv_handle * ctx, uint64_t reply, const char *name, mpv_format format),
                  (ctx, reply, name, format))
VESKO_MPV_FORWARD(int, mpv_request_log_messages, (mpv_handle * ctx, const char *level), (ctx, level))
VESKO_MPV_FORWARD(mpv_event *, mpv_wait_event, (mpv_handle * ctx, double timeout), (ctx, timeout))
VESKO_MPV_FORWARD(void, mpv_set_wakeup_callback, (mpv_handle * ctx, void (*cb)(void *), void *d), (ctx, cb, d))
VESKO_MPV_FORWARD(int, mpv_render_context_create,
                  (mpv_render_context * *res, mpv_handle *mpv, mpv_render_param *params), (res, mpv, params))
VESKO_MPV_FORWARD(void, mpv_render_context_set_update_callback,
                  (mpv_render_context * ctx, mpv_render_update_fn callback, void *callback_ctx),
                  (ctx, callback, callback_ctx))
VESKO_MPV_FORWARD(int, mpv_render_context_render, (mpv_render_context * ctx, mpv_render_param *params), (ctx, params))
VESKO_MPV_FORWARD(void, mpv_render_context_free, (mpv_render_context * ctx), (ctx))
