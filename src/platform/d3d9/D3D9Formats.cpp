// Pixel formats of the layer and their conversions.
#include "platform/d3d9/D3D9Impl.h"

namespace zel::platform::d3d9::impl {

// A nonzero size does not mean a format can be used: A1R5G5B5 and A8 have sizes here, yet all
// three predicates below reject them.
int BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 2;
    case D3DFMT_L8:
    case D3DFMT_A8:
      return 1;
    default:
      return 0;
  }
}

bool IsSurfaceFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
         format == D3DFMT_X1R5G5B5;
}

// Differs from IsSurfaceFormat in one entry: L8 is accepted here and X1R5G5B5 is not.
bool IsTextureFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
         format == D3DFMT_L8;
}

bool IsRenderTargetFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

namespace {
// Rounds an 8-bit channel to n bits, as a render target of that depth stores it.
inline uint16_t To(uint8_t v, int bits) {
  int max = (1 << bits) - 1;
  // Adding 127 before the division rounds to nearest instead of down: 128 at 5 bits gives (3968 +
  // 127) / 255 = 16, where truncation would give 15.
  return static_cast<uint16_t>((v * max + 127) / 255);
}
}  // namespace

void ConvertFromBGRA(const uint8_t* bgra, uint8_t* out, int width, D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
      for (int x = 0; x < width * 4; ++x) out[x] = bgra[x];
      break;
    case D3DFMT_X8R8G8B8:
      for (int x = 0; x < width; ++x) {
        out[x * 4 + 0] = bgra[x * 4 + 0];
        out[x * 4 + 1] = bgra[x * 4 + 1];
        out[x * 4 + 2] = bgra[x * 4 + 2];
        // The source alpha is dropped, so the unused byte reads as opaque.
        out[x * 4 + 3] = 0xFF;
      }
      break;
    case D3DFMT_R5G6B5:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = bgra + x * 4;
        // Red is byte 2 of BGRA and takes the top bits; pure red gives 31 << 11 = 0xF800.
        uint16_t v = static_cast<uint16_t>((To(p[2], 5) << 11) | (To(p[1], 6) << 5) | To(p[0], 5));
        // Writing the low byte first fixes the memory order whatever the host's endianness.
        out[x * 2] = static_cast<uint8_t>(v);
        out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    case D3DFMT_X1R5G5B5:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = bgra + x * 4;
        // 0x8000 sets the unused top bit, so black is stored as 0x8000.
        uint16_t v = static_cast<uint16_t>(0x8000 | (To(p[2], 5) << 10) | (To(p[1], 5) << 5) | To(p[0], 5));
        out[x * 2] = static_cast<uint8_t>(v);
        out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    // Any other format leaves out untouched, and the caller gets no sign of it.
    default:
      break;
  }
}

D3DFORMAT FormatFromSDL(uint32_t sdlFormat) {
  // Only the depth counts, not the channel order; 24, 32 and unknown (0) all become X8R8G8B8.
  switch (SDL_BITSPERPIXEL(sdlFormat)) {
    case 15:
      return D3DFMT_X1R5G5B5;
    case 16:
      return D3DFMT_R5G6B5;
    default:
      return D3DFMT_X8R8G8B8;
  }
}

HRESULT MapGLError(GLenum error) {
  switch (error) {
    case GL_NO_ERROR:
      return D3D_OK;
    case GL_OUT_OF_MEMORY:
      return D3DERR_OUTOFVIDEOMEMORY;
    case GL_INVALID_ENUM:
    case GL_INVALID_VALUE:
    case GL_INVALID_OPERATION:
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return D3DERR_INVALIDCALL;
    default:
      return E_FAIL;
  }
}

}  // namespace zel::platform::d3d9::impl
