// Render, stage, transform, material and light states, kept in Direct3D's
// terms and turned into GL state through the cache before each draw.
#include "gfx/gl_device.h"
#include "gfx/gl_presentation.h"

#include <algorithm>
#include <cstring>

namespace gfx {
namespace {

constexpr DWORD kWorld = D3DTS_WORLD;

// Row-vector product: a point goes through `a` first, then `b`.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[r][k] * b.m[k][c];
            }
            out.m[r][c] = sum;
        }
    }
    return out;
}

void CopyColor(const D3DCOLORVALUE& value, GLfloat out[4]) {
    out[0] = value.r;
    out[1] = value.g;
    out[2] = value.b;
    out[3] = value.a;
}

GLenum CompareFunc(DWORD func) {
    static const GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? kFuncs[func - D3DCMP_NEVER] : GL_ALWAYS;
}

GLenum BlendFactor(DWORD blend) {
    static const GLenum kFactors[] = {GL_ZERO,
                                      GL_ONE,
                                      GL_SRC_COLOR,
                                      GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA,
                                      GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR,
                                      GL_SRC_ALPHA_SATURATE};
    return blend >= D3DBLEND_ZERO && blend <= D3DBLEND_SRCALPHASAT ? kFactors[blend - D3DBLEND_ZERO]
                                                                   : GL_ONE;
}

// A texture stage argument as a GL_COMBINE source and operand.
void StageArgument(DWORD arg, int stage, bool alpha, GLint* source, GLint* operand) {
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE:
        *source = GL_TEXTURE;
        break;
    case D3DTA_CURRENT:
        *source = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
        break;
    case D3DTA_TFACTOR:
        *source = GL_CONSTANT;
        break;
    default: // diffuse; the specular colour is not kept apart
        *source = GL_PRIMARY_COLOR;
        break;
    }
    const bool complement = (arg & D3DTA_COMPLEMENT) != 0;
    if (alpha || (arg & D3DTA_ALPHAREPLICATE) != 0) {
        *operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    } else {
        *operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    }
}

// One half (colour or alpha) of a stage: its operation on its arguments.
void StageOperation(DWORD op, DWORD arg1, DWORD arg2, int stage, bool alpha, GLint* combine,
                    GLint source[3], GLint operand[3], GLfloat* scale) {
    *scale = 1.0f;
    StageArgument(arg1, stage, alpha, &source[0], &operand[0]);
    StageArgument(arg2, stage, alpha, &source[1], &operand[1]);
    source[2] = GL_PRIMARY_COLOR;
    operand[2] = GL_SRC_ALPHA;
    switch (op) {
    case D3DTOP_DISABLE: // alpha only: the colour half ends the cascade itself
        *combine = GL_REPLACE;
        source[0] = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
        operand[0] = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
        break;
    case D3DTOP_SELECTARG1:
        *combine = GL_REPLACE;
        break;
    case D3DTOP_SELECTARG2:
        *combine = GL_REPLACE;
        source[0] = source[1];
        operand[0] = operand[1];
        break;
    case D3DTOP_MODULATE2X:
        *combine = GL_MODULATE;
        *scale = 2.0f;
        break;
    case D3DTOP_MODULATE4X:
        *combine = GL_MODULATE;
        *scale = 4.0f;
        break;
    case D3DTOP_ADD:
        *combine = GL_ADD;
        break;
    case D3DTOP_ADDSIGNED:
        *combine = GL_ADD_SIGNED;
        break;
    case D3DTOP_ADDSIGNED2X:
        *combine = GL_ADD_SIGNED;
        *scale = 2.0f;
        break;
    case D3DTOP_SUBTRACT:
        *combine = GL_SUBTRACT;
        break;
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
        // arg1 * alpha + arg2 * (1 - alpha), alpha from the named source.
        *combine = GL_INTERPOLATE;
        source[2] = op == D3DTOP_BLENDDIFFUSEALPHA   ? GL_PRIMARY_COLOR
                    : op == D3DTOP_BLENDTEXTUREALPHA ? GL_TEXTURE
                    : op == D3DTOP_BLENDFACTORALPHA  ? GL_CONSTANT
                    : stage == 0                     ? GL_PRIMARY_COLOR
                                                     : GL_PREVIOUS;
        break;
    default: // modulate, and the operations this layer does not offer
        *combine = GL_MODULATE;
        break;
    }
}

GLint MinFilter(DWORD min, DWORD mip) {
    const bool linear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
    switch (mip) {
    case D3DTEXF_NONE:
        return linear ? GL_LINEAR : GL_NEAREST;
    case D3DTEXF_POINT:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    default:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

GLint Wrap(DWORD address) {
    switch (address) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// The eye-space form of a Direct3D light (given in world space).
LightState InEyeSpace(const D3DLIGHT8& light, const D3DMATRIX& view, bool specular) {
    LightState gl{};
    CopyColor(light.Ambient, gl.ambient);
    CopyColor(light.Diffuse, gl.diffuse);
    if (specular) {
        CopyColor(light.Specular, gl.specular);
    }
    const D3DVECTOR& d = light.Direction;
    const float dir[3] = {d.x * view._11 + d.y * view._21 + d.z * view._31,
                          d.x * view._12 + d.y * view._22 + d.z * view._32,
                          d.x * view._13 + d.y * view._23 + d.z * view._33};
    const D3DVECTOR& p = light.Position;
    gl.attenuation[0] = 1.0f;
    gl.spotCutoff = 180.0f;
    gl.spotDirection[2] = -1.0f;
    if (light.Type == D3DLIGHT_DIRECTIONAL) {
        // Direction is where the light travels; GL wants where it comes from.
        gl.position[0] = -dir[0];
        gl.position[1] = -dir[1];
        gl.position[2] = -dir[2];
        gl.position[3] = 0.0f;
        return gl;
    }
    gl.position[0] = p.x * view._11 + p.y * view._21 + p.z * view._31 + view._41;
    gl.position[1] = p.x * view._12 + p.y * view._22 + p.z * view._32 + view._42;
    gl.position[2] = p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43;
    gl.position[3] = 1.0f;
    gl.attenuation[0] = light.Attenuation0;
    gl.attenuation[1] = light.Attenuation1;
    gl.attenuation[2] = light.Attenuation2;
    if (light.Type == D3DLIGHT_SPOT) {
        std::memcpy(gl.spotDirection, dir, sizeof dir);
        // GL has one hard cone: the outer one.
        gl.spotCutoff = std::clamp(light.Phi * 0.5f * 57.29578f, 0.0f, 90.0f);
    }
    return gl;
}

} // namespace

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

void ColorToFloats(D3DCOLOR color, GLfloat out[4]) {
    out[0] = static_cast<GLfloat>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<GLfloat>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<GLfloat>(color & 0xFF) / 255.0f;
    out[3] = static_cast<GLfloat>(color >> 24) / 255.0f;
}

// ---- State --------------------------------------------------------------------

HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (matrix == nullptr || state >= kTransforms) {
        return D3DERR_INVALIDCALL;
    }
    transforms_[state] = *matrix;
    return D3D_OK;
}

HRESULT GlDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix == nullptr || state >= kTransforms) {
        return D3DERR_INVALIDCALL;
    }
    *matrix = transforms_[state];
    return D3D_OK;
}

HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= kRenderStates) {
        return D3DERR_INVALIDCALL;
    }
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT GlDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr || state >= kRenderStates) {
        return D3DERR_INVALIDCALL;
    }
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kMaxTextureUnits || type >= kStageStates) {
        return D3DERR_INVALIDCALL;
    }
    stageStates_[stage][type] = value;
    return D3D_OK;
}

HRESULT GlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (value == nullptr || stage >= kMaxTextureUnits || type >= kStageStates) {
        return D3DERR_INVALIDCALL;
    }
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT GlDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    auto* gl = dynamic_cast<GlTexture*>(texture);
    if (stage >= kMaxTextureUnits || (texture != nullptr && gl == nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    textures_[stage] = gl;
    return D3D_OK;
}

HRESULT GlDevice::SetMaterial(const D3DMATERIAL8* material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    material_ = *material;
    return D3D_OK;
}

HRESULT GlDevice::GetMaterial(D3DMATERIAL8* material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *material = material_;
    return D3D_OK;
}

HRESULT GlDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) {
        return D3DERR_INVALIDCALL;
    }
    lights_[index] = *light;
    return D3D_OK;
}

HRESULT GlDevice::GetLight(DWORD index, D3DLIGHT8* light) {
    auto found = lights_.find(index);
    if (light == nullptr || found == lights_.end()) {
        return D3DERR_INVALIDCALL;
    }
    *light = found->second;
    return D3D_OK;
}

HRESULT GlDevice::LightEnable(DWORD index, BOOL enable) {
    if (!enable) {
        enabledLights_.erase(index);
        return D3D_OK;
    }
    if (enabledLights_.count(index) == 0 && enabledLights_.size() >= maxLights_) {
        return D3DERR_INVALIDCALL;
    }
    if (lights_.find(index) == lights_.end()) {
        // A light enabled before it was set is Direct3D's default light.
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
        lights_[index] = light;
    }
    enabledLights_.insert(index);
    return D3D_OK;
}

// ---- Before each draw -----------------------------------------------------------

void GlDevice::ApplyLighting(bool hasDiffuse) {
    const bool lit = renderStates_[D3DRS_LIGHTING] != FALSE;
    cache_.Enable(GL_LIGHTING, lit);
    const GLfloat white[4] = {1, 1, 1, 1};
    if (!lit) {
        // Unlit vertices carry their own colour, or white without one.
        cache_.Enable(GL_COLOR_MATERIAL, false);
        if (!hasDiffuse) {
            cache_.Color(white);
        }
        return;
    }
    const bool specular = renderStates_[D3DRS_SPECULARENABLE] != FALSE;
    GLfloat ambient[4];
    ColorToFloats(renderStates_[D3DRS_AMBIENT], ambient);
    cache_.LightModelAmbient(ambient);
    cache_.Enable(GL_NORMALIZE, renderStates_[D3DRS_NORMALIZENORMALS] != FALSE);

    // Specular is added after texturing. Without it a separate colour would
    // be a zero that every triangle still carries to every pixel: one more
    // value for the software rasterizer to set up and interpolate.
    cache_.LightColorControl(specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);

    MaterialState material{};
    CopyColor(material_.Ambient, material.ambient);
    CopyColor(material_.Diffuse, material.diffuse);
    CopyColor(material_.Emissive, material.emission);
    if (specular) {
        CopyColor(material_.Specular, material.specular);
    }
    material.shininess = std::clamp(material_.Power, 0.0f, 128.0f);
    // A vertex colour replaces the material's diffuse colour (Direct3D's
    // default diffuse source); GL's colour material then writes it.
    const bool vertexDiffuse = hasDiffuse && renderStates_[D3DRS_COLORVERTEX] != FALSE;
    cache_.Enable(GL_COLOR_MATERIAL, false);
    cache_.Material(material);
    if (vertexDiffuse) {
        cache_.Enable(GL_COLOR_MATERIAL, true);
        cache_.ForgetMaterial();
    } else {
        cache_.Color(white);
    }

    // The first enabled lights, by index, become GL's lights.
    const D3DMATRIX& view = transforms_[D3DTS_VIEW];
    auto next = enabledLights_.begin();
    for (DWORD i = 0; i < maxLights_; ++i) {
        const GLenum id = GL_LIGHT0 + i;
        if (next == enabledLights_.end()) {
            cache_.Enable(id, false);
            continue;
        }
        cache_.Light(static_cast<int>(i), InEyeSpace(lights_[*next], view, specular));
        cache_.Enable(id, true);
        ++next;
    }
}

void GlDevice::ApplyStages() {
    bool disabled = false;
    for (DWORD unit = 0; unit < maxUnits_; ++unit) {
        const DWORD* state = stageStates_[unit];
        const int u = static_cast<int>(unit);
        const bool off = disabled || state[D3DTSS_COLOROP] == D3DTOP_DISABLE;
        // A disabled stage ends the cascade: the stages after it are off.
        disabled = off;
        if (off && unit > 0) {
            cache_.Texture2D(u, false);
            continue;
        }
        // A first stage that is off passes the vertex colour on as white
        // times it, exactly: the same fixed-function program as a textured
        // stage's, so an untextured material costs the driver no program,
        // no vertex code and no triangle set-up code of its own.
        GlTexture* texture = off ? nullptr : textures_[unit];
        const GLuint name =
            texture != nullptr && texture->Name() != 0 ? texture->Name() : whiteTexture_;
        cache_.Texture2D(u, true);
        cache_.BindTexture(u, name);

        TexEnvState env;
        if (off) {
            StageOperation(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, u, false, &env.combineRgb,
                           env.sourceRgb, env.operandRgb, &env.rgbScale);
            StageOperation(D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, u, true, &env.combineAlpha,
                           env.sourceAlpha, env.operandAlpha, &env.alphaScale);
        } else {
            StageOperation(state[D3DTSS_COLOROP], state[D3DTSS_COLORARG1], state[D3DTSS_COLORARG2],
                           u, false, &env.combineRgb, env.sourceRgb, env.operandRgb, &env.rgbScale);
            StageOperation(state[D3DTSS_ALPHAOP], state[D3DTSS_ALPHAARG1], state[D3DTSS_ALPHAARG2],
                           u, true, &env.combineAlpha, env.sourceAlpha, env.operandAlpha,
                           &env.alphaScale);
        }
        ColorToFloats(renderStates_[D3DRS_TEXTUREFACTOR], env.constant);
        cache_.TexEnv(u, env);

        if (name == whiteTexture_) {
            continue;
        }
        SamplerState& sampler = texture->Sampler();
        const GLint minFilter = MinFilter(state[D3DTSS_MINFILTER], state[D3DTSS_MIPFILTER]);
        const GLint magFilter = state[D3DTSS_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
        const GLint wrapS = Wrap(state[D3DTSS_ADDRESSU]);
        const GLint wrapT = Wrap(state[D3DTSS_ADDRESSV]);
        if (sampler.minFilter != minFilter) {
            cache_.TexParameter(u, GL_TEXTURE_MIN_FILTER, minFilter);
            sampler.minFilter = minFilter;
        }
        if (sampler.magFilter != magFilter) {
            cache_.TexParameter(u, GL_TEXTURE_MAG_FILTER, magFilter);
            sampler.magFilter = magFilter;
        }
        if (sampler.wrapS != wrapS) {
            cache_.TexParameter(u, GL_TEXTURE_WRAP_S, wrapS);
            sampler.wrapS = wrapS;
        }
        if (sampler.wrapT != wrapT) {
            cache_.TexParameter(u, GL_TEXTURE_WRAP_T, wrapT);
            sampler.wrapT = wrapT;
        }
    }
}

void GlDevice::ApplyState(const VertexLayout& layout) {
    const DWORD* rs = renderStates_;
    cache_.Enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE && hasDepth_);
    cache_.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    cache_.DepthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);
    cache_.ColorMask(true);
    // The image is not mirrored on its way to the screen, so GL sees the
    // windings Direct3D sees; front faces are clockwise.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE:
        cache_.Enable(GL_CULL_FACE, false);
        break;
    case D3DCULL_CW:
        cache_.Enable(GL_CULL_FACE, true);
        cache_.CullFace(GL_FRONT);
        break;
    default:
        cache_.Enable(GL_CULL_FACE, true);
        cache_.CullFace(GL_BACK);
        break;
    }
    cache_.PolygonMode(rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                       : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                 : GL_FILL);
    cache_.ShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    cache_.Enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != FALSE);
    if (rs[D3DRS_ALPHABLENDENABLE] != FALSE) {
        const DWORD source = rs[D3DRS_SRCBLEND];
        GLenum factors[2] = {BlendFactor(source), BlendFactor(rs[D3DRS_DESTBLEND])};
        if (source == D3DBLEND_BOTHSRCALPHA) {
            factors[0] = GL_SRC_ALPHA;
            factors[1] = GL_ONE_MINUS_SRC_ALPHA;
        } else if (source == D3DBLEND_BOTHINVSRCALPHA) {
            factors[0] = GL_ONE_MINUS_SRC_ALPHA;
            factors[1] = GL_SRC_ALPHA;
        }
        // An image whose alpha is kept holds how much each pixel is covered:
        // a fragment covers its alpha's share of what lies behind it, which
        // makes the colours those of drawing over transparent black.
        if (presentation_->KeepsAlpha() && colorFormat_ == GL_RGBA8) {
            cache_.BlendFunc(factors[0], factors[1], GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            cache_.BlendFunc(factors[0], factors[1]);
        }
    }
    cache_.Enable(GL_ALPHA_TEST, rs[D3DRS_ALPHATESTENABLE] != FALSE);
    if (rs[D3DRS_ALPHATESTENABLE] != FALSE) {
        cache_.AlphaFunc(CompareFunc(rs[D3DRS_ALPHAFUNC]),
                         static_cast<GLfloat>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    }
    cache_.Enable(GL_DITHER, rs[D3DRS_DITHERENABLE] != FALSE);

    ApplyLighting(layout.diffuse >= 0);

    // Direct3D's clip space keeps depth in 0 ... 1 and puts pixel centres on
    // integer coordinates; GL wants -1 ... 1 and centres half a pixel on.
    // Both fix-ups go after the projection: z' = 2z - w, and x, y shifted by
    // half a pixel (down on the screen, so -y in GL's upward axes).
    D3DMATRIX remap = Identity();
    remap._33 = 2.0f;
    remap._43 = -1.0f;
    remap._41 = 1.0f / static_cast<float>(width_);
    remap._42 = -1.0f / static_cast<float>(height_);
    const D3DMATRIX projection = Multiply(transforms_[D3DTS_PROJECTION], remap);
    cache_.LoadMatrix(GL_PROJECTION, &projection._11);
    const D3DMATRIX modelview = Multiply(transforms_[kWorld], transforms_[D3DTS_VIEW]);
    cache_.LoadMatrix(GL_MODELVIEW, &modelview._11);

    ApplyStages();
    ApplyArrays(layout);
}

} // namespace gfx
