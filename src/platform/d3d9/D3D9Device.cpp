// The device: its context, its states as Direct3D keeps them, scenes,
// clears, drawing, copies between surfaces and the factories.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/d3d9/D3D9Impl.h"

namespace zel::platform::d3d9::impl {
namespace {

// The device whose context this thread took last. Claim reads it to strip ownership from a device
// that a context switch pushes aside. The pointer can outlive its device, because the destructor
// clears only the copy of the thread it runs on; that is why Claim asks IsLiveDevice before
// following it.
thread_local Device* tCurrent = nullptr;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

// Row by column with row vectors in mind: in Multiply(a, b) the transform a acts first.
// DrawPrimitive depends on this order for world, then view, then projection.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// The default stands for D3DBLEND_INVSRCALPHA, the one remaining value that SetRenderState lets
// through. Allowing a further factor there without a case here would silently blend with the wrong
// one.
GLenum BlendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_ONE:
      return GL_ONE;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    default:
      return GL_ONE_MINUS_SRC_ALPHA;
  }
}

// The default stands for D3DTADDRESS_WRAP; SetSamplerState refuses modes other than these three.
GLint AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    default:
      return GL_REPEAT;
  }
}

// Narrows r in place and tells whether any area is left. r is changed even when the answer is
// false. Rectangles that only share an edge do not meet: 0..10 against 10..20 gives left 10 and
// right 10, hence false.
bool Intersect(RECT& r, const RECT& with) {
  r.left = std::max(r.left, with.left);
  r.top = std::max(r.top, with.top);
  r.right = std::min(r.right, with.right);
  r.bottom = std::min(r.bottom, with.bottom);
  return r.left < r.right && r.top < r.bottom;
}

// Empty and inverted rectangles fail as well as those reaching outside. Right and bottom are
// exclusive, so they may equal the width and height.
bool Inside(const RECT& r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
         r.bottom <= height;
}

// GL's row of a y coordinate of a target.
int GLRow(const GLTarget& t, int y) { return t.bottomUp ? t.height - y : y; }

// Lists use fresh vertices for each primitive, while strips and fans share them: 4 triangles take
// 12 vertices as a list and 6 as a strip. An unknown type gives 0, which DrawPrimitive takes as an
// invalid call.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST:
      return primitives;
    case D3DPT_LINELIST:
      return primitives * 2;
    case D3DPT_LINESTRIP:
      return primitives + 1;
    case D3DPT_TRIANGLELIST:
      return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return primitives + 2;
  }
  return 0;
}

// Unknown types do not reach the default, since VertexCount has already made DrawPrimitive refuse
// them; it stands for the triangle fan.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
      return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    default:
      return GL_TRIANGLE_FAN;
  }
}

// Byte offsets inside one vertex. The size starts at 12 for the three position floats, diffuse is
// -1 when the vertex has no colour, and texture is the offset of the first coordinate pair, with
// the others following 8 bytes apart.
struct FVFLayout {
  UINT size = 12;
  int diffuse = -1;
  int texture = 0;
  int sets = 0;
};

// Walks the fields in the fixed order Direct3D stores them: position, normal, diffuse, specular,
// texture sets. D3DFVF_XYZ with diffuse and one texture set gives diffuse 12, texture 16 and size
// 24. The position bits are required, so an FVF of 0 fails. The layout is meaningful only when the
// result is true.
bool DecodeFVF(DWORD fvf, FVFLayout& layout) {
  const DWORD known = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  // Position as three floats, every texture set as two.
  if ((fvf & ~known) != 0 || (fvf & 0x00E) != D3DFVF_XYZ) return false;
  layout = FVFLayout();
  if (fvf & D3DFVF_NORMAL) layout.size += 12;
  if (fvf & D3DFVF_DIFFUSE) {
    layout.diffuse = static_cast<int>(layout.size);
    layout.size += 4;
  }
  // Specular is stepped over and gets no offset, because no shader input takes it; without the 4
  // bytes the texture offsets would be wrong.
  if (fvf & D3DFVF_SPECULAR) layout.size += 4;
  layout.texture = static_cast<int>(layout.size);
  layout.sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // The count field can hold up to 15, but the vertex shader has inputs for eight sets.
  if (layout.sets > 8) return false;
  layout.size += 8 * static_cast<UINT>(layout.sets);
  return true;
}

// Validates the parameters and fills in the zero ones in place. Callers hand in their own copy, so
// a refused call leaves the application's structure as it was. D3DFMT_UNKNOWN has to be replaced
// by the caller beforehand, as the format is tested here as it stands.
HRESULT CheckParams(D3DPRESENT_PARAMETERS& pp, SDL_Window* window) {
  if (pp.EnableAutoDepthStencil || pp.BackBufferCount > 1) return D3DERR_NOTAVAILABLE;
  if (pp.SwapEffect != D3DSWAPEFFECT_DISCARD && pp.SwapEffect != D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return D3DERR_INVALIDCALL;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    int w, h;
    // The drawable size is in pixels, which on high-density displays differs from the window's
    // size in screen units. The floor of 1 below keeps the back buffer from having a zero side
    // when the window has no area.
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
  }
  if (!IsSurfaceFormat(pp.BackBufferFormat)) return D3DERR_INVALIDCALL;
  UINT max = static_cast<UINT>(Limits().maxTextureSize);
  if (pp.BackBufferWidth > max || pp.BackBufferHeight > max) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// The one vertex shader, linked into fixed-function and pixel-shader programs alike. The attribute
// locations must match those DrawPrimitive sets: 0 position, 1 colour, 2 to 9 texture sets. Clip
// space is 2 units wide, so adding w / width moves a vertex by half a pixel: at width 800, 1/800
// of a unit is 0.5 pixels. The y sign is -1 for targets whose first row is the top one, which
// turns the picture over for them.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTex0;
layout(location = 3) in vec2 aTex1;
layout(location = 4) in vec2 aTex2;
layout(location = 5) in vec2 aTex3;
layout(location = 6) in vec2 aTex4;
layout(location = 7) in vec2 aTex5;
layout(location = 8) in vec2 aTex6;
layout(location = 9) in vec2 aTex7;
uniform mat4 uWVP;
uniform vec4 uPixel;    // 1 / viewport width, 1 / viewport height, y sign of the target
uniform vec2 uLighting; // lighting on, the vertex has a colour
out vec4 vColor;
out vec2 vTex0; out vec2 vTex1; out vec2 vTex2; out vec2 vTex3;
out vec2 vTex4; out vec2 vTex5; out vec2 vTex6; out vec2 vTex7;
void main() {
  vec4 p = uWVP * vec4(aPos, 1.0);
  // Direct3D 9 samples pixels at integer positions, GL at half-integers.
  p.x += p.w * uPixel.x;
  p.y = uPixel.z * (p.y - p.w * uPixel.y);
  // Direct3D's clip-space depth runs from 0 to w, GL's from -w to w.
  p.z = 2.0 * p.z - p.w;
  gl_Position = p;
  // Lit without lights and with no ambient light: black, with the alpha of
  // the vertex colour as the diffuse material.
  vColor = uLighting.x > 0.5 ? vec4(0.0, 0.0, 0.0, uLighting.y > 0.5 ? aColor.a : 0.0) : aColor;
  vTex0 = aTex0; vTex1 = aTex1; vTex2 = aTex2; vTex3 = aTex3;
  vTex4 = aTex4; vTex5 = aTex5; vTex6 = aTex6; vTex7 = aTex7;
}
)";

// Needs a current context. Returns 0 after logging when compilation fails; otherwise the caller
// owns the shader object.
GLuint Compile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "d3d9 layer: shader does not compile: %s", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Writes a fragment shader that runs the first count stages as a chain: cur starts as the vertex
// colour and each stage replaces it. A stage with MODULATE of TEXTURE and CURRENT becomes "t.rgb *
// cur.rgb". With count 0 the output is the plain vertex colour. The text depends only on the stage
// settings and the count, which is what lets FixedFunctionProgram cache by them.
std::string FixedFunctionSource(const Device::Stage* stages, int count) {
  std::string s = PixelShaderPrelude();
  s += "void main() {\n  vec4 cur = vColor;\n";
  // The default is D3DTA_CURRENT, the only other argument SetTextureStageState accepts.
  auto arg = [](DWORD a) -> std::string {
    switch (a) {
      case D3DTA_DIFFUSE:
        return "vColor";
      case D3DTA_TEXTURE:
        return "t";
      default:
        return "cur";
    }
  };
  // A disabled operation yields keep, the value from the stage before. This matters for alpha:
  // DrawPrimitive ends the chain at a disabled colour operation, but a stage may have colour on
  // and alpha off.
  auto op = [&](DWORD o, DWORD a1, DWORD a2, const char* part, const char* keep) -> std::string {
    switch (o) {
      case D3DTOP_SELECTARG1:
        return arg(a1) + part;
      case D3DTOP_SELECTARG2:
        return arg(a2) + part;
      case D3DTOP_MODULATE:
        return arg(a1) + part + " * " + arg(a2) + part;
      default:
        return keep;
    }
  };
  for (int i = 0; i < count; ++i) {
    const Device::Stage& st = stages[i];
    std::string n = std::to_string(i);
    s += "  {\n    vec4 t = texture(s" + n + ", vTex" + n + ");\n";
    // Colour and alpha go into temporaries first, so that both read the cur of the previous stage;
    // assigning cur piece by piece would feed the new colour into the rest of the same stage.
    s += "    vec3 rgb = " + op(st.colorOp, st.colorArg1, st.colorArg2, ".rgb", "cur.rgb") + ";\n";
    s += "    float a = " + op(st.alphaOp, st.alphaArg1, st.alphaArg2, ".a", "cur.a") + ";\n";
    s += "    cur = vec4(rgb, a);\n  }\n";
  }
  s += "  oC0 = cur;\n}\n";
  return s;
}

}  // namespace

// Takes over the context, which the destructor deletes. No GL call is made here: GL objects are
// created by the first Claim, on whichever thread that happens. The implicit chain has to exist
// before ResetStates, which points the render target at its back buffer.
Device::Device(UINT adapter, HWND focus, SDL_Window* window, const D3DPRESENT_PARAMETERS& params,
               SDL_GLContext context)
    : FAdapter(adapter), FFocus(focus), FWindow(window), FContext(context) {
  FImplicit = std::make_unique<SwapChain>(this, params, window, true);
  FChains.push_back(FImplicit.get());
  ResetStates();
  RegisterDevice(this);
}

// Unregistering comes first, so that another thread's tCurrent no longer passes IsLiveDevice. The
// implicit chain goes while the context still exists.
Device::~Device() {
  UnregisterDevice(this);
  if (tCurrent == this) tCurrent = nullptr;
  FImplicit.reset();
  if (FContext) SDL_GL_DeleteContext(FContext);
  if (FExclusive && FRestoreBorder && FWindow) SDL_SetWindowBordered(FWindow, SDL_TRUE);
}

ULONG Device::Release() {
  // The count is kept in a local, because no member may be read once the object has deleted
  // itself.
  Guard g(LayerLock());
  ULONG left = --FRefs;
  if (left == 0) delete this;
  return left;
}

// Puts the states back to their defaults, for the constructor and for Reset. The viewport is taken
// from the implicit chain's parameters, so Reset must store the new ones before calling this.
// Bindings are plain pointers that hold no reference, hence nothing is released when they are set
// to null.
void Device::ResetStates() {
  FRenderTarget = &FImplicit->FBackBuffer;
  FViewport = {0, 0, FImplicit->FParams.BackBufferWidth, FImplicit->FParams.BackBufferHeight, 0.0f, 1.0f};
  FWorld = FView = FProjection = Identity();
  FRS_ZEnable = 0;
  FRS_FillMode = D3DFILL_SOLID;
  FRS_ShadeMode = D3DSHADE_GOURAUD;
  FRS_SrcBlend = D3DBLEND_ONE;
  FRS_DestBlend = D3DBLEND_ZERO;
  FRS_CullMode = D3DCULL_CCW;
  FRS_AlphaBlend = 0;
  // Lighting starts on, as in Direct3D. Since there are no lights here, geometry comes out black
  // until the application turns it off.
  FRS_Lighting = 1;
  FRS_BlendOp = D3DBLENDOP_ADD;
  // Only stage 0 starts enabled: texture times current for colour, texture alone for alpha. The
  // fields are in the order colour operation and its two arguments, then the same for alpha.
  for (int i = 0; i < kStages; ++i) {
    bool first = i == 0;
    FStages[i] = {first ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_DISABLE), D3DTA_TEXTURE, D3DTA_CURRENT,
                  first ? DWORD(D3DTOP_SELECTARG1) : DWORD(D3DTOP_DISABLE), D3DTA_TEXTURE, D3DTA_CURRENT};
    FSamplerStates[i] = Sampler();
    FTextures[i] = nullptr;
  }
  FFVF = 0;
  FStream = nullptr;
  FStreamOffset = FStreamStride = 0;
  FShader = nullptr;
  FConstants.fill(0);
}

// Makes the device's context current on the calling thread and on the given window; null keeps the
// window already bound, or the device's own at first. It fails while another thread owns the
// context. It also does the one-time GL setup and deletes the names queued by DeleteLater, so GL
// work must come after it. Call it with the layer lock held.
HRESULT Device::Claim(SDL_Window* window) {
  auto me = std::this_thread::get_id();
  if (FOwner != std::thread::id() && FOwner != me) return D3DERR_INVALIDCALL;
  SDL_Window* w = window ? window : (FBoundWindow ? FBoundWindow : FWindow);
  // Ownership alone is not enough to skip the switch: other code on the thread may have made a
  // different context current, or the caller may want another window.
  if (FOwner != me || SDL_GL_GetCurrentContext() != FContext || w != FBoundWindow) {
    // Another device's context on this thread is given up by the switch.
    if (tCurrent && tCurrent != this && IsLiveDevice(tCurrent)) tCurrent->FOwner = std::thread::id();
    // Drawn into a window's own back buffer and not yet presented: GL may drop
    // that buffer when the context moves to another window, so keep it aside.
    if (FBoundWindow && w != FBoundWindow && FGLReady) {
      for (SwapChain* chain : FChains)
        if (chain->FWindow == FBoundWindow && chain->FLatched && !chain->FStretched) {
          // Spill needs the context current on the old window. If this thread no longer has it
          // there, it is brought back first; if that fails, nothing is copied and the switch still
          // goes ahead.
          if (SDL_GL_GetCurrentContext() == FContext || SDL_GL_MakeCurrent(FBoundWindow, FContext) == 0) chain->Spill();
          break;
        }
    }
    // On failure the ownership is dropped, so that a later Claim from any thread can try afresh.
    if (SDL_GL_MakeCurrent(w, FContext) != 0) {
      FOwner = std::thread::id();
      tCurrent = nullptr;
      return E_FAIL;
    }
    FOwner = me;
    FBoundWindow = w;
    tCurrent = this;
  }
  // Runs once in the life of the context. Each sampler object stays bound to its texture unit from
  // here on, so DrawPrimitive only has to change the parameters.
  if (!FGLReady) {
    glGenVertexArrays(1, &FVao);
    glBindVertexArray(FVao);
    glGenSamplers(kStages, FSamplers.data());
    for (int i = 0; i < kStages; ++i) glBindSampler(static_cast<GLuint>(i), FSamplers[i]);
    glDisable(GL_DEPTH_TEST);
    // GL assumes rows padded to 4 bytes by default. With 1, rows are tightly packed: three 16-bit
    // pixels take 6 bytes, not 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    FVertexShader = Compile(GL_VERTEX_SHADER, kVertexShader);
    // Set before the shader is tested, so a failed compile is not repeated. Later calls then end
    // with E_FAIL at the final return.
    FGLReady = true;
    if (!FVertexShader) return E_FAIL;
  }
  // Names can be deleted only with the context current, which is certain at this point. The lists
  // are emptied afterwards, because GL may hand the same names out again and a second delete would
  // hit the new objects.
  if (!FDeadTextures.empty()) glDeleteTextures(static_cast<GLsizei>(FDeadTextures.size()), FDeadTextures.data());
  if (!FDeadFbos.empty()) glDeleteFramebuffers(static_cast<GLsizei>(FDeadFbos.size()), FDeadFbos.data());
  if (!FDeadBuffers.empty()) glDeleteBuffers(static_cast<GLsizei>(FDeadBuffers.size()), FDeadBuffers.data());
  FDeadTextures.clear();
  FDeadFbos.clear();
  FDeadBuffers.clear();
  return FVertexShader ? D3D_OK : E_FAIL;
}

// Gives up the context so that another thread can claim it. It does nothing if this thread is not
// the owner or is inside its own scene: a scene keeps its context from BeginScene to EndScene.
void Device::Unclaim() {
  auto me = std::this_thread::get_id();
  if (FOwner != me) return;
  if (FInScene && FSceneThread == me) return;
  if (SDL_GL_GetCurrentContext() == FContext) SDL_GL_MakeCurrent(FBoundWindow, nullptr);
  FOwner = std::thread::id();
  if (tCurrent == this) tCurrent = nullptr;
}

// Empties GL's error queue even when hr has already failed; otherwise a leftover error would be
// blamed on the next call. A failed hr wins over GL errors, and of several GL errors the first one
// read is reported.
HRESULT Device::GLResult(HRESULT hr) {
  GLenum first = GL_NO_ERROR;
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    if (first == GL_NO_ERROR) first = e;
  if (FAILED(hr)) return hr;
  return MapGLError(first);
}

// Queues GL names for the next Claim, so it can be called without a current context. Zero means no
// object and is skipped.
void Device::DeleteLater(GLuint texture, GLuint fbo, GLuint buffer) {
  if (texture) FDeadTextures.push_back(texture);
  if (fbo) FDeadFbos.push_back(fbo);
  if (buffer) FDeadBuffers.push_back(buffer);
}

// Resolves a surface to a framebuffer and makes it the one to draw into. A window's framebuffer
// can be reached only while the context is current on that window, so Claim comes before the bind.
// The colour mask set here stays in force for the clears and draws that follow.
HRESULT Device::BindTarget(Surface* surface, GLTarget& target) {
  HRESULT hr = surface->ResolveTarget(target);
  if (FAILED(hr)) return hr;
  if (target.window) {
    hr = Claim(target.window);
    if (FAILED(hr)) return hr;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  // A window's alpha is never written: it would show through a compositor.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, target.window ? GL_FALSE : GL_TRUE);
  return D3D_OK;
}

// GL measures the viewport from the lowest row. For a bottom-up target 600 high, a viewport at y 0
// with height 100 starts at row 500; for other targets y is used as it is.
void Device::ApplyViewport(const GLTarget& target) {
  int x = static_cast<int>(FViewport.X), w = static_cast<int>(FViewport.Width), h = static_cast<int>(FViewport.Height);
  int y = target.bottomUp ? target.height - static_cast<int>(FViewport.Y) - h : static_cast<int>(FViewport.Y);
  glViewport(x, y, w, h);
  glDepthRange(FViewport.MinZ, FViewport.MaxZ);
}

namespace {
// Joins the shared vertex shader with a fragment shader. On failure it logs and returns the
// Program without a GL name, which the callers test for. The context must be current.
Program Link(GLuint vertex, const std::string& fragmentSource) {
  Program p;
  GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (!fragment) return p;
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vertex);
  glAttachShader(prog, fragment);
  glLinkProgram(prog);
  // GL keeps an attached shader until its program is gone, so the fragment shader can be let go
  // right away, whether or not linking worked. The vertex shader is not deleted, as other programs
  // use it.
  glDeleteShader(fragment);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(prog, sizeof(log), nullptr, log);
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "d3d9 layer: program does not link: %s", log);
    glDeleteProgram(prog);
    return p;
  }
  p.program = prog;
  p.wvp = glGetUniformLocation(prog, "uWVP");
  p.pixel = glGetUniformLocation(prog, "uPixel");
  p.lighting = glGetUniformLocation(prog, "uLighting");
  p.constants = glGetUniformLocation(prog, "c");
  // glUniform1i acts on the program in use. Tying sampler s0 to unit 0, s1 to unit 1 and so on is
  // remembered by the program and need not be repeated for each draw. Samplers the shader does not
  // use have location -1 and are skipped.
  glUseProgram(prog);
  for (int i = 0; i < Device::kStages; ++i) {
    std::string name = "s" + std::to_string(i);
    GLint loc = glGetUniformLocation(prog, name.c_str());
    if (loc >= 0) glUniform1i(loc, i);
  }
  return p;
}
}  // namespace

// Finds or builds the program for the first stages of the cascade. The key lists their operations
// and arguments, so the default stage 0 gives "ff:421221". Each value is a single digit within the
// ranges SetTextureStageState admits, so two settings cannot yield the same key. Failed links are
// cached too and give null without compiling again at each draw.
Program* Device::FixedFunctionProgram(int stages) {
  std::string key = "ff";
  for (int i = 0; i < stages; ++i) {
    const Stage& s = FStages[i];
    key += ":" + std::to_string(s.colorOp) + std::to_string(s.colorArg1) + std::to_string(s.colorArg2) +
           std::to_string(s.alphaOp) + std::to_string(s.alphaArg1) + std::to_string(s.alphaArg2);
  }
  auto it = FPrograms.find(key);
  if (it == FPrograms.end()) it = FPrograms.emplace(key, Link(FVertexShader, FixedFunctionSource(FStages.data(), stages))).first;
  return it->second.program ? &it->second : nullptr;
}

// Shares the cache with the fixed-function programs, kept apart by the "ps" prefix. The key is the
// id of the entry, not the shader object, so objects made from the same entry use one program.
// Null means the program did not build.
Program* Device::ShaderProgram(PixelShader* shader) {
  std::string key = "ps" + std::to_string(shader->FEntry->id);
  auto it = FPrograms.find(key);
  if (it == FPrograms.end())
    it = FPrograms.emplace(key, Link(FVertexShader, PixelShaderPrelude() + shader->FEntry->glsl)).first;
  return it->second.program ? &it->second : nullptr;
}

// Loss is tested first: a device has to stop being lost before the application is told that it can
// be reset.
HRESULT Device::TestCooperativeLevel() {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (FNotReset) return D3DERR_DEVICENOTRESET;
  return D3D_OK;
}

// Windowed mode only, and only on the device's own window. The caller's structure is written back
// with the filled-in sizes once everything has been accepted; a refused call changes neither it
// nor the states.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  // FDefaultPoolObjects counts render-target textures and additional swap chains. As in Direct3D,
  // the application must release them before a reset.
  if (!params || FDefaultPoolObjects > 0 || FInScene) return D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS pp = *params;
  if (!pp.Windowed || !FImplicit->FParams.Windowed) return D3DERR_NOTAVAILABLE;
  HWND windowHandle = pp.hDeviceWindow ? pp.hDeviceWindow : FFocus;
  SDL_Window* window = WindowOf(windowHandle);
  if (window != FWindow) return D3DERR_INVALIDCALL;
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = FImplicit->FParams.BackBufferFormat;
  HRESULT hr = CheckParams(pp, window);
  if (FAILED(hr)) return hr;
  *params = pp;
  SwapChain& chain = *FImplicit;
  chain.FParams = pp;
  chain.FLatched = false;
  // Reset does not claim the context, so the old objects are queued and the next Claim deletes
  // them.
  DeleteLater(chain.FStretchTex, chain.FStretchFbo, 0);
  chain.FStretchTex = chain.FStretchFbo = 0;
  ResetStates();
  FNotReset = false;
  ++FResets;
  return D3D_OK;
}

// Index 0, the implicit chain, is the only one reachable here; additional chains are known only to
// their creator. The result carries a reference that the caller must release.
HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) {
  Guard g(LayerLock());
  if (!swapChain || index != 0) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  if (CheckLost()) return D3DERR_DEVICELOST;
  FImplicit->AddRef();
  *swapChain = FImplicit.get();
  return D3D_OK;
}

// The new chain takes a reference on the device and counts as a default-pool object, which blocks
// Reset while that count is above zero. Unlike Reset, this does not write the filled-in sizes back
// to the caller.
HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) {
  Guard g(LayerLock());
  if (!params || !swapChain) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  if (CheckLost()) return D3DERR_DEVICELOST;
  D3DPRESENT_PARAMETERS pp = *params;
  if (!pp.Windowed) return D3DERR_INVALIDCALL;
  SDL_Window* window = WindowOf(pp.hDeviceWindow ? pp.hDeviceWindow : FFocus);
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = FImplicit->FParams.BackBufferFormat;
  HRESULT hr = CheckParams(pp, window);
  if (FAILED(hr)) return hr;
  *swapChain = new SwapChain(this, pp, window, false);
  AddRef();
  ++FDefaultPoolObjects;
  if (window != FWindow) ++FOtherWindows;
  FChains.push_back(static_cast<SwapChain*>(*swapChain));
  return D3D_OK;
}

// Ties the scene to the calling thread; DrawPrimitive and EndScene refuse other threads. FInScene
// is set while the scope still holds the context, and from then on Unclaim on this thread leaves
// the context in place.
HRESULT Device::BeginScene() {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (FInScene) return D3DERR_INVALIDCALL;
  GLScope scope(this);
  if (!scope.Ok()) return scope.Result();
  FInScene = true;
  FSceneThread = std::this_thread::get_id();
  return D3D_OK;
}

HRESULT Device::EndScene() {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (!FInScene || FSceneThread != std::this_thread::get_id()) return D3DERR_INVALIDCALL;
  // Must be cleared before Unclaim, which would otherwise see an open scene and keep the context.
  FInScene = false;
  Unclaim();
  return D3D_OK;
}

// Without rectangles the whole viewport is cleared; given ones are clipped to it, and those
// falling outside are skipped. Depth and stencil values go unused, and a stencil flag is refused
// along with other unknown ones.
HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if ((count != 0 && !rects) || (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) != 0) return D3DERR_INVALIDCALL;
  // No surface of this layer has a depth buffer.
  if (flags & D3DCLEAR_ZBUFFER) return D3DERR_INVALIDCALL;
  if (!(flags & D3DCLEAR_TARGET)) return D3D_OK;
  GLScope scope(this);
  if (!scope.Ok()) return scope.Result();
  GLTarget t;
  HRESULT hr = BindTarget(FRenderTarget, t);
  if (FAILED(hr)) return GLResult(hr);
  RECT vp{static_cast<INT>(FViewport.X), static_cast<INT>(FViewport.Y),
          static_cast<INT>(FViewport.X + FViewport.Width), static_cast<INT>(FViewport.Y + FViewport.Height)};
  // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF336699 gives red
  // 0.2, green 0.4, blue 0.6 and alpha 1.
  glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
               (color >> 24) / 255.0f);
  // glClear ignores the viewport, so the scissor rectangle is what limits it.
  glEnable(GL_SCISSOR_TEST);
  DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; ++i) {
    RECT r = count ? rects[i] : vp;
    if (!Intersect(r, vp)) continue;
    // glScissor wants the lowest GL row, which is the bottom edge on a bottom-up target. With
    // height 600, a rectangle from 100 to 300 starts at row 300 and is 200 high.
    glScissor(r.left, GLRow(t, t.bottomUp ? r.bottom : r.top), r.right - r.left, r.bottom - r.top);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Left on, the last rectangle would also clip later draws and blits.
  glDisable(GL_SCISSOR_TEST);
  return GLResult(D3D_OK);
}

// Null is refused, so the device has a target at any time and other methods use FRenderTarget
// without a test. The surface is stored without taking a reference.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto* s = static_cast<Surface*>(surface);
  if (index != 0 || !s || s->FDevice != this || !s->IsRenderTarget()) return D3DERR_INVALIDCALL;
  FRenderTarget = s;
  // A new render target resets the viewport to the whole of it.
  int w, h;
  s->Size(w, h);
  FViewport = {0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  Guard g(LayerLock());
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (CheckLost()) return D3DERR_DEVICELOST;
  // The caller gets its own reference, although the device holds none for its current target.
  FRenderTarget->AddRef();
  *surface = FRenderTarget;
  return D3D_OK;
}

// The viewport must lie within the current target, so the target has to be set first. Refusing a
// zero width or height also protects DrawPrimitive, which divides by both.
HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (!viewport) return D3DERR_INVALIDCALL;
  int w, h;
  FRenderTarget->Size(w, h);
  const D3DVIEWPORT9& v = *viewport;
  // The sums are made in 64 bits, because X + Width could wrap round in 32 bits and pass. The
  // depth test is written as a negation so that NaN, which fails every comparison, is refused too.
  if (v.Width == 0 || v.Height == 0 || uint64_t(v.X) + v.Width > uint64_t(w) || uint64_t(v.Y) + v.Height > uint64_t(h) ||
      !(v.MinZ >= 0 && v.MinZ <= 1 && v.MaxZ >= 0 && v.MaxZ <= 1))
    return D3DERR_INVALIDCALL;
  FViewport = v;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  Guard g(LayerLock());
  if (!viewport) return D3DERR_INVALIDCALL;
  if (CheckLost()) return D3DERR_DEVICELOST;
  *viewport = FViewport;
  return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (!matrix) return D3DERR_INVALIDCALL;
  // The three matrices are kept apart and multiplied at each draw, so they may be set in any
  // order.
  switch (state) {
    case D3DTS_WORLD:
      FWorld = *matrix;
      return D3D_OK;
    case D3DTS_VIEW:
      FView = *matrix;
      return D3D_OK;
    case D3DTS_PROJECTION:
      FProjection = *matrix;
      return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

// Checks and stores only; DrawPrimitive turns the values into GL state. Values it could not carry
// out are refused here, and the default cases of the mapping functions rely on that.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto isBlend = [](DWORD v) {
    return v == D3DBLEND_ZERO || v == D3DBLEND_ONE || v == D3DBLEND_SRCALPHA || v == D3DBLEND_INVSRCALPHA;
  };
  switch (state) {
    case D3DRS_ZENABLE:
      // There is no depth buffer to test against.
      if (value > 1) return D3DERR_INVALIDCALL;
      FRS_ZEnable = value;
      return D3D_OK;
    case D3DRS_FILLMODE:
      if (value != D3DFILL_SOLID) return D3DERR_INVALIDCALL;
      FRS_FillMode = value;
      return D3D_OK;
    case D3DRS_SHADEMODE:
      if (value != D3DSHADE_GOURAUD) return D3DERR_INVALIDCALL;
      FRS_ShadeMode = value;
      return D3D_OK;
    case D3DRS_SRCBLEND:
      if (!isBlend(value)) return D3DERR_INVALIDCALL;
      FRS_SrcBlend = value;
      return D3D_OK;
    case D3DRS_DESTBLEND:
      if (!isBlend(value)) return D3DERR_INVALIDCALL;
      FRS_DestBlend = value;
      return D3D_OK;
    case D3DRS_CULLMODE:
      if (value != D3DCULL_NONE && value != D3DCULL_CW && value != D3DCULL_CCW) return D3DERR_INVALIDCALL;
      FRS_CullMode = value;
      return D3D_OK;
    case D3DRS_ALPHABLENDENABLE:
      // Any nonzero value counts as on and is stored as 1.
      FRS_AlphaBlend = value != 0;
      return D3D_OK;
    case D3DRS_LIGHTING:
      FRS_Lighting = value != 0;
      return D3D_OK;
    case D3DRS_BLENDOP:
      if (value != D3DBLENDOP_ADD && value != D3DBLENDOP_MAX) return D3DERR_INVALIDCALL;
      FRS_BlendOp = value;
      return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

// Null unbinds, which also ends the stage cascade at this stage when drawing. No reference is
// taken on the texture.
HRESULT Device::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto* t = static_cast<Texture*>(texture);
  if (stage >= kStages || (t && t->FDevice != this)) return D3DERR_INVALIDCALL;
  FTextures[stage] = t;
  return D3D_OK;
}

// Takes effect with the next draw, where the values select or build a program. Operations past
// MODULATE and arguments past TEXTURE have no counterpart in FixedFunctionSource and are refused.
HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (stage >= kStages) return D3DERR_INVALIDCALL;
  // The four operations have consecutive values from DISABLE to MODULATE, so a range test covers
  // them.
  bool isOp = value >= D3DTOP_DISABLE && value <= D3DTOP_MODULATE;
  bool isArg = value <= D3DTA_TEXTURE;
  Stage& s = FStages[stage];
  switch (type) {
    case D3DTSS_COLOROP:
      if (!isOp) return D3DERR_INVALIDCALL;
      s.colorOp = value;
      return D3D_OK;
    case D3DTSS_COLORARG1:
      if (!isArg) return D3DERR_INVALIDCALL;
      s.colorArg1 = value;
      return D3D_OK;
    case D3DTSS_COLORARG2:
      if (!isArg) return D3DERR_INVALIDCALL;
      s.colorArg2 = value;
      return D3D_OK;
    case D3DTSS_ALPHAOP:
      if (!isOp) return D3DERR_INVALIDCALL;
      s.alphaOp = value;
      return D3D_OK;
    case D3DTSS_ALPHAARG1:
      if (!isArg) return D3DERR_INVALIDCALL;
      s.alphaArg1 = value;
      return D3D_OK;
    case D3DTSS_ALPHAARG2:
      if (!isArg) return D3DERR_INVALIDCALL;
      s.alphaArg2 = value;
      return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (sampler >= kStages) return D3DERR_INVALIDCALL;
  Sampler& s = FSamplerStates[sampler];
  bool isAddress = value == D3DTADDRESS_WRAP || value == D3DTADDRESS_MIRROR || value == D3DTADDRESS_CLAMP;
  switch (type) {
    case D3DSAMP_ADDRESSU:
      if (!isAddress) return D3DERR_INVALIDCALL;
      s.addressU = value;
      return D3D_OK;
    case D3DSAMP_ADDRESSV:
      if (!isAddress) return D3DERR_INVALIDCALL;
      s.addressV = value;
      return D3D_OK;
    case D3DSAMP_MAGFILTER:
      if (value != D3DTEXF_POINT && value != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
      s.magFilter = value;
      return D3D_OK;
    case D3DSAMP_MINFILTER:
      if (value < D3DTEXF_POINT || value > D3DTEXF_ANISOTROPIC) return D3DERR_INVALIDCALL;
      s.minFilter = value;
      return D3D_OK;
    case D3DSAMP_MIPFILTER:
      // D3DTEXF_NONE is 0 and allowed: it turns mipmapping off.
      if (value > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
      s.mipFilter = value;
      return D3D_OK;
    case D3DSAMP_MIPMAPLODBIAS:
      // Direct3D passes the float's bits in a DWORD. Copying the bytes keeps the value, where a
      // cast would convert the integer.
      std::memcpy(&s.lodBias, &value, 4);
      return D3D_OK;
    case D3DSAMP_MAXANISOTROPY:
      // Larger values than the hardware supports are accepted; DrawPrimitive clamps them.
      if (value == 0) return D3DERR_INVALIDCALL;
      s.maxAnisotropy = value;
      return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

// The layout decoded here serves only as a check. DrawPrimitive decodes the FVF again, so there is
// no second state to keep in step.
HRESULT Device::SetFVF(DWORD fvf) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  FVFLayout layout;
  if (!DecodeFVF(fvf, layout)) return D3DERR_INVALIDCALL;
  FFVF = fvf;
  return D3D_OK;
}

// Offset and stride are stored unchecked, because whether they fit depends on the FVF, which may
// be set later. DrawPrimitive tests them together.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto* b = static_cast<VertexBuffer*>(buffer);
  if (stream != 0 || (b && b->FDevice != this)) return D3DERR_INVALIDCALL;
  FStream = b;
  FStreamOffset = offset;
  FStreamStride = stride;
  return D3D_OK;
}

// The arguments and states are checked first, without touching GL. Then the target is bound, the
// textures and samplers are set, a program is chosen and given its uniforms, blending and culling
// are set, and the vertex arrays are described just before the draw. GL state is set anew each
// time, because stored states may have changed since the last draw.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  FVFLayout layout;
  UINT vertices = VertexCount(type, primitiveCount);
  if (!FInScene || FSceneThread != std::this_thread::get_id() || !FStream || !DecodeFVF(FFVF, layout) ||
      FStreamStride < layout.size || vertices == 0)
    return D3DERR_INVALIDCALL;
  // The first byte after the last vertex used, counting only its own size and not a full stride.
  // Offset 0, start 4, 6 vertices and a stride and size of 24 give 9 * 24 + 24 = 240. GL does not
  // promise an error for reads past the buffer, so they are stopped here.
  uint64_t end = uint64_t(FStreamOffset) + (uint64_t(startVertex) + vertices - 1) * FStreamStride + layout.size;
  if (end > FStream->FData.size()) return D3DERR_INVALIDCALL;

  GLScope scope(this);
  if (!scope.Ok()) return scope.Result();
  GLTarget t;
  HRESULT hr = BindTarget(FRenderTarget, t);
  if (FAILED(hr)) return GLResult(hr);
  ApplyViewport(t);

  // The stage cascade ends at the first disabled stage and at the first stage
  // without a texture (a stage whose texture was unbound draws nothing).
  int stages = 0;
  // With a pixel shader the stage operations play no part, and only the textures decide how many
  // units are set up.
  if (FShader) {
    while (stages < kStages && FTextures[stages]) ++stages;
  } else {
    while (stages < kStages && FStages[stages].colorOp != D3DTOP_DISABLE && FTextures[stages]) ++stages;
  }
  // Done in a loop of its own, so that whatever Realize binds cannot replace a binding made by the
  // loop below.
  for (int i = 0; i < stages; ++i) {
    hr = FTextures[i]->Realize();
    if (FAILED(hr)) return GLResult(hr);
  }
  for (int i = 0; i < stages; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, FTextures[i]->FTex);
    const Sampler& s = FSamplerStates[i];
    GLuint so = FSamplers[i];
    glSamplerParameteri(so, GL_TEXTURE_WRAP_S, AddressMode(s.addressU));
    glSamplerParameteri(so, GL_TEXTURE_WRAP_T, AddressMode(s.addressV));
    glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER, s.magFilter == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
    bool linear = s.minFilter != D3DTEXF_POINT;
    // GL packs both filters into one value. Linear minification with point mipmapping becomes
    // GL_LINEAR_MIPMAP_NEAREST; with no mip filter the plain value stays and only the top level is
    // sampled.
    GLint min = linear ? GL_LINEAR : GL_NEAREST;
    if (s.mipFilter == D3DTEXF_POINT) min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (s.mipFilter == D3DTEXF_LINEAR) min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameterf(so, GL_TEXTURE_LOD_BIAS, s.lodBias);
    if (Limits().anisotropic) {
      bool aniso = s.minFilter == D3DTEXF_ANISOTROPIC && !Limits().softAnisotropy;
      // The 1 has to be written too: the sampler object keeps its last value, so anisotropy from
      // an earlier draw would linger.
      float a = aniso ? std::clamp(float(s.maxAnisotropy), 1.0f, Limits().maxAnisotropy) : 1.0f;
      glSamplerParameterf(so, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    }
  }
  // Back to unit 0, so that a texture bound elsewhere does not land on the last unit used here.
  glActiveTexture(GL_TEXTURE0);

  Program* p = FShader ? ShaderProgram(FShader) : FixedFunctionProgram(stages);
  if (!p) return GLResult(E_FAIL);
  glUseProgram(p->program);
  D3DMATRIX wvp = Multiply(Multiply(FWorld, FView), FProjection);
  // Direct3D's matrices are stored by rows for row vectors. Passed without transposing, GL reads
  // the rows as columns, which is the transpose that the shader's matrix-times-vector form needs.
  glUniformMatrix4fv(p->wvp, 1, GL_FALSE, &wvp.m[0][0]);
  glUniform4f(p->pixel, 1.0f / FViewport.Width, 1.0f / FViewport.Height, t.bottomUp ? 1.0f : -1.0f, 0.0f);
  glUniform2f(p->lighting, FRS_Lighting ? 1.0f : 0.0f, layout.diffuse >= 0 ? 1.0f : 0.0f);
  // The location is -1 when the shader uses no constants.
  if (FShader && p->constants >= 0) glUniform4fv(p->constants, kConstants, FConstants.data());

  if (FRS_AlphaBlend) {
    glEnable(GL_BLEND);
    // With GL_MAX the blend factors have no effect.
    glBlendEquation(FRS_BlendOp == D3DBLENDOP_MAX ? GL_MAX : GL_FUNC_ADD);
    glBlendFunc(BlendFactor(FRS_SrcBlend), BlendFactor(FRS_DestBlend));
  } else {
    glDisable(GL_BLEND);
  }
  if (FRS_CullMode == D3DCULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    // Direct3D's winding is that of the screen, y down; a window framebuffer
    // has y up, which turns every winding round.
    bool cullCCW = FRS_CullMode == D3DCULL_CCW;
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The back face is the one culled, so the front is set to the opposite of the winding to drop.
    // Culling CCW on a bottom-up target compares true with true and makes GL_CW the front; on
    // another target the front is GL_CCW.
    glFrontFace(cullCCW != t.bottomUp ? GL_CCW : GL_CW);
  }

  hr = FStream->Realize();
  if (FAILED(hr)) return GLResult(hr);
  // Must precede the attribute pointers, since each glVertexAttribPointer call records the buffer
  // bound at that moment.
  glBindBuffer(GL_ARRAY_BUFFER, FStream->FBuffer);
  // With a buffer bound, GL takes the pointer argument as a byte offset into it. The stream offset
  // goes in here, while startVertex is left to glDrawArrays.
  auto at = [&](int offset) { return reinterpret_cast<const void*>(uintptr_t(FStreamOffset) + uintptr_t(offset)); };
  GLsizei stride = static_cast<GLsizei>(FStreamStride);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(0));
  if (layout.diffuse >= 0) {
    glEnableVertexAttribArray(1);
    // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA puts the channels in order,
    // and normalising maps 0..255 to 0..1.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.diffuse));
  } else {
    // The vertex array object remembers arrays enabled by earlier draws, so unused ones must be
    // switched off. Vertices without a colour then count as white.
    glDisableVertexAttribArray(1);
    glVertexAttrib4f(1, 1, 1, 1, 1);
  }
  for (int i = 0; i < 8; ++i) {
    GLuint loc = static_cast<GLuint>(2 + i);
    if (i < layout.sets) {
      glEnableVertexAttribArray(loc);
      glVertexAttribPointer(loc, 2, GL_FLOAT, GL_FALSE, stride, at(layout.texture + 8 * i));
    } else {
      // Sets missing from the vertex read as 0, 0, so a stage that samples with them sees a single
      // point of its texture.
      glDisableVertexAttribArray(loc);
      glVertexAttrib4f(loc, 0, 0, 0, 1);
    }
  }
  glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
  return GLResult(D3D_OK);
}

// Two kinds are possible: a render target in the default pool with one level, or a managed texture
// without usage flags. The output is nulled early, so failures after that point leave null in it.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void** sharedHandle) {
  Guard g(LayerLock());
  if (!texture || sharedHandle) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (CheckLost()) return D3DERR_DEVICELOST;
  UINT max = static_cast<UINT>(Limits().maxTextureSize);
  if (width == 0 || height == 0 || width > max || height > max) return D3DERR_INVALIDCALL;
  bool target = usage == D3DUSAGE_RENDERTARGET;
  if (target) {
    if (pool != D3DPOOL_DEFAULT || !IsRenderTargetFormat(format) || levels > 1) return D3DERR_INVALIDCALL;
    levels = 1;
  } else if (usage != 0 || pool != D3DPOOL_MANAGED || !IsTextureFormat(format)) {
    return D3DERR_INVALIDCALL;
  }
  UINT full = 1;
  // Counts the levels down to 1x1, each side halving but stopping at 1: 256x64 gives 9, and 5x3
  // goes through 2x1 to 1x1 and gives 3.
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) ++full;
  // Zero asks for the full chain. More levels than that turns into 0 here, which the next line
  // refuses.
  if (levels == 0 || levels > full) levels = levels == 0 ? full : 0;
  if (levels == 0) return D3DERR_INVALIDCALL;
  try {
    auto* t = new Texture(this, width, height, levels, usage, format, pool);
    // The texture keeps the device alive. The reference is taken after the construction, so a
    // failed allocation leaves the count untouched.
    AddRef();
    if (target) ++FDefaultPoolObjects;
    *texture = t;
  } catch (const std::bad_alloc&) {
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  return D3D_OK;
}

// An FVF of 0 is allowed for a buffer without a fixed format, though DecodeFVF itself would refuse
// it. Buffers are managed and so do not count against Reset.
HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void** sharedHandle) {
  Guard g(LayerLock());
  if (!buffer || sharedHandle) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (CheckLost()) return D3DERR_DEVICELOST;
  FVFLayout layout;
  if (length == 0 || usage != 0 || pool != D3DPOOL_MANAGED || (fvf != 0 && !DecodeFVF(fvf, layout)))
    return D3DERR_INVALIDCALL;
  try {
    *buffer = new VertexBuffer(this, length, fvf);
    AddRef();
  } catch (const std::bad_alloc&) {
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  return D3D_OK;
}

// System-memory surfaces only, usable as the destination of GetRenderTargetData. They do not stand
// in the way of Reset.
HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void** sharedHandle) {
  Guard g(LayerLock());
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (CheckLost()) return D3DERR_DEVICELOST;
  UINT max = static_cast<UINT>(Limits().maxTextureSize);
  if (width == 0 || height == 0 || width > max || height > max || pool != D3DPOOL_SYSTEMMEM ||
      !IsSurfaceFormat(format))
    return D3DERR_INVALIDCALL;
  try {
    *surface = new Surface(this, width, height, format);
    AddRef();
  } catch (const std::bad_alloc&) {
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  return D3D_OK;
}

// Copies between two different render targets of this device, scaling where the rectangles differ
// in size. A null rectangle means the whole surface.
HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto* s = static_cast<Surface*>(source);
  auto* d = static_cast<Surface*>(dest);
  if (!s || !d || s == d || s->FDevice != this || d->FDevice != this || !s->IsRenderTarget() ||
      !d->IsRenderTarget() || filter > D3DTEXF_LINEAR)
    return D3DERR_INVALIDCALL;
  int sw, sh, dw, dh;
  s->Size(sw, sh);
  d->Size(dw, dh);
  RECT sr = sourceRect ? *sourceRect : RECT{0, 0, sw, sh};
  RECT dr = destRect ? *destRect : RECT{0, 0, dw, dh};
  if (!Inside(sr, sw, sh) || !Inside(dr, dw, dh)) return D3DERR_INVALIDCALL;
  GLScope scope(this);
  if (!scope.Ok()) return scope.Result();
  GLTarget st, dt;
  HRESULT hr = s->ResolveTarget(st);
  if (SUCCEEDED(hr)) hr = d->ResolveTarget(dt);
  if (FAILED(hr)) return GLResult(hr);
  // One blit reads and writes the framebuffers of at most one window.
  if (st.window && dt.window && st.window != dt.window) return GLResult(D3DERR_INVALIDCALL);
  // At most one window is involved at this point, and its framebuffer needs the context current on
  // it. Both framebuffers are bound only after that.
  if (SDL_Window* w = st.window ? st.window : dt.window) {
    hr = Claim(w);
    if (FAILED(hr)) return GLResult(hr);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, st.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dt.fbo);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, dt.window ? GL_FALSE : GL_TRUE);
  // The edges are passed in Direct3D's order, and GL accepts a start above the end. Copying rows 0
  // to 100 of a 600-high window to a texture reads 600 down to 500 and writes 0 up to 100, which
  // turns the image the right way round.
  glBlitFramebuffer(sr.left, GLRow(st, sr.top), sr.right, GLRow(st, sr.bottom), dr.left, GLRow(dt, dr.top), dr.right,
                    GLRow(dt, dr.bottom), GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  return GLResult(D3D_OK);
}

// Reads the target as 4-byte pixels into a temporary buffer, then converts row by row into the
// destination's format. Size and format must match exactly, as nothing is scaled, and the
// destination must not be locked.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto* s = static_cast<Surface*>(renderTarget);
  auto* d = static_cast<Surface*>(dest);
  if (!s || !d || s->FDevice != this || d->FDevice != this || !s->IsRenderTarget() ||
      d->FKind != Surface::SystemMemory || d->FLocked)
    return D3DERR_INVALIDCALL;
  int w, h;
  s->Size(w, h);
  if (static_cast<UINT>(w) != d->FWidth || static_cast<UINT>(h) != d->FHeight || s->Format() != d->FFormat)
    return D3DERR_INVALIDCALL;
  GLScope scope(this);
  if (!scope.Ok()) return scope.Result();
  GLTarget t;
  HRESULT hr = s->ResolveTarget(t);
  if (SUCCEEDED(hr) && t.window) hr = Claim(t.window);
  if (FAILED(hr)) return GLResult(hr);
  std::vector<uint8_t> rows;
  try {
    rows.resize(size_t(w) * size_t(h) * 4);
  } catch (const std::bad_alloc&) {
    return GLResult(E_OUTOFMEMORY);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  // Errors are collected before the destination is written, so a failed read leaves its pixels as
  // they were.
  hr = GLResult(D3D_OK);
  if (FAILED(hr)) return hr;
  size_t pitch = size_t(w) * BytesPerPixel(d->FFormat);
  for (int y = 0; y < h; ++y) {
    // A bottom-up target delivers its lowest row first: with h = 4, destination row 0 comes from
    // row 3.
    int from = t.bottomUp ? h - 1 - y : y;
    ConvertFromBGRA(rows.data() + size_t(from) * w * 4, d->FPixels.data() + size_t(y) * pitch, w, d->FFormat);
  }
  // Targets without alpha read back as opaque, whatever GL stored.
  if (d->FFormat == D3DFMT_A8R8G8B8 && !t.hasAlpha)
    for (size_t i = 3; i < d->FPixels.size(); i += 4) d->FPixels[i] = 0xFF;
  return D3D_OK;
}

// Shaders are looked up by their bytecode, not translated, and an unknown one is an invalid call.
// If the calling thread does not hold the context, the program is built by the first draw that
// uses it, and a failure shows up there.
HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  Guard g(LayerLock());
  if (!shader || !function) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto entry = FindPixelShader(function);
  if (!entry) return D3DERR_INVALIDCALL;
  auto* ps = new PixelShader(this, std::move(entry));
  AddRef();
  // On the drawing thread the program is built now, so that a broken one fails here.
  if (ClaimedHere() && SDL_GL_GetCurrentContext() == FContext && !ShaderProgram(ps)) {
    ps->Release();
    return E_FAIL;
  }
  *shader = ps;
  return D3D_OK;
}

// Null goes back to the fixed-function stages. Constants are untouched by a change of shader.
HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  auto* ps = static_cast<PixelShader*>(shader);
  if (ps && ps->FDevice != this) return D3DERR_INVALIDCALL;
  FShader = ps;
  return D3D_OK;
}

// A register is four floats, 16 bytes. Start 2 with count 3 writes 48 bytes from float 8 on. The
// end is summed in 64 bits so that a huge start cannot wrap round and pass. The values reach GL at
// the next draw with a pixel shader.
HRESULT Device::SetPixelShaderConstantF(UINT startRegister, const float* data, UINT count) {
  Guard g(LayerLock());
  if (CheckLost()) return D3DERR_DEVICELOST;
  if (!data || uint64_t(startRegister) + count > kConstants) return D3DERR_INVALIDCALL;
  std::memcpy(FConstants.data() + size_t(startRegister) * 4, data, size_t(count) * 16);
  return D3D_OK;
}

}  // namespace zel::platform::d3d9::impl
