/*
 * Shows a large bitmap as a set of overlapping tiles taken from pools of fixed texture sizes.
 * LoadBitmap wraps the bitmap in a view; the next Prepare or Upload cuts the view into tiles,
 * which copy their pixels from it when filled; DrawRect clips the wanted rectangle to each tile
 * and draws the pieces. Released tiles wait in their pool's free list for another picture, while
 * the texture manager owns them until its Dispose. The manager's lock guards users, tile list and
 * free lists; each picture's own lock guards its view and tiles.
 */
#include "render/Dev3DExt2.h"

#include <algorithm>
#include <cstring>

#include "base/SysLock.h"
#include "base/qzExceptions.h"
#include "imaging/qzLoadCallBack.h"
#include "render/TileBitmap.h"

namespace zel::render {

// While set, PreLoad sleeps 1 ms after a tile it has loaded. No other data depends on the flag, so
// a relaxed read is enough.
std::atomic<bool> TilePreLoadSleep{true};

namespace {

// Width, then height. On a full tie in ChooseTextureTile the earlier entry wins, so the order
// counts.
constexpr int32_t kPoolSizes[6][2] = {{256, 256}, {128, 256}, {64, 256}, {256, 128}, {256, 64}, {64, 64}};

bool KeepLoading() { return imaging::CallLoadCallBack(nullptr); }

}  // namespace

// ---- tiles

TTextureTile::TTextureTile(TTileManager* manager, T3DScreen* screen) : TCustomTexture(screen), Manager(manager) {
  base::Assert(manager != nullptr, "TTextureTile: no tile manager");
  Kind = app::tk32Alpha;
  SetSize(manager->TileWidth, manager->TileHeight);
}

// When the load callback asks to stop, the early returns leave NeedsUpload as it was, so a
// half-filled tile is not marked as done.
void TTextureTile::FillLevel0(imaging::TSysBitmap* level0) {
  if (!KeepLoading()) return;
  if (Owner && Owner->View) {
    imaging::TBitmap* view = Owner->View.get();
    level0->CopyRect(base::Rect(0, 0, UsedWidth, UsedHeight), view, base::Point(OffsetX, OffsetY));
    if (!KeepLoading()) return;
    // The part of the tile inside the view; the rest repeats its edges.
    const int32_t x0 = std::max(0, -OffsetX), y0 = std::max(0, -OffsetY);
    // With OffsetX -1, column 0 lies left of the view and x0 is 1. For a view 100 wide, 102 used
    // columns and a level 128 wide, x1 is min(102, 101, 128) = 101, so columns 101 to 127 repeat
    // column 100.
    const int32_t x1 = std::min({UsedWidth, view->Width - OffsetX, level0->Width});
    const int32_t y1 = std::min({UsedHeight, view->Height - OffsetY, level0->Height});
    if (x0 < x1 && y0 < y1) {
      const int32_t w = level0->Width, h = level0->Height;
      for (int32_t y = y0; y < y1; ++y) {
        if (!imaging::CallLoadCallBack(nullptr)) return;
        uint32_t* row = level0->Row32(y);
        std::fill(row, row + x0, row[x0]);
        std::fill(row + x1, row + w, row[x1 - 1]);
      }
      // Whole rows are copied once their sides are filled, which gives the corners their colour
      // too.
      const size_t bytes = size_t(w) * 4;
      for (int32_t y = 0; y < y0; ++y) std::memcpy(level0->Row(y), level0->Row(y0), bytes);
      for (int32_t y = y1; y < h; ++y) std::memcpy(level0->Row(y), level0->Row(y1 - 1), bytes);
    }
  }
  NeedsUpload = false;
  PreLoaded = false;
}

void TTextureTile::PreLoad() {
  // Made (and filled) on demand.
  app::T3DTexture* texture = GetTexture();
  if (!texture) return;
  // A tile reused from the pool may still have a texture with its former picture; ReturnToPool
  // marks it through NeedsUpload.
  if (NeedsUpload) Upload();
  if (!PreLoaded) {
    TCustomTexture::PreLoad();
    if (TilePreLoadSleep.load(std::memory_order_relaxed)) base::SysSleep(1);
    PreLoaded = true;
    imaging::CallLoadCallBack(nullptr);
  }
}

void TTextureTile::Draw2D(TPointF origin, TPointF pivot, TPointF xAxis, TPointF yAxis, const TRect& rect) {
  DrawQuad({origin.x, origin.y, 0}, pivot, {xAxis.x, xAxis.y, 0}, {yAxis.x, yAxis.y, 0}, rect);
}

// Draws one rectangle of the tile as two triangles through the screen's shared vertex buffer. The
// rectangle and the pivot are in tile pixels, and the axes are the step in space for one pixel.
void TTextureTile::DrawQuad(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect) {
  if (Opacity == 0 || !Owner || !Screen) return;
  TMultiTexture6* owner = Owner;
  TVertexBuffer* vb = Screen->VertexBuffer();
  TCustomTexture* textures[2] = {this, owner->Mask};
  const bool masked = owner->Mask != nullptr;
  vb->Lock({textures, size_t(masked ? 2 : 1)});
  vb->MeshMode = owner->Tinted || masked;
  PointFilter = owner->PointFilter;
  // The pivot is the tile point that lands on the origin. With pivot x 10, origin x 100 and an
  // xAxis of (2, 0, 0), u 15 lands at 100 + 5 * 2 = 110.
  auto place = [&](double u, double v) {
    double du = u - pivot.x, dv = v - pivot.y;
    return TVector3{float(origin.x + du * xAxis.x + dv * yAxis.x), float(origin.y + du * xAxis.y + dv * yAxis.y),
                    float(origin.z + du * xAxis.z + dv * yAxis.z)};
  };
  try {
    // Under a mask the vertices stay white even if the picture is tinted; only the opacity is
    // still applied.
    const base::TColorTriple& t = owner->Tinted && !masked ? owner->TintColor : base::TColorTriple{255, 255, 255};
    const uint32_t color = uint32_t(Opacity) << 24 | uint32_t(t.Red) << 16 | uint32_t(t.Green) << 8 | t.Blue;
    TVector3 lb = place(rect.Left, rect.Bottom), lt = place(rect.Left, rect.Top);
    TVector3 rb = place(rect.Right, rect.Bottom), rt = place(rect.Right, rect.Top);
    auto coords = [&](TVector3 p, double u, double v) {
      TStageCoords c{};
      c.Stage[0] = {float(u), float(v)};
      // Mask coordinates come from the placed vertex and not from the tile, so the mask stays
      // where it is while the picture moves or turns beneath it.
      if (masked) c.Stage[1] = {float(p.x - owner->MaskOrigin.X), float(p.y - owner->MaskOrigin.Y)};
      return c;
    };
    TStageCoords clb = coords(lb, rect.Left, rect.Bottom), clt = coords(lt, rect.Left, rect.Top);
    TStageCoords crb = coords(rb, rect.Right, rect.Bottom), crt = coords(rt, rect.Right, rect.Top);
    const int32_t stages = masked ? 2 : 1;
    vb->AddTriangle({lb, lt, rb}, {clb, clt, crb}, {color, color, color}, stages);
    vb->AddTriangle({rb, lt, rt}, {crb, clt, crt}, {color, color, color}, stages);
    vb->Unlock();
  } catch (...) {
    // The buffer is shared, so it must not stay locked or in mesh mode for its next user when a
    // triangle fails.
    vb->Unlock();
    vb->MeshMode = false;
    throw;
  }
  vb->MeshMode = false;
  // A drawn tile counts as loaded, which spares it the extra step and the sleep in PreLoad.
  PreLoaded = true;
}

void TTextureTile::DrawAntialiased(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect,
                                   const bool (&edges)[4]) {
  if (Opacity == 0 || !Owner || !Screen) return;
  base::Assert(Owner->Mask == nullptr, "TTextureTile.DrawAntialiased: masked tile");
  TFringeRecord record;
  Screen->DrawPolygon3D(origin, pivot, xAxis, yAxis, rect, edges, record);
  // Fringe points may fall outside the tile. Clamping brings -0.5 to 0 and keeps the samples off
  // the unused part of a larger pool tile.
  for (TPointF& s : record.Source) {
    s.x = std::clamp(s.x, 0.0f, float(UsedWidth));
    s.y = std::clamp(s.y, 0.0f, float(UsedHeight));
  }
  PointFilter = Owner->PointFilter;
  // A tinted tile keeps its tint on the antialiased path too.
  const base::TColorTriple t = Owner->Tinted ? Owner->TintColor : base::TColorTriple{255, 255, 255};
  const uint32_t color = uint32_t(Opacity) << 24 | uint32_t(t.Red) << 16 | uint32_t(t.Green) << 8 | t.Blue;
  TCustomTexture* one[1] = {this};
  Screen->DrawTriangles(one, 1, record, color, color, color, color, nullptr);
  PreLoaded = true;
}

void TTextureTile::ReturnToPool() {
  // Another thread may take it from the pool at once.
  std::lock_guard<std::recursive_mutex> g(Manager->Textures->Lock);
  Owner = nullptr;
  NeedsUpload = true;
  PreLoaded = false;
  Manager->FreeList.push_back(this);
}

// ---- pools

TTileManager::TTileManager(TTextureManager6* textures, int32_t width, int32_t height)
    : Textures(textures), TileWidth(width), TileHeight(height) {
  base::Assert(textures != nullptr, "TTileManager: no texture manager");
}

void TTileManager::Dispose() {
  // The tiles belong to the texture manager's list.
  FreeList.clear();
  base::TObj::Dispose();
}

TTextureManager6::TTextureManager6(T3DScreen* screen) : Screen(screen) {
  base::Assert(screen != nullptr, "TTextureManager6: no screen");
  for (const auto& s : kPoolSizes) Pools.push_back(base::MakeOwned<TTileManager>(this, s[0], s[1]));
}

// The lists are swapped out under the lock but worked through without it. ReleaseTiles takes a
// picture's lock and then the manager's; calling ForgetManager with the manager's lock held would
// reverse that order and could deadlock. Pictures must forget the manager before the pools and
// tiles go, or they would return tiles to freed pools.
void TTextureManager6::Dispose() {
  std::vector<TMultiTexture6*> users;
  std::vector<TTextureTile*> tiles;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    users.swap(Users);
    tiles.swap(AllTiles);
  }
  for (TMultiTexture6* m : users) m->ForgetManager();
  Pools.clear();
  for (TTextureTile* t : tiles) base::TObj::Free(t);
  base::TObj::Dispose();
}

// Reuses the tile returned last, else makes a new one outside the lock and enters it in AllTiles,
// which frees it in the end.
TTextureTile* TakeTileFromPool(TTileManager* pool, int32_t width, int32_t height) {
  TTextureManager6* textures = pool->Textures;
  TTextureTile* tile = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(textures->Lock);
    if (!pool->FreeList.empty()) {
      tile = pool->FreeList.back();
      pool->FreeList.pop_back();
    }
  }
  if (!tile) {
    tile = new TTextureTile(pool, textures->Screen);
    std::lock_guard<std::recursive_mutex> g(textures->Lock);
    textures->AllTiles.push_back(tile);
  }
  // The used size never exceeds the tile: 102 x 300 asked of a 128 x 256 pool gives 102 x 256, and
  // the caller covers the rest.
  tile->UsedWidth = std::min(width, pool->TileWidth);
  tile->UsedHeight = std::min(height, pool->TileHeight);
  return tile;
}

// Picks the pool that covers the most of the request, then the one that wastes the least. Four
// pools cover 102 x 52, or 5304 pixels, in full; 256 x 64 wins with 11080 wasted. A width or
// height of zero gives null.
TTextureTile* ChooseTextureTile(TTextureManager6* manager, int32_t width, int32_t height) {
  TTileManager* chosen = nullptr;
  int64_t best = 0, bestWaste = 0;
  for (auto& pool : manager->Pools) {
    int64_t used = int64_t(std::min(width, pool->TileWidth)) * std::min(height, pool->TileHeight);
    int64_t waste = int64_t(pool->TileWidth) * pool->TileHeight - used;
    if (used <= 0) continue;
    if (used > best || (used == best && waste < bestWaste)) {
      best = used;
      bestWaste = waste;
      chosen = pool.get();
    }
  }
  return chosen ? TakeTileFromPool(chosen, width, height) : nullptr;
}

// ---- multi-texture

TMultiTexture6::TMultiTexture6(TTextureManager6* manager) : Manager(manager) {
  base::Assert(manager != nullptr, "TMultiTexture6: no texture manager");
  std::lock_guard<std::recursive_mutex> g(manager->Lock);
  // Registered so that the manager's Dispose can reach this picture through ForgetManager; Dispose
  // takes it off the list again.
  manager->Users.push_back(this);
}

void TMultiTexture6::Dispose() {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    ReleaseTiles();
    View.reset();
  }
  if (Manager) {
    std::lock_guard<std::recursive_mutex> g(Manager->Lock);
    auto& users = Manager->Users;
    users.erase(std::remove(users.begin(), users.end(), this), users.end());
  }
  Manager = nullptr;
  base::TObj::Dispose();
}

void TMultiTexture6::ForgetManager() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Dropped without ReturnToPool, because the manager is about to free the tiles and their pools
  // itself.
  Tiles.clear();
  Manager = nullptr;
}

void TMultiTexture6::LoadBitmap(imaging::TSysBitmap* bitmap, bool owns, const TRect& rect, int32_t columns,
                                int32_t rows) {
  base::Assert(bitmap != nullptr, "TMultiTexture6.LoadBitmap: no bitmap");
  base::Assert(!base::IsRectEmpty(rect), "TMultiTexture6.LoadBitmap: empty rectangle");
  base::Assert(rect.Left >= 0 && rect.Top >= 0 && rect.Right <= bitmap->Width && rect.Bottom <= bitmap->Height,
               "TMultiTexture6.LoadBitmap: rectangle outside the bitmap");
  std::lock_guard<std::recursive_mutex> g(FLock);
  View.reset();
  // No new tiles are made here. The empty list makes the next Prepare or Upload build them from
  // the new view.
  ReleaseTiles();
  OwnsBitmap = owns;
  SourceRect = rect;
  if (columns <= 1 && rows <= 1)
    View = base::MakeOwned<imaging::TCropBitmap>(rect, bitmap, owns);
  else
    View = base::MakeOwned<TTileBitmap>(bitmap, columns, rows, owns);
}

// LoadBitmap, BuildTiles and Dispose call this with FLock already held, so the lock has to be
// recursive.
void TMultiTexture6::ReleaseTiles() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (Manager)
    for (TTextureTile* t : Tiles) t->ReturnToPool();
  Tiles.clear();
}

void TMultiTexture6::BuildTiles() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  ReleaseTiles();
  if (View && Manager) CoverArea(0, 0, View->Width, View->Height);
}

// Puts a tile at the top left, covers the strip to its right by recursion at the same height, then
// goes on below. A tile shows two pixels less than it uses each way. An area of 300 x 100 asks for
// 302 x 102 and gets 256 x 102 from a 256 x 128 tile; the remaining 46 columns from x 254 go to a
// 64 x 256 tile.
void TMultiTexture6::CoverArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  while (height > 0) {
    // One pixel of overlap on each side.
    TTextureTile* tile = ChooseTextureTile(Manager, width + 2, height + 2);
    base::Assert(tile != nullptr, "TMultiTexture6.CoverArea: no tile");
    tile->Owner = this;
    tile->OffsetX = x - 1;
    tile->OffsetY = y - 1;
    const int32_t tw = tile->UsedWidth, th = tile->UsedHeight;
    Tiles.push_back(tile);
    if (tw - 2 < width) CoverArea(x + tw - 2, y, width - tw + 2, th - 2);
    y += th - 2;
    height -= th - 2;
  }
}

void TMultiTexture6::Prepare() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (Tiles.empty()) BuildTiles();
  try {
    for (TTextureTile* t : Tiles) {
      // Mipmaps and bias are set before GetTexture, which may make the texture on the spot.
      t->SetMipmaps(Mipmapped);
      t->MipLodBias = MipLodBias;
      if (t->GetTexture() && t->NeedsUpload) t->Upload();
    }
  } catch (const base::Exception&) {
    // The tiles left are prepared on the next pass.
  }
}

// Does the work of Prepare ahead of drawing, by way of PreLoad. FLock is held throughout, sleeps
// included, so a draw on another thread waits until the run ends.
void TMultiTexture6::Upload() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (Tiles.empty()) BuildTiles();
  try {
    for (TTextureTile* t : Tiles) {
      t->SetMipmaps(Mipmapped);
      t->PreLoad();
    }
  } catch (const base::Exception&) {
    // The tiles left are uploaded on the next pass.
  }
}

void TMultiTexture6::Draw(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis) {
  DrawRect(origin, pivot, xAxis, yAxis, SourceRect);
}

void TMultiTexture6::DrawRect(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect) {
  if (Opacity == 0) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  Prepare();
  for (TTextureTile* t : Tiles) {
    t->Opacity = Opacity;
    // From here on the rectangle is in tile pixels: with OffsetX 253, a span of 0 to 300 becomes
    // -253 to 47.
    TRect moved = rect;
    base::OffsetRect(moved, -t->OffsetX, -t->OffsetY);
    // The overlap border is left for filtering and not drawn, so neighbours meet without covering
    // a pixel twice. In the 300 wide example the first tile shows columns 0 to 253 and the second
    // 254 to 299.
    TRect inner = base::Rect(1, 1, t->UsedWidth - 1, t->UsedHeight - 1), clipped;
    if (!base::IntersectRect(clipped, moved, inner)) continue;
    // Each flag marks an edge of the image that lies inside this tile.
    const bool edges[4] = {moved.Left > 0, moved.Top > 0, t->UsedWidth - 1 >= moved.Right,
                           t->UsedHeight - 1 >= moved.Bottom};
    // The pivot moves by the same offset as the rectangle, so their distance is unchanged and one
    // origin serves all tiles.
    TPointF p{pivot.x - float(t->OffsetX), pivot.y - float(t->OffsetY)};
    if (EdgeAntialiasing && !PointFilter)
      t->DrawAntialiased(origin, p, xAxis, yAxis, clipped, edges);
    else
      t->DrawQuad(origin, p, xAxis, yAxis, clipped);
  }
}

void TMultiTexture6::SetMask(TCustomTexture* mask, base::TPoint origin, const TRect& rect) {
  // Keeps a draw on another thread from pairing the new mask with the old origin. A null mask
  // turns masking off.
  std::lock_guard<std::recursive_mutex> g(FLock);
  Mask = mask;
  MaskOrigin = origin;
  MaskRect = rect;
}

}  // namespace zel::render
