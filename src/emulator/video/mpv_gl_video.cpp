#include "emulator/video/mpv_gl_video.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include "common/log.h"
#include "emulator/video/mpv_library.h"
#include "emulator/video/mpv_playback.h"

namespace {

using MpvLibrary::libmpv;

void* glProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    const QFunctionPointer function = context->getProcAddress(name);
    // libmpv wants the function as a plain pointer.
    void* address = nullptr;
    static_assert(sizeof(address) == sizeof(function));
    std::memcpy(&address, &function, sizeof(address));
    return address;
}

} // namespace

// --- MpvGlOutput -----------------------------------------------------------

MpvGlOutput::MpvGlOutput(mpv_handle* mpv, int serial)
    : _mpv(mpv)
    , _serial(serial)
    , _ready(MpvCompletion::create())
    , _freed(MpvCompletion::create())
{
}

MpvGlOutput::~MpvGlOutput()
{
    // The renderer frees the render context before it lets go of the output;
    // one still here had no GL context to be freed with.
    if (_render)
        qCWarning(lcMpvGl).noquote()
            << QStringLiteral("[mpv] #%1: render context left without a GL context").arg(_serial);
}

bool MpvGlOutput::close()
{
    const std::lock_guard lock(_mutex);
    _closed = true;
    if (!_render)
        _freed->complete();
    return _render == nullptr;
}

bool MpvGlOutput::hasRenderContext() const
{
    const std::lock_guard lock(_mutex);
    return _render != nullptr;
}

void MpvGlOutput::requestRender() const
{
    if (!item)
        return;
    item->update();
    if (QQuickWindow* window = item->window())
        window->update();
}

void MpvGlOutput::_post(std::function<void()> call)
{
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

void MpvGlOutput::render(unsigned int framebuffer, QSize size)
{
    {
        std::unique_lock lock(_mutex);
        if (_closed) {
            lock.unlock();
            release();
            return;
        }
        if (!_render && !_failed) {
            char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
            mpv_opengl_init_params init{glProcAddress, nullptr};
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_API_TYPE, apiType},
                {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            mpv_render_context* render = nullptr;
            const int error = libmpv().render_context_create(&render, _mpv, params);
            const std::shared_ptr<MpvCompletion> ready = _ready;
            if (error < 0) {
                _failed = true;
                const QString text = QString::fromUtf8(libmpv().error_string(error));
                qCWarning(lcMpvGl).noquote() << QStringLiteral("[mpv] #%1: no OpenGL output: %2").arg(_serial).arg(text);
                _post([ready, text] { ready->fail(text); });
                return;
            }
            _render = render;
            // Called on libmpv's threads: the item renders again from the
            // GUI thread. The callback is removed before the context goes.
            libmpv().render_context_set_update_callback(
                _render,
                [](void* context) {
                    const std::weak_ptr<MpvGlOutput> output = static_cast<MpvGlOutput*>(context)->weak_from_this();
                    _post([output] {
                        if (const auto alive = output.lock())
                            alive->requestRender();
                    });
                },
                this);
            _post([ready] { ready->complete(); });
        }
    }
    if (!_render)
        return;
    // Always ask: libmpv's video thread may wait until the update is taken.
    const std::uint64_t flags = libmpv().render_context_update(_render);
    mpv_opengl_fbo target{static_cast<int>(framebuffer), size.width(), size.height(), 0};
    // The framebuffer is the item's texture, which the scene graph shows
    // with GL's bottom-up rows: libmpv's own order for a framebuffer object.
    int flipY = 0;
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        // The render thread must not sleep until a frame's display time.
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (libmpv().render_context_render(_render, params) < 0)
        return;
    if (flags & MPV_RENDER_UPDATE_FRAME) {
        _post([output = weak_from_this()] {
            const auto alive = output.lock();
            if (alive && alive->onFrame)
                alive->onFrame();
        });
    }
}

void MpvGlOutput::release()
{
    mpv_render_context* render = nullptr;
    {
        const std::lock_guard lock(_mutex);
        _closed = true;
        render = _render;
    }
    if (render) {
        // No more calls into this output from libmpv, whatever happens next.
        libmpv().render_context_set_update_callback(render, nullptr, nullptr);
        if (!QOpenGLContext::currentContext()) {
            qCWarning(lcMpvGl).noquote()
                << QStringLiteral("[mpv] #%1: no GL context to free the render context with").arg(_serial);
            return;
        }
        libmpv().render_context_free(render);
        const std::lock_guard lock(_mutex);
        _render = nullptr;
    }
    _post([freed = _freed] { freed->complete(); });
}

// --- renderer --------------------------------------------------------------

namespace {

// Makes the framebuffer transparent outside a rectangle of its whole size
// with corners rounded by `radius` pixels: each corner's rows are cleared up
// to the circle, one scissored clear per row. Rows are symmetric, so GL's
// bottom-up order does not matter.
void clearOutsideRoundedCorners(QOpenGLFunctions& gl, QSize size, double radius)
{
    const int width = size.width();
    const int height = size.height();
    const double r = std::min({radius, width / 2.0, height / 2.0});
    if (!(r > 0))
        return;
    const int rows = static_cast<int>(std::ceil(r));
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClearColor(0, 0, 0, 0);
    for (int row = 0; row < rows; ++row) {
        // The row's centre, measured from the circle's centre.
        const double dy = r - (row + 0.5);
        const double inside = std::sqrt(std::max(0.0, r * r - dy * dy));
        // Pixels whose centre lies left of the circle are cleared.
        const int cut = static_cast<int>(std::lround(r - inside));
        if (cut <= 0)
            continue;
        for (const int y : {row, height - 1 - row}) {
            gl.glScissor(0, y, cut, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
            gl.glScissor(width - cut, y, cut, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    gl.glDisable(GL_SCISSOR_TEST);
}

class MpvGlRenderer : public QQuickFramebufferObject::Renderer {
public:
    ~MpvGlRenderer() override
    {
        // The scene graph deletes its nodes with the GL context current.
        if (_output)
            _output->release();
    }

    void synchronize(QQuickFramebufferObject* item) override
    {
        auto* video = static_cast<MpvGlVideo*>(item);
        _next = video->output();
        // The framebuffer follows the item's size times the pixel ratio.
        const double itemWidth = video->width();
        const QOpenGLFramebufferObject* target = framebufferObject();
        const double scale = target && itemWidth > 0 ? target->width() / itemWidth : 1.0;
        _cornerRadius = video->cornerRadius() * scale;
    }

    void render() override
    {
        if (_next != _output) {
            if (_output)
                _output->release();
            _output = _next;
        }
        QOpenGLFramebufferObject* target = framebufferObject();
        if (_output && target)
            _output->render(target->handle(), target->size());
        else if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
            context->functions()->glClearColor(0, 0, 0, 1);
            context->functions()->glClear(GL_COLOR_BUFFER_BIT);
        }
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (target && context && _cornerRadius > 0) {
            // libmpv may leave another framebuffer bound.
            target->bind();
            clearOutsideRoundedCorners(*context->functions(), target->size(), _cornerRadius);
        }
        // libmpv leaves its own GL state behind; the scene graph expects its.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    std::shared_ptr<MpvGlOutput> _output;
    std::shared_ptr<MpvGlOutput> _next;
    double _cornerRadius = 0;
};

} // namespace

// --- MpvGlVideo ------------------------------------------------------------

MpvGlVideo::MpvGlVideo(QQuickItem* parent)
    : QQuickFramebufferObject(parent)
{
}

void MpvGlVideo::setOutput(std::shared_ptr<MpvGlOutput> output)
{
    if (output)
        output->item = this;
    {
        const std::lock_guard lock(_mutex);
        _output = std::move(output);
    }
    update();
}

void MpvGlVideo::setCornerRadius(double radius)
{
    const double bounded = std::isfinite(radius) ? std::max(0.0, radius) : 0.0;
    if (bounded == _cornerRadius)
        return;
    _cornerRadius = bounded;
    update();
}

std::shared_ptr<MpvGlOutput> MpvGlVideo::output() const
{
    const std::lock_guard lock(_mutex);
    return _output;
}

QQuickFramebufferObject::Renderer* MpvGlVideo::createRenderer() const
{
    return new MpvGlRenderer();
}
