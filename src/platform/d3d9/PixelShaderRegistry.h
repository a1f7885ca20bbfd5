#pragma once
// The layer compiles no Direct3D shader code. Each pixel shader the program
// stores as a ps_2_0 token stream is registered here with the GLSL fragment
// code that stands for it; CreatePixelShader finds the stream by its bytes
// and fails with D3DERR_INVALIDCALL for a stream nobody registered.
//
// The registered code is the body of a GLSL 3.30 core fragment shader that
// the layer opens with these declarations (register numbers as in ps_2_0):
//   in vec4 vColor;              the interpolated vertex colour (v0)
//   in vec2 vTex0 ... vTex7;     texture coordinate sets 0..7 (t0..t7)
//   uniform vec4 c[32];          float constants c0..c31
//   uniform sampler2D s0 ... s7; samplers s0..s7 (texture stages 0..7)
//   out vec4 oC0;                colour output 0
// and which must define main(). Textures read as Direct3D's do: L8 gives
// (L, L, L, 1), X8R8G8B8 gives alpha 1.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::platform::d3d9 {

struct RegisteredPixelShader {
  std::string tokens;  // the token stream, version token to end token
  std::string glsl;    // the body, after the layer's declarations
  uint32_t id;         // unique per registration
};

// Length in bytes of a ps_2_0/ps_3_0 token stream, end token included,
// reading at most maxBytes; 0 when the bytes are not such a stream.
size_t PixelShaderStreamLength(const void* tokens, size_t maxBytes);

// Registers (or replaces) the GLSL for a token stream. False when the bytes
// are not exactly one token stream.
bool RegisterPixelShader(const void* tokens, size_t byteCount, std::string glslBody);
void UnregisterPixelShader(const void* tokens, size_t byteCount);

// The entry for the stream at tokens (its length found by walking it), or nil.
std::shared_ptr<const RegisteredPixelShader> FindPixelShader(const void* tokens);

// The declarations the layer puts before a registered body.
const char* PixelShaderPrelude();

}  // namespace zel::platform::d3d9
