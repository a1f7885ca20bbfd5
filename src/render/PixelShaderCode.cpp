/*
 * Packs a shader's descriptive text into a token stream and uses the bytes of that stream as the
 * key under which its GLSL is registered. Registering and unregistering both skip the 4-byte
 * length, so a stored string must stay unchanged between the two calls.
 */
#include "render/PixelShaderCode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/qzExceptions.h"
#include "platform/d3d9/PixelShaderRegistry.h"

namespace zel::render {
namespace {

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string BuildStoredShader(const std::string& comment, size_t storedLength) {
  // Length, version, comment token, the comment's words, end.
  base::Assert(storedLength >= 16 && storedLength % 4 == 0, "BuildStoredShader: length");
  // Length, version, comment token and end token take 16 bytes: a stored length of 1024 leaves 252
  // words of comment.
  const size_t words = (storedLength - 16) / 4;
  std::string s(storedLength, '\0');
  Put32(s, 0, static_cast<uint32_t>(storedLength - 4));
  Put32(s, 4, 0xFFFF0200u);  // ps_2_0
  Put32(s, 8, 0x0000FFFEu | static_cast<uint32_t>(words << 16));
  std::memcpy(&s[12], comment.data(), std::min(comment.size(), words * 4));
  Put32(s, storedLength - 4, 0x0000FFFFu);
  return s;
}

bool RegisterStoredShader(const std::string& code, const std::string& glsl) {
  if (code.size() < 8) return false;
  return platform::d3d9::RegisterPixelShader(code.data() + 4, code.size() - 4, glsl);
}

void UnregisterStoredShader(const std::string& code) {
  if (code.size() >= 8) platform::d3d9::UnregisterPixelShader(code.data() + 4, code.size() - 4);
}

}  // namespace zel::render
