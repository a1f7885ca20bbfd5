#pragma once
// The unsharp-mask pixel shader: sampler s0 "samp" at texture coordinate set
// 0; c0 "invsize" (1/width, 1/height), c1 "Threshold" (x), c2 "amount" (x).
// Each colour channel whose distance from the 3 x 3 blur (1 2 1 / 2 4 2 /
// 1 2 1) reaches the threshold moves away from it by amount times that
// distance; alpha stays. The target's format clamps the result.
#include <string>

namespace zel::render {

// The stored shader (1024 bytes, length first).
const std::string& UnsharpShaderCode();

void UnsharpShadersInit();
void UnsharpShadersDone();

}  // namespace zel::render
