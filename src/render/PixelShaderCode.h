#pragma once
// The form in which the drawer keeps its pixel shaders: 4 bytes of length
// (little-endian), then a ps_2_0 token stream of that length. Ours carry a
// version token, one comment that names the shader, its samplers and
// constants, and the end token; the layer runs the GLSL registered for them.
#include <cstddef>
#include <string>

namespace zel::render {

// A stored shader of storedLength bytes whose comment holds the text (cut
// or padded with zeros to fit).
std::string BuildStoredShader(const std::string& comment, size_t storedLength);

// Registers (or drops) the GLSL body for the token stream of a stored shader.
bool RegisterStoredShader(const std::string& code, const std::string& glsl);
void UnregisterStoredShader(const std::string& code);

}  // namespace zel::render
