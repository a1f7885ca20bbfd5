#pragma once
// The two pixel shaders that turn Y, U and V plane textures into RGB
// (studio-range BT.601): samplers s0 "Y", s1 "U", s2 "V", all read at
// texture coordinate set 0; constants c0 "crv", c1 "cgv", c2 "cgu", c3
// "cbu", c4 "scy" (first components); the field shader also c5 "srcsizey"
// (x = plane height H, y = 1/H) and c6 "offsy" (x = field line offset,
// y = row offset). Alpha is the vertex colour's.
#include <string>

namespace zel::render {

// The stored shaders (628 and 988 bytes, length first).
const std::string& VideoShaderCode();
const std::string& VideoFieldShaderCode();

// Makes them and registers their GLSL with the layer.
void VideoShadersInit();
void VideoShadersDone();

}  // namespace zel::render
