#pragma once
// Drop shadows of show objects: the parameters of one shadow picture and the
// "Shadow: " key that names it in the image cache, the generator that builds
// the caster (the object's own picture or a rectangle with an alpha gradient)
// within size limits and has it blurred and coloured, and the per-object
// holder that decides when a new picture is needed and draws it.
#include <cstdint>
#include <string>

#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "player/model/qzShadowProducer2.h"

namespace zel::player {
class TFileAccessor;
}
namespace zel::render {
class TDeviceDrawer;
}

namespace zel::player::model {

inline constexpr char16_t ShadowPrefix[] = u"Shadow: ";
// The source name of a rectangle caster.
inline constexpr char16_t NoShadowSource[] = u"N\\A";

struct TShadowParams {
  std::u16string SourceName;  // the caster picture's name, or "N\A"
  base::TRect CasterRect;     // within the source picture at MipLevel
  base::TPoint Margins;       // a ring around the caster, left/right and top/bottom
  uint8_t BorderAlpha = 255;  // the ring's alpha
  float ShadowSize = 0;       // blur size in caster pixels
  base::TColorTriple ShadowColor;
  float ShadowOpacity = 0;  // percent
  int32_t ShadowSpreadIndex = 0;
  uint8_t FillStartAlpha = 0, FillEndAlpha = 0;
  uint8_t FillKind = 8;
  int32_t MipLevel = 0;
  uint8_t Shadow3D = 0;
  uint8_t Animated = 0;
};

// Every field but SourceName.
bool SameShadowParams(const TShadowParams& a, const TShadowParams& b);

// "Shadow: " and 17 fields joined by ":", the source name last.
std::u16string MakeShadowKey(const TShadowParams& params);
// Fields that do not read: BorderAlpha 255, FillKind 8, others 0; the source
// name is the rest of the key, ":" and all.
TShadowParams ParseShadowKey(const std::u16string& key);

// Casters above 700000 pixels are halved, then again while a side exceeds
// 10000; each halving keeps a side at 1 at least. n counts the halvings.
inline constexpr int64_t MaxCasterPixels = 700000;
inline constexpr int64_t MaxCasterSide = 10000;
void HalveLimits(int64_t& width, int64_t& height, int32_t& halvings);

// The alpha gradient of a rectangle caster over the whole bitmap (black, the
// alpha by FillKind from FillStartAlpha to FillEndAlpha, in integers);
// LoadCallBack is polled after each row and may end the fill.
void FillShadowGradient(imaging::TSysBitmap* caster, const TShadowParams& params);

// Scales a rectangle caster (at (0, 0)) with its margins to about 40000 pixels.
void NormalizeBoxShadow(TShadowParams& params);

class TShadowGenerator : public base::TObj {
 public:
  TShadowGenerator();
  void Dispose() override;

  // The shadow picture of the parameters, named by their key; a 1 × 1
  // transparent one when the caster is empty or the blur would pass the
  // pixel cap.
  base::TOwned<imaging::TImage> Generate(const TShadowParams& params, TFileAccessor* accessor);

  TShadowProducer* Producer() const { return FProducer.get(); }
  // The slide host's poll of the load callback; handed to the producer.
  TShadowPollEvent OnPoll;

 private:
  void CopySource(const TShadowParams& params, TFileAccessor* accessor, imaging::TSysBitmap* caster, int32_t n,
                  double f);
  base::TOwned<TShadowProducer> FProducer;
};

// One object's shadow: its parameters and picture.
class TShadow : public base::TObj {
 public:
  explicit TShadow(TShadowGenerator* generator);
  void Dispose() override;

  void SetParams(const TShadowParams& params);
  // A box shadow normalises the given parameters first.
  bool SameParams(const TShadowParams& params) const;
  // Draws the picture under the object: offset by the angle (degrees) and the
  // distance, in the object's plane with "3DShadow", re-centred on the
  // object and scaled back from the halvings and the mip level.
  void Place(render::TDeviceDrawer* drawer, base::TVector3 origin, base::TPointF placement, base::TVector3 axis1,
             base::TVector3 axis2, float distance, double angle, float opacity);
  void PrepareImage(render::TDeviceDrawer* drawer);
  // Hands the picture to the collector, which frees its device textures.
  void CollectImage(render::TDeviceDrawer* collector);

  const TShadowParams& Params() const { return FParams; }
  TShadowGenerator* Generator() const { return FGenerator; }

  bool IsBox = false;
  base::TOwned<imaging::TImage> Image;
  float CasterSize = 0;  // the reference length of the distance, set before each draw

 private:
  TShadowParams FParams;  // the source name is not kept
  TShadowGenerator* FGenerator;
};

// An image-like object's shadow: its own picture casts it when that has alpha
// (and is not a sprite sheet), else its rectangle.
base::TOwned<TShadow> CreateImageShadow(TShadowGenerator* generator, imaging::TImage* image,
                                        const std::u16string& key, TFileAccessor* accessor, double casterScale,
                                        TShadowParams params);
// A rectangle's shadow (boxes, videos), made at about 200 × 200 and stretched.
base::TOwned<TShadow> CreateBoxShadow(TShadowGenerator* generator, TShadowParams params, TFileAccessor* accessor);

}  // namespace zel::player::model
