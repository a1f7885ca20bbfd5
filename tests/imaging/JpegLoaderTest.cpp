/*
 * Decodes JPEG files made in memory through the loader and compares every row with a second decode
 * done directly through libjpeg. Load puts the bytes in a stream and returns a store, GetMipLevel
 * decodes a level, and ExpectSame checks it against RefDecode. The comparison is byte for byte, so
 * both sides must use the same transform, channel order and scaling. Other tests damage headers,
 * cut off data, or stop a decode through the progress function while a fake clock makes time run.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

#include "imaging/SysBitmapUtils.h"
#include "imaging/winJpegLoader.h"
#include "platform/kernel/Clock.h"
#include "support/BitmapTestUtils.h"
#include "support/ImageWriter.h"
#include "support/StreamUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using base::TRef;
using test::Bytes;

// The same decode done directly through libjpeg: fast integer DCT, blue,
// green, red output (grey tripled).
struct RefJpeg {
  int Width = 0, Height = 0;
  Bytes Bgr;
};
struct RefError {
  // Must stay the first member: libjpeg only knows the address of Mgr, and RefExit casts that
  // address back to the whole struct.
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};
// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in
// RefDecodeInto.
void RefExit(j_common_ptr c) { std::longjmp(reinterpret_cast<RefError*>(c->err)->Jump, 1); }

// Returns false when libjpeg reports an error. The caller owns both buffers because the error path
// is a longjmp, which runs no destructors; a vector local to this function could be left unfreed.
bool RefDecodeInto(const Bytes& file, int scale, RefJpeg* out, Bytes* rows) {
  jpeg_decompress_struct info;
  RefError err;
  info.err = jpeg_std_error(&err.Mgr);
  // Set after jpeg_std_error, which fills in the whole table and would overwrite it.
  err.Mgr.error_exit = RefExit;
  // Armed before the first call that can fail, so an error always has a valid place to jump to.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  // The level becomes a fraction of 1 over a power of two: level 3 gives 1/8, and a width of 1001
  // comes out as 126, rounded up.
  info.scale_denom = 1u << scale;
  info.dct_method = JDCT_IFAST;
  // The colour space is known only once the header has been read, and the output settings have to
  // be made before the decompression starts.
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  out->Width = static_cast<int>(info.output_width);
  out->Height = static_cast<int>(info.output_height);
  const size_t stride = size_t(out->Width) * info.output_components;
  rows->resize(stride * out->Height);
  // jpeg_read_scanlines advances output_scanline itself, so it serves as both loop counter and row
  // index.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rows->data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out->Bgr.resize(size_t(out->Width) * out->Height * 3);
  for (size_t i = 0; i < size_t(out->Width) * out->Height; ++i)
    for (int k = 0; k < 3; ++k) out->Bgr[3 * i + k] = grey ? (*rows)[i] : (*rows)[3 * i + k];
  return true;
}

RefJpeg RefDecode(const Bytes& file, int scale) {
  RefJpeg r;
  Bytes rows;
  EXPECT_TRUE(RefDecodeInto(file, scale, &r, &rows));
  return r;
}

// The sizes are checked first because the row comparison uses the reference's width and height;
// with unequal sizes it could read past a bitmap.
void ExpectSame(TSysBitmap* level, const RefJpeg& ref) {
  ASSERT_EQ(level->Width, ref.Width);
  ASSERT_EQ(level->Height, ref.Height);
  ASSERT_EQ(level->PixelFormat, PixelFormatR8G8B8);
  for (int y = 0; y < ref.Height; ++y)
    ASSERT_EQ(std::memcmp(level->Row(y), ref.Bgr.data() + size_t(y) * ref.Width * 3, size_t(ref.Width) * 3), 0)
        << "row " << y;
}

// Puts prefix bytes before the file and, on request, 100 filler bytes after it. The stream is
// freed when this function returns, while levels are decoded later, so the store cannot depend on
// it. A refusal must leave the position where the picture began.
TRef<TBitmapStore> Load(const Bytes& file, int prefix = 0, bool trailing = false) {
  Bytes data = file;
  if (trailing) data.insert(data.end(), 100, 0x55);
  TOwned<base::TMemoryStream> s(test::StreamOf(data, prefix));
  TRef<TBitmapStore> store = LoadJpegImage(s.get(), u"photo.jpg", false, nullptr, nullptr);
  if (!store) {
    EXPECT_EQ(s->GetPosition(), prefix);
  }
  return store;
}

TEST(JpegLoader, LevelsComeStraightFromTheDecoderScaling) {
  const Bytes file = test::EncodeJpeg(test::MakeTestPicture(1001, 667, 3));
  TRef<TBitmapStore> store = Load(file);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Params().Width, 1001);
  EXPECT_EQ(store->Params().Height, 667);
  EXPECT_EQ(store->Params().PixelFormat, PixelFormatB8G8R8);
  const int sizes[4][2] = {{1001, 667}, {501, 334}, {251, 167}, {126, 84}};
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    TBitmap* b = store->GetMipLevel(level);
    EXPECT_EQ(b->ClassType(), app::TDibBitmap::StaticClass());
    EXPECT_EQ(b->Width, sizes[level][0]);
    EXPECT_EQ(b->Height, sizes[level][1]);
    ExpectSame(static_cast<TSysBitmap*>(b), RefDecode(file, level));
  }
  // Level 4 is level 3 halved.
  auto* l3 = static_cast<TSysBitmap*>(store->GetMipLevel(3));
  // Past 1/8 the store halves its own level 3 instead of asking the decoder: 126 by 84 becomes 63
  // by 42. The same halving is done by hand below for comparison.
  auto* l4 = static_cast<TSysBitmap*>(store->GetMipLevel(4, PixelFormatR8G8B8));
  EXPECT_EQ(l4->Width, 63);
  EXPECT_EQ(l4->Height, 42);
  auto half = CreateSysBitmap(63, 42, PixelFormatR8G8B8);
  HalfSizeBitmap24Plain(l3, half.get());
  for (int y = 0; y < 42; ++y) ASSERT_EQ(std::memcmp(l4->Row(y), half->Row(y), 63 * 3), 0);
}

TEST(JpegLoader, ProgressiveGreyAndEmbeddedFiles) {
  const Bytes progressive = test::EncodeJpeg(test::MakeTestPicture(320, 200, 3), {80, true});
  TRef<TBitmapStore> p = Load(progressive);
  ASSERT_TRUE(p);
  EXPECT_TRUE(static_cast<TJpegBitmapStore*>(p.get())->Image()->IsProgressive());
  for (int level : {0, 2}) ExpectSame(static_cast<TSysBitmap*>(p->GetMipLevel(level)), RefDecode(progressive, level));

  const Bytes grey = test::EncodeJpeg(test::MakeTestPicture(99, 57, 1));
  TRef<TBitmapStore> g = Load(grey);
  ASSERT_TRUE(g);
  auto* level0 = static_cast<TSysBitmap*>(g->GetMipLevel(0));
  ExpectSame(level0, RefDecode(grey, 0));
  // Bytes 30 to 32 are the three channels of pixel 10, which must be equal in a grey picture.
  EXPECT_EQ(level0->Row(10)[30], level0->Row(10)[31]);
  EXPECT_EQ(level0->Row(10)[30], level0->Row(10)[32]);
  ExpectSame(static_cast<TSysBitmap*>(g->GetMipLevel(1)), RefDecode(grey, 1));

  // From the middle of a container to its end.
  TRef<TBitmapStore> inside = Load(progressive, 1234, true);
  ASSERT_TRUE(inside);
  ExpectSame(static_cast<TSysBitmap*>(inside->GetMipLevel(1)), RefDecode(progressive, 1));
}

// Removes every segment with the marker (for example the quantisation tables).
Bytes WithoutSegments(const Bytes& file, uint8_t marker) {
  Bytes out(file.begin(), file.begin() + 2);
  size_t i = 2;
  // Walks from segment to segment and stops at the start of scan, because the compressed data
  // behind it is not divided into segments with lengths.
  while (i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xDA) {
    // The length is stored high byte first and counts its own two bytes but not the marker, hence
    // the extra 2 in each step. Bytes 00 43 give 67, so the next segment begins 69 bytes further
    // on.
    const size_t len = size_t(file[i + 2]) << 8 | file[i + 3];
    if (file[i + 1] != marker) out.insert(out.end(), file.begin() + i, file.begin() + i + 2 + len);
    i += 2 + len;
  }
  out.insert(out.end(), file.begin() + i, file.end());
  return out;
}

// The file with the frame header (FF marker) claiming another size.
Bytes Resized(Bytes file, uint8_t marker, uint16_t width, uint16_t height) {
  // The file is taken by value, so the caller's copy is unchanged. After the marker come two
  // length bytes and one precision byte, which puts the height at offset 5 and the width at 7,
  // high byte first: 15000 is written as 3A 98.
  for (size_t i = 2; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == marker) {
      file[i + 5] = uint8_t(height >> 8), file[i + 6] = uint8_t(height);
      file[i + 7] = uint8_t(width >> 8), file[i + 8] = uint8_t(width);
      break;
    }
  return file;
}

TEST(JpegLoader, CorruptFilesAreRefusedOrRaiseOnTheLevel) {
  const Bytes good = test::EncodeJpeg(test::MakeTestPicture(40, 30, 3));
  Bytes noSize = good;
  // The frame header's height and width (after FF C0, length, precision).
  for (size_t i = 2; i + 9 < noSize.size(); ++i)
    if (noSize[i] == 0xFF && noSize[i + 1] == 0xC0) {
      noSize[i + 5] = noSize[i + 6] = 0;
      break;
    }
  Bytes huge = good;
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;  // 65535 × 65535
      break;
    }
  // Inside the pixel cap, but far too few bytes for the blocks of a scan:
  // nothing is decoded or allocated for them.
  const Bytes claiming = Resized(good, 0xC0, 15000, 15000);
  // A progressive file has its frame header under FF C2, not FF C0, so it needs its own marker
  // here.
  const Bytes claimingProgressive =
      Resized(test::EncodeJpeg(test::MakeTestPicture(40, 30, 3), {90, true}), 0xC2, 15000, 15000);
  const Bytes refused[] = {{}, {0xFF}, {0xFF, 0xD8}, Bytes(good.begin(), good.begin() + 20), {'B', 'M', 0, 0},
                           noSize, huge, claiming, claimingProgressive};
  // The prefix of 7 shows that a refusal returns to the start of the picture and not to the start
  // of the stream.
  for (const Bytes& file : refused) EXPECT_FALSE(Load(file, 7));

  // Accepted by the header, failing in the decoder: the error reaches the
  // caller of GetMipLevel, and nothing is cached.
  TRef<TBitmapStore> store = Load(WithoutSegments(good, 0xDB));
  ASSERT_TRUE(store);
  // The second attempt must fail just like the first, which shows that the failed decode left
  // nothing behind to be handed out.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      store->GetMipLevel(0);
      FAIL() << "no error";
    } catch (const EJPEG& e) {
      EXPECT_EQ(std::string(e.what()), base::FormatBuf("JPEG error #%d", e.Code));
      EXPECT_NE(e.Code, 0);
    }
    EXPECT_EQ(store->CachedCount(0), 0);
  }
  // Truncated scan data decodes with what is there (the decoder only warns).
  const Bytes big = test::EncodeJpeg(test::MakeTestPicture(200, 150, 3));
  TRef<TBitmapStore> cut = Load(Bytes(big.begin(), big.begin() + big.size() * 2 / 3));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->GetMipLevel(0)->Width, 200);
}

// A clock that moves 200 ms each time it is read, so the decoder's progress
// (at most every 500 ms) is reported while it runs.
class RunningClock : public platform::IClock {
 public:
  // Installs itself and remembers the clock it replaced; the destructor puts that one back, so
  // such clocks have to be destroyed in reverse order.
  RunningClock() { FPrevious = platform::SetClock(this); }
  ~RunningClock() override { platform::SetClock(FPrevious); }
  // Returns the time after the addition: 200, 400, 600. Three further reads are therefore enough
  // to pass the 500 ms between reports.
  uint32_t TimeMs() override { return Now += 200; }
  void Sleep(uint32_t ms) override { Now += ms; }
  void LocalTime(platform::TSystemTime&) override {}
  std::atomic<uint32_t> Now{0};

 private:
  platform::IClock* FPrevious;
};

TEST(JpegLoader, AStoppedDecodeIsReturnedButDecodedAgainLater) {
  const Bytes file = test::EncodeJpeg(test::MakeTestPicture(64, 400, 3));
  TRef<TBitmapStore> store = Load(file);
  ASSERT_TRUE(store);
  struct Answer {
    bool Go = false;
    int Calls = 0;
  } answer;
  store->SetProgress({[](void* d, float) {
                        auto* a = static_cast<Answer*>(d);
                        ++a->Calls;
                        return a->Go;
                      },
                      &answer});
  // Created only now, so that the fast time covers both decodes below and ends with the test.
  RunningClock clock;
  TBitmap* partial = store->GetMipLevel(0);
  ASSERT_NE(partial, nullptr);
  EXPECT_GT(answer.Calls, 0);
  EXPECT_EQ(partial->Width, 64);
  EXPECT_EQ(store->CachedCount(0), 0);
  const RefJpeg ref = RefDecode(file, 0);
  auto* rows = static_cast<TSysBitmap*>(partial);
  // Row 399 is the last of 400. The stop came before it, so it must differ from the reference.
  EXPECT_NE(std::memcmp(rows->Row(399), ref.Bgr.data() + 399 * 64 * 3, 64 * 3), 0) << "the last rows never came";
  answer.Go = true;
  TBitmap* whole = store->GetMipLevel(0);
  EXPECT_NE(whole, partial);
  EXPECT_EQ(store->CachedCount(0), 1);
  ExpectSame(static_cast<TSysBitmap*>(whole), ref);
}

TEST(JpegLoader, AStopAnsweredToTheStartAloneCutsNothing) {
  const Bytes file = test::EncodeJpeg(test::MakeTestPicture(64, 40, 3));
  TRef<TBitmapStore> store = Load(file);
  ASSERT_TRUE(store);
  // No, at the start of the decode only; then go on.
  struct Answer {
    int Calls = 0;
  } answer;
  // The old value is compared, so the first call sees 0 and answers no, and every later one
  // answers yes. Since the last word was to go on, the decode must end complete and be cached.
  store->SetProgress({[](void* d, float) { return static_cast<Answer*>(d)->Calls++ > 0; }, &answer});
  TBitmap* level = store->GetMipLevel(0);
  EXPECT_GT(answer.Calls, 1);
  EXPECT_EQ(store->CachedCount(0), 1) << "the complete decode is kept";
  ExpectSame(static_cast<TSysBitmap*>(level), RefDecode(file, 0));
  EXPECT_EQ(store->GetMipLevel(0), level);
}

TEST(JpegLoader, RegisteredForItsExtensions) {
  const Bytes file = test::EncodeJpeg(test::MakeTestPicture(8, 8, 3));
  for (const char16_t* name : {u"a.jpg", u"a.JPEG", u"a.jpe", u"a.jfif", u""}) {
    // A new stream for each name, because the call takes ownership of the one it gets. The empty
    // name must also find the loader, through the data alone.
    base::TMemoryStream* s = test::StreamOf(file);
    TRef<TBitmapStore> store = LoadBitmapStore(s, name, true, nullptr, nullptr);
    EXPECT_TRUE(store);
    EXPECT_NE(dynamic_cast<TJpegBitmapStore*>(store.get()), nullptr);
  }
  TOwned<base::TMemoryStream> s(test::StreamOf(file));
  EXPECT_FALSE(LoadBitmapStore(s.get(), u"a.bmp", false, nullptr, nullptr));
}

}  // namespace
}  // namespace zel::imaging
