/*
 * Keeps a process-wide map from the exact bytes of a shader token stream to the GLSL body that
 * replaces it. Registering and looking up both measure the stream by walking its tokens, so the
 * two arrive at the same key. One mutex guards the map and the id counter, and lookups hand out
 * shared entries that outlive removal.
 */
#include "platform/d3d9/PixelShaderRegistry.h"

#include <cstring>
#include <map>
#include <mutex>

namespace zel::platform::d3d9 {
namespace {

std::mutex gLock;
std::map<std::string, std::shared_ptr<const RegisteredPixelShader>> gShaders;
uint32_t gNextId = 1;

// A stream longer than this is not one of ours: ps_2_0 programs are small.
constexpr size_t kMaxStream = 64 * 1024;

// Copies the bytes out because the stream may not be 4-byte aligned.
uint32_t TokenAt(const uint8_t* p, size_t index) {
  uint32_t t;
  std::memcpy(&t, p + index * 4, 4);
  return t;
}

}  // namespace

size_t PixelShaderStreamLength(const void* tokens, size_t maxBytes) {
  if (!tokens) return 0;
  const auto* p = static_cast<const uint8_t*>(tokens);
  size_t count = maxBytes / 4;
  if (count < 2) return 0;
  uint32_t version = TokenAt(p, 0);
  // Pixel shader 2.0 or 3.0: from 2.0 on every instruction token carries its length.
  if ((version & 0xFFFF0000u) != 0xFFFF0000u || ((version >> 8) & 0xFF) < 2 || ((version >> 8) & 0xFF) > 3)
    return 0;
  size_t i = 1;
  while (i < count) {
    uint32_t t = TokenAt(p, i);
    if (t == 0x0000FFFFu) return (i + 1) * 4;
    // A comment token holds its length in bits 16 to 30, an instruction in bits 24 to 27. So
    // 0x0003FFFE skips 3 tokens and 0x02000001 skips 2; a wrong skip would read operands as
    // instructions.
    size_t skip = (t & 0xFFFF) == 0xFFFE ? (t >> 16) & 0x7FFF : (t >> 24) & 0x0F;
    i += 1 + skip;
  }
  // The walk passed the limit without meeting an end token.
  return 0;
}

bool RegisterPixelShader(const void* tokens, size_t byteCount, std::string glslBody) {
  if (PixelShaderStreamLength(tokens, byteCount) != byteCount) return false;
  std::string key(static_cast<const char*>(tokens), byteCount);
  std::lock_guard<std::mutex> g(gLock);
  auto entry = std::make_shared<RegisteredPixelShader>();
  entry->tokens = key;
  entry->glsl = std::move(glslBody);
  entry->id = gNextId++;
  // Replacing an entry leaves earlier holders with the old one, under its old id.
  gShaders[key] = std::move(entry);
  return true;
}

void UnregisterPixelShader(const void* tokens, size_t byteCount) {
  std::lock_guard<std::mutex> g(gLock);
  gShaders.erase(std::string(static_cast<const char*>(tokens), byteCount));
}

std::shared_ptr<const RegisteredPixelShader> FindPixelShader(const void* tokens) {
  size_t length = PixelShaderStreamLength(tokens, kMaxStream);
  if (length == 0) return nullptr;
  std::lock_guard<std::mutex> g(gLock);
  auto it = gShaders.find(std::string(static_cast<const char*>(tokens), length));
  return it == gShaders.end() ? nullptr : it->second;
}

const char* PixelShaderPrelude() {
  return "#version 330 core\n"
         "in vec4 vColor;\n"
         "in vec2 vTex0; in vec2 vTex1; in vec2 vTex2; in vec2 vTex3;\n"
         "in vec2 vTex4; in vec2 vTex5; in vec2 vTex6; in vec2 vTex7;\n"
         "uniform vec4 c[32];\n"
         "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2; uniform sampler2D s3;\n"
         "uniform sampler2D s4; uniform sampler2D s5; uniform sampler2D s6; uniform sampler2D s7;\n"
         "out vec4 oC0;\n";
}

}  // namespace zel::platform::d3d9
