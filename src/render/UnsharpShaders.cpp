/*
 * Keeps the unsharp mask's GLSL and the stored shader that selects it. UnsharpShaderCode returns
 * an empty string before Init and after Done.
 */
#include "render/UnsharpShaders.h"

#include "render/PixelShaderCode.h"

namespace zel::render {
namespace {

std::string gUnsharp;

// The blur weights add up to 16: a lone channel value of 1.0 among zeros differs from its blur by
// 0.75, so amount 0.5 adds 0.375.
const char* kUnsharp = R"(
void main() {
  vec2 d = c[0].xy;
  vec4 centre = texture(s0, vTex0);
  vec3 edges = texture(s0, vTex0 + vec2(d.x, 0.0)).rgb + texture(s0, vTex0 - vec2(d.x, 0.0)).rgb +
               texture(s0, vTex0 + vec2(0.0, d.y)).rgb + texture(s0, vTex0 - vec2(0.0, d.y)).rgb;
  vec3 corners = texture(s0, vTex0 + d).rgb + texture(s0, vTex0 - d).rgb +
                 texture(s0, vTex0 + vec2(d.x, -d.y)).rgb + texture(s0, vTex0 + vec2(-d.x, d.y)).rgb;
  vec3 diff = centre.rgb - (4.0 * centre.rgb + 2.0 * edges + corners) / 16.0;
  oC0 = vec4(centre.rgb + c[2].x * diff * step(0.0, abs(diff) - c[1].x), centre.a);
}
)";

}  // namespace

const std::string& UnsharpShaderCode() { return gUnsharp; }

void UnsharpShadersInit() {
  gUnsharp = BuildStoredShader("zel unsharp shader, ps_2_0: s0 samp; c0 invsize, c1 Threshold, c2 amount", 1024);
  RegisterStoredShader(gUnsharp, kUnsharp);
}

void UnsharpShadersDone() {
  // The string's bytes are the registry key, so they are cleared last.
  UnregisterStoredShader(gUnsharp);
  gUnsharp.clear();
}

}  // namespace zel::render
