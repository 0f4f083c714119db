// The GL state the Direct3D device sets, cached: a call reaches GL only
// when it changes the value GL already holds. Internal to the GL backend.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

namespace gfx {

constexpr int kMaxTextureUnits = 8;
constexpr int kMaxLights = 8;

// The texture environment of one unit in GL_COMBINE mode.
struct TexEnvState {
    GLint combineRgb = GL_MODULATE;
    GLint combineAlpha = GL_MODULATE;
    GLint sourceRgb[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
    GLint operandRgb[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA};
    GLint sourceAlpha[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
    GLint operandAlpha[3] = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
    GLfloat rgbScale = 1.0f;
    GLfloat alphaScale = 1.0f;
    GLfloat constant[4] = {1, 1, 1, 1};
};

// One light as GL takes it, in eye space.
struct LightState {
    GLfloat ambient[4];
    GLfloat diffuse[4];
    GLfloat specular[4];
    GLfloat position[4];
    GLfloat spotDirection[3];
    GLfloat spotCutoff;
    GLfloat spotExponent;
    GLfloat attenuation[3];
};

struct MaterialState {
    GLfloat ambient[4];
    GLfloat diffuse[4];
    GLfloat specular[4];
    GLfloat emission[4];
    GLfloat shininess;
};

// A cached value of plain data, unknown until first set.
template <class T> class Cached {
  public:
    bool Update(const T& value) {
        if (known_ && std::memcmp(&value_, &value, sizeof(T)) == 0) {
            return false;
        }
        std::memcpy(&value_, &value, sizeof(T));
        known_ = true;
        return true;
    }
    void Forget() { known_ = false; }
    bool Known() const { return known_; }
    const T& Value() const { return value_; }

  private:
    T value_{};
    bool known_ = false;
};

class GlStateCache {
  public:
    // Forgets everything: the next call of every kind reaches GL.
    void Invalidate();

    // Only the capabilities the device uses: depth test, face culling,
    // blending, lighting, alpha test, normalising, colour material,
    // dithering, scissor test, fog, multisampling and the eight lights.
    void Enable(GLenum cap, bool on);
    void Texture2D(int unit, bool on);

    void DepthFunc(GLenum func);
    void DepthMask(bool write);
    void ColorMask(bool write);
    void CullFace(GLenum face);
    void FrontFace(GLenum winding);
    void PolygonMode(GLenum mode);
    void ShadeModel(GLenum mode);
    void BlendFunc(GLenum source, GLenum destination);
    // Alpha blended by factors of its own (glBlendFuncSeparate).
    void BlendFunc(GLenum source, GLenum destination, GLenum alphaSource, GLenum alphaDestination);
    void AlphaFunc(GLenum func, GLfloat reference);
    void ClearColor(const GLfloat color[4]);
    void ClearDepth(GLdouble depth);
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void Scissor(GLint x, GLint y, GLsizei width, GLsizei height);

    void DrawFramebuffer(GLuint framebuffer);
    void ReadFramebuffer(GLuint framebuffer);

    void BindTexture(int unit, GLuint texture);
    void TexEnv(int unit, const TexEnvState& env);

    void ArrayBuffer(GLuint buffer);
    // The arrays' enables below belong to the bound vertex array object.
    void VertexArray(GLuint object);
    void ClientArray(GLenum array, bool on); // vertex, normal and colour arrays
    void TexCoordArray(int unit, bool on);
    void Color(const GLfloat color[4]);
    void Normal(const GLfloat normal[3]);

    void LoadMatrix(GLenum mode, const GLfloat matrix[16]);
    void LightModelAmbient(const GLfloat color[4]);
    // GL_SEPARATE_SPECULAR_COLOR or GL_SINGLE_COLOR.
    void LightColorControl(GLint control);
    void Light(int index, const LightState& light);
    void Material(const MaterialState& material);
    // Colour material rewrites GL's material behind the cache's back.
    void ForgetMaterial() { material_.Forget(); }

    // Objects about to be deleted: GL unbinds them, so must the cache.
    void ForgetBuffer(GLuint buffer);
    void ForgetVertexArray(GLuint object);
    void ForgetTexture(GLuint texture);
    void ForgetFramebuffer(GLuint framebuffer);

    // Set on the texture bound to `unit`; the texture keeps its own record.
    void TexParameter(int unit, GLenum name, GLint value);

    // After a draw with an array enabled, GL leaves the current value of
    // that attribute undefined.
    void ForgetColor() { color_.Forget(); }
    void ForgetNormal() { normal_.Forget(); }

    void ActiveTexture(int unit);
    void ClientActiveTexture(int unit);

    // GL calls this cache has made since it was made: lets a test see that
    // repeating a state costs nothing.
    unsigned long Calls() const { return calls_; }

  private:
    void ForgetArrays();

    static constexpr int kCaps = 11 + kMaxLights;
    Cached<bool> caps_[kCaps];
    Cached<bool> texture2D_[kMaxTextureUnits];
    Cached<GLenum> depthFunc_, cullFace_, frontFace_, polygonMode_, shadeModel_;
    Cached<bool> depthMask_, colorMask_;
    Cached<GLenum[4]> blend_;
    Cached<GLfloat[2]> alpha_;
    Cached<GLfloat[4]> clearColor_;
    Cached<GLdouble> clearDepth_;
    Cached<GLint[4]> viewport_, scissor_;
    Cached<GLuint> drawFramebuffer_, readFramebuffer_;
    Cached<int> activeTexture_, clientActiveTexture_;
    Cached<GLuint> texture_[kMaxTextureUnits];
    Cached<TexEnvState> texEnv_[kMaxTextureUnits];
    Cached<GLuint> arrayBuffer_;
    Cached<GLuint> vertexArrayObject_;
    Cached<bool> vertexArray_, normalArray_, colorArray_;
    Cached<bool> texCoordArray_[kMaxTextureUnits];
    Cached<GLfloat[4]> color_;
    Cached<GLfloat[3]> normal_;
    Cached<GLfloat[16]> modelview_, projection_;
    Cached<GLenum> matrixMode_;
    Cached<GLfloat[4]> lightAmbient_;
    Cached<GLint> colorControl_;
    Cached<LightState> lights_[kMaxLights];
    Cached<MaterialState> material_;
    unsigned long calls_ = 0;
};

} // namespace gfx
