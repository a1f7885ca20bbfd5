/*
 * Keeps two YUV-to-RGB shaders, one for whole frames and one that rebuilds a frame from a single
 * field. Both are made of the same conversion function and a main of their own. The getters return
 * empty strings before Init and after Done.
 */
#include "render/VideoShaders.h"

#include "render/PixelShaderCode.h"

namespace zel::render {
namespace {

std::string gVideo, gVideoField;

// y = (Y - 1/16) scy; u = U - 1/2; v = V - 1/2; saturated.
const char* kConvert = R"(
vec3 ToRGB(float Y, float U, float V) {
  float y = (Y - 0.0625) * c[4].x;
  float u = U - 0.5;
  float v = V - 0.5;
  return clamp(vec3(y + c[0].x * v, y - c[1].x * v - c[2].x * u, y + c[3].x * u), 0.0, 1.0);
}
)";

const char* kVideoMain = R"(
void main() {
  oC0 = vec4(ToRGB(texture(s0, vTex0).r, texture(s1, vTex0).r, texture(s2, vTex0).r), vColor.a);
}
)";

// One field kept, the lines between interpolated from its two neighbours.
const char* kFieldMain = R"(
void main() {
  float row = vTex0.y * c[5].x + c[6].y;
  float k = floor(row / 2.0);
  float a = texture(s0, vec2(vTex0.x, (2.0 * k + c[6].x + 0.5) * c[5].y)).r;
  float b = texture(s0, vec2(vTex0.x, (2.0 * k + c[6].x + 2.5) * c[5].y)).r;
  float f = (row - (2.0 * k + 0.5)) / 2.0;
  oC0 = vec4(ToRGB(a + f * (b - a), texture(s1, vTex0).r, texture(s2, vTex0).r), vColor.a);
}
)";

}  // namespace

const std::string& VideoShaderCode() { return gVideo; }
const std::string& VideoFieldShaderCode() { return gVideoField; }

void VideoShadersInit() {
  gVideo = BuildStoredShader("zel video shader, ps_2_0: s0 Y, s1 U, s2 V; c0 crv, c1 cgv, c2 cgu, c3 cbu, c4 scy", 628);
  gVideoField = BuildStoredShader(
      "zel video field shader, ps_2_0: s0 Y, s1 U, s2 V; c0 crv, c1 cgv, c2 cgu, c3 cbu, c4 scy, "
      "c5 srcsizey (H, 1/H), c6 offsy (field line, row offset)",
      988);
  // The conversion goes first because GLSL needs a function declared before its use.
  RegisterStoredShader(gVideo, std::string(kConvert) + kVideoMain);
  RegisterStoredShader(gVideoField, std::string(kConvert) + kFieldMain);
}

void VideoShadersDone() {
  // Unregistering looks the shaders up by their bytes, so it comes before the clearing.
  UnregisterStoredShader(gVideo);
  UnregisterStoredShader(gVideoField);
  gVideo.clear();
  gVideoField.clear();
}

}  // namespace zel::render
