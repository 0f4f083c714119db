// An OpenGL context that needs no window system: Mesa's EGL on its
// surfaceless platform. The device draws into framebuffer objects anyway,
// so a context with no surface at all is enough. Internal to the GL backend.
#pragma once

#include <EGL/egl.h>

#include <memory>

namespace gfx {

class GlOffscreenContext {
  public:
    // A compatibility context of the display (already initialised); null
    // when EGL cannot make one.
    static std::unique_ptr<GlOffscreenContext> Create(EGLDisplay display);
    ~GlOffscreenContext();
    GlOffscreenContext(const GlOffscreenContext&) = delete;
    GlOffscreenContext& operator=(const GlOffscreenContext&) = delete;

    bool MakeCurrent();

  private:
    GlOffscreenContext(EGLDisplay display, EGLContext context)
        : display_(display), context_(context) {}

    EGLDisplay display_;
    EGLContext context_;
};

} // namespace gfx
