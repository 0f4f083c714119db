/*
 * Sends fixed-function GL state to the driver and skips calls whose value the cache already holds.
 * A typical setter hands the new value to a cached slot's Update, which answers whether GL must be
 * told, then makes the GL call and counts it in calls_. State that belongs to a texture unit goes
 * through ActiveTexture first, which is itself cached. The slots mirror the context only while
 * changes go through this class, so a change made elsewhere, or the deletion of a bound object,
 * must be followed by Invalidate or the matching Forget method. Light overwrites the modelview
 * matrix, so lights are set before the draw's own modelview is loaded.
 */
#include "gfx/gl_state_cache.h"

#include <cassert>

namespace gfx {
namespace {

// Gives a capability its own slot in caps_. Slots 0 to 10 are the fixed ones and the lights
// follow, so GL_LIGHT0 + 3 lands in slot 14. A new capability needs an unused number, and the
// array needs room for 11 + kMaxLights entries. GL_TEXTURE_2D is absent because it is switched per
// unit, in Texture2D.
int CapIndex(GLenum cap) {
    switch (cap) {
    case GL_DEPTH_TEST:
        return 0;
    case GL_CULL_FACE:
        return 1;
    case GL_BLEND:
        return 2;
    case GL_LIGHTING:
        return 3;
    case GL_ALPHA_TEST:
        return 4;
    case GL_NORMALIZE:
        return 5;
    case GL_COLOR_MATERIAL:
        return 6;
    case GL_DITHER:
        return 7;
    case GL_SCISSOR_TEST:
        return 8;
    case GL_FOG:
        return 9;
    case GL_MULTISAMPLE:
        return 10;
    default:
        // The caller has to keep to the listed capabilities and to lights below kMaxLights; with
        // NDEBUG defined this check is compiled out.
        assert(cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kMaxLights);
        return 11 + static_cast<int>(cap - GL_LIGHT0);
    }
}

} // namespace

void GlStateCache::Invalidate() {
    // The assignment below replaces the counter along with the slots, so the running total is
    // carried across it.
    const unsigned long calls = calls_;
    *this = GlStateCache{};
    calls_ = calls;
}

void GlStateCache::Enable(GLenum cap, bool on) {
    if (caps_[CapIndex(cap)].Update(on)) {
        on ? glEnable(cap) : glDisable(cap);
        ++calls_;
    }
}

void GlStateCache::Texture2D(int unit, bool on) {
    if (texture2D_[unit].Update(on)) {
        ActiveTexture(unit);
        on ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        ++calls_;
    }
}

void GlStateCache::DepthFunc(GLenum func) {
    if (depthFunc_.Update(func)) {
        glDepthFunc(func);
        ++calls_;
    }
}

void GlStateCache::DepthMask(bool write) {
    if (depthMask_.Update(write)) {
        glDepthMask(write ? GL_TRUE : GL_FALSE);
        ++calls_;
    }
}

void GlStateCache::ColorMask(bool write) {
    if (colorMask_.Update(write)) {
        const GLboolean w = write ? GL_TRUE : GL_FALSE;
        glColorMask(w, w, w, w);
        ++calls_;
    }
}

void GlStateCache::CullFace(GLenum face) {
    if (cullFace_.Update(face)) {
        glCullFace(face);
        ++calls_;
    }
}

void GlStateCache::FrontFace(GLenum winding) {
    if (frontFace_.Update(winding)) {
        glFrontFace(winding);
        ++calls_;
    }
}

void GlStateCache::PolygonMode(GLenum mode) {
    if (polygonMode_.Update(mode)) {
        glPolygonMode(GL_FRONT_AND_BACK, mode);
        ++calls_;
    }
}

void GlStateCache::ShadeModel(GLenum mode) {
    if (shadeModel_.Update(mode)) {
        glShadeModel(mode);
        ++calls_;
    }
}

// Shares the four-value slot with the separate form, so switching between the two forms is still
// compared correctly.
void GlStateCache::BlendFunc(GLenum source, GLenum destination) {
    BlendFunc(source, destination, source, destination);
}

void GlStateCache::BlendFunc(GLenum source, GLenum destination, GLenum alphaSource,
                             GLenum alphaDestination) {
    const GLenum value[4] = {source, destination, alphaSource, alphaDestination};
    if (blend_.Update(value)) {
        // glBlendFunc sets the colour and alpha factors alike, so it gives the same result when
        // both pairs match.
        if (alphaSource == source && alphaDestination == destination)
            glBlendFunc(source, destination);
        else
            glBlendFuncSeparate(source, destination, alphaSource, alphaDestination);
        ++calls_;
    }
}

void GlStateCache::AlphaFunc(GLenum func, GLfloat reference) {
    // The function is stored as a float so that both values fit one slot; GL's comparison enums
    // are small integers, which a float holds exactly.
    const GLfloat value[2] = {static_cast<GLfloat>(func), reference};
    if (alpha_.Update(value)) {
        glAlphaFunc(func, reference);
        ++calls_;
    }
}

void GlStateCache::ClearColor(const GLfloat color[4]) {
    // An array parameter is really a pointer, so the values are copied into a true array for
    // Update to compare and keep.
    const GLfloat value[4] = {color[0], color[1], color[2], color[3]};
    if (clearColor_.Update(value)) {
        glClearColor(color[0], color[1], color[2], color[3]);
        ++calls_;
    }
}

void GlStateCache::ClearDepth(GLdouble depth) {
    if (clearDepth_.Update(depth)) {
        glClearDepth(depth);
        ++calls_;
    }
}

void GlStateCache::Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    const GLint value[4] = {x, y, width, height};
    if (viewport_.Update(value)) {
        glViewport(x, y, width, height);
        ++calls_;
    }
}

void GlStateCache::Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    const GLint value[4] = {x, y, width, height};
    if (scissor_.Update(value)) {
        glScissor(x, y, width, height);
        ++calls_;
    }
}

void GlStateCache::DrawFramebuffer(GLuint framebuffer) {
    if (drawFramebuffer_.Update(framebuffer)) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        ++calls_;
    }
}

void GlStateCache::ReadFramebuffer(GLuint framebuffer) {
    if (readFramebuffer_.Update(framebuffer)) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        ++calls_;
    }
}

// Selects the unit that later texture calls act on. Callers use it just before such a call, not on
// a cache hit, so the active unit after a skipped call may be a different one.
void GlStateCache::ActiveTexture(int unit) {
    if (activeTexture_.Update(unit)) {
        glActiveTexture(GL_TEXTURE0 + unit);
        ++calls_;
    }
}

// GL keeps a separate selector for client-side arrays; glActiveTexture does not move it.
void GlStateCache::ClientActiveTexture(int unit) {
    if (clientActiveTexture_.Update(unit)) {
        glClientActiveTexture(GL_TEXTURE0 + unit);
        ++calls_;
    }
}

void GlStateCache::BindTexture(int unit, GLuint texture) {
    if (texture_[unit].Update(texture)) {
        ActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        ++calls_;
    }
}

// Compares field by field, since stages often differ in little: going from GL_MODULATE to GL_ADD
// for colour alone costs one glTexEnvi, plus a unit switch if another unit was active.
void GlStateCache::TexEnv(int unit, const TexEnvState& env) {
    // Both the known flag and the old value must be read before Update overwrites them.
    const bool first = !texEnv_[unit].Known();
    const TexEnvState old = texEnv_[unit].Value();
    if (!texEnv_[unit].Update(env)) {
        return;
    }
    ActiveTexture(unit);
    // When nothing was known, the old values mean nothing and everything is sent. The environment
    // mode never varies, so after that first time it is passed as its own old value and skipped.
    auto set = [&](GLenum name, GLint value, GLint was) {
        if (first || value != was) {
            glTexEnvi(GL_TEXTURE_ENV, name, value);
            ++calls_;
        }
    };
    set(GL_TEXTURE_ENV_MODE, GL_COMBINE, first ? 0 : GL_COMBINE);
    set(GL_COMBINE_RGB, env.combineRgb, old.combineRgb);
    set(GL_COMBINE_ALPHA, env.combineAlpha, old.combineAlpha);
    static const GLenum kSourceRgb[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
    static const GLenum kOperandRgb[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
    static const GLenum kSourceAlpha[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
    static const GLenum kOperandAlpha[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA,
                                            GL_OPERAND2_ALPHA};
    for (int i = 0; i < 3; ++i) {
        set(kSourceRgb[i], env.sourceRgb[i], old.sourceRgb[i]);
        set(kOperandRgb[i], env.operandRgb[i], old.operandRgb[i]);
        set(kSourceAlpha[i], env.sourceAlpha[i], old.sourceAlpha[i]);
        set(kOperandAlpha[i], env.operandAlpha[i], old.operandAlpha[i]);
    }
    if (first || env.rgbScale != old.rgbScale) {
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, env.rgbScale);
        ++calls_;
    }
    if (first || env.alphaScale != old.alphaScale) {
        glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, env.alphaScale);
        ++calls_;
    }
    if (first || std::memcmp(env.constant, old.constant, sizeof env.constant) != 0) {
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env.constant);
        ++calls_;
    }
}

// Sampling parameters belong to the texture object, not the unit, so they are not cached here;
// ApplyStages compares them with the texture's own SamplerState. The texture must already be bound
// to this unit, or the value lands on another one.
void GlStateCache::TexParameter(int unit, GLenum name, GLint value) {
    ActiveTexture(unit);
    glTexParameteri(GL_TEXTURE_2D, name, value);
    ++calls_;
}

void GlStateCache::ArrayBuffer(GLuint buffer) {
    if (arrayBuffer_.Update(buffer)) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        ++calls_;
    }
}

// The enabled client arrays are part of the vertex array object, so after a switch the recorded
// flags describe the previous object. The GL_ARRAY_BUFFER binding is not part of it and stays
// valid.
void GlStateCache::VertexArray(GLuint object) {
    if (!vertexArrayObject_.Update(object)) {
        return;
    }
    glBindVertexArray(object);
    ++calls_;
    ForgetArrays();
}

void GlStateCache::ForgetArrays() {
    vertexArray_.Forget();
    normalArray_.Forget();
    colorArray_.Forget();
    for (auto& array : texCoordArray_) {
        array.Forget();
    }
}

void GlStateCache::ClientArray(GLenum array, bool on) {
    Cached<bool>* cached = array == GL_VERTEX_ARRAY   ? &vertexArray_
                           : array == GL_NORMAL_ARRAY ? &normalArray_
                                                      : &colorArray_;
    assert(array == GL_VERTEX_ARRAY || array == GL_NORMAL_ARRAY || array == GL_COLOR_ARRAY);
    if (cached->Update(on)) {
        on ? glEnableClientState(array) : glDisableClientState(array);
        ++calls_;
    }
}

// The texture coordinate array is enabled per client unit, hence ClientActiveTexture and not
// ActiveTexture.
void GlStateCache::TexCoordArray(int unit, bool on) {
    if (texCoordArray_[unit].Update(on)) {
        ClientActiveTexture(unit);
        on ? glEnableClientState(GL_TEXTURE_COORD_ARRAY)
           : glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        ++calls_;
    }
}

void GlStateCache::Color(const GLfloat color[4]) {
    const GLfloat value[4] = {color[0], color[1], color[2], color[3]};
    if (color_.Update(value)) {
        glColor4fv(color);
        ++calls_;
    }
}

void GlStateCache::Normal(const GLfloat normal[3]) {
    const GLfloat value[3] = {normal[0], normal[1], normal[2]};
    if (normal_.Update(value)) {
        glNormal3fv(normal);
        ++calls_;
    }
}

// Takes GL_MODELVIEW or GL_PROJECTION; any other mode would share the projection slot. Direct3D's
// row-vector matrices have the same memory layout as GL's column-vector ones, so ApplyState passes
// them without transposing.
void GlStateCache::LoadMatrix(GLenum mode, const GLfloat matrix[16]) {
    GLfloat value[16];
    std::memcpy(value, matrix, sizeof value);
    Cached<GLfloat[16]>& cached = mode == GL_MODELVIEW ? modelview_ : projection_;
    if (cached.Update(value)) {
        // The matrix mode changes only when a load follows, so a skipped load leaves the earlier
        // mode in force.
        if (matrixMode_.Update(mode)) {
            glMatrixMode(mode);
            ++calls_;
        }
        glLoadMatrixf(matrix);
        ++calls_;
    }
}

void GlStateCache::LightModelAmbient(const GLfloat color[4]) {
    const GLfloat value[4] = {color[0], color[1], color[2], color[3]};
    if (lightAmbient_.Update(value)) {
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, color);
        ++calls_;
    }
}

void GlStateCache::LightColorControl(GLint control) {
    if (colorControl_.Update(control)) {
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, control);
        ++calls_;
    }
}

// A change in one field resends the whole light. The values must already be in eye space, as
// InEyeSpace makes them.
void GlStateCache::Light(int index, const LightState& light) {
    if (!lights_[index].Update(light)) {
        return;
    }
    // Positions and directions are taken as eye space: GL transforms them
    // by the modelview matrix in force, which is made the identity here.
    static const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With three changed lights in a row, the identity is loaded for the first and found in the
    // cache for the other two.
    LoadMatrix(GL_MODELVIEW, kIdentity);
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(index);
    glLightfv(id, GL_AMBIENT, light.ambient);
    glLightfv(id, GL_DIFFUSE, light.diffuse);
    glLightfv(id, GL_SPECULAR, light.specular);
    glLightfv(id, GL_POSITION, light.position);
    glLightfv(id, GL_SPOT_DIRECTION, light.spotDirection);
    glLightf(id, GL_SPOT_CUTOFF, light.spotCutoff);
    glLightf(id, GL_SPOT_EXPONENT, light.spotExponent);
    glLightf(id, GL_CONSTANT_ATTENUATION, light.attenuation[0]);
    glLightf(id, GL_LINEAR_ATTENUATION, light.attenuation[1]);
    glLightf(id, GL_QUADRATIC_ATTENUATION, light.attenuation[2]);
    calls_ += 10;
}

// GL_COLOR_MATERIAL must be off here, because GL ignores material calls for a colour it is
// tracking. ApplyLighting turns it off first, and calls ForgetMaterial once vertex colours may
// have overwritten the values.
void GlStateCache::Material(const MaterialState& material) {
    if (material_.Update(material)) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, material.emission);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
        calls_ += 5;
    }
}

void GlStateCache::ForgetVertexArray(GLuint object) {
    // Deleting the bound object binds the default one, whose arrays are
    // its own.
    if (vertexArrayObject_.Known() && vertexArrayObject_.Value() == object) {
        // The result is ignored because GL has already made the switch; only the record needs to
        // follow.
        vertexArrayObject_.Update(0);
        ForgetArrays();
    }
}

// GL may hand out a deleted name again. If buffer 7 were deleted and a new buffer also named 7, a
// remembered 7 would make ArrayBuffer skip the bind the new one needs.
void GlStateCache::ForgetBuffer(GLuint buffer) {
    if (arrayBuffer_.Known() && arrayBuffer_.Value() == buffer) {
        arrayBuffer_.Forget();
    }
}

void GlStateCache::ForgetTexture(GLuint texture) {
    // One texture can be bound to several units, so the search goes on after a match.
    for (auto& bound : texture_) {
        if (bound.Known() && bound.Value() == texture) {
            bound.Forget();
        }
    }
}

void GlStateCache::ForgetFramebuffer(GLuint framebuffer) {
    // The same framebuffer can be bound for drawing and reading at once, so the two slots are
    // checked independently.
    if (drawFramebuffer_.Known() && drawFramebuffer_.Value() == framebuffer) {
        drawFramebuffer_.Forget();
    }
    if (readFramebuffer_.Known() && readFramebuffer_.Value() == framebuffer) {
        readFramebuffer_.Forget();
    }
}

} // namespace gfx
