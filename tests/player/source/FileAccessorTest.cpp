#include "player/source/kxZelFileAccessor2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/kxUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/qzLoadCallBack.h"
#include "support/TempFolder.h"

namespace zel::player {
namespace {

using base::MakeOwned;
using base::MakeRef;
using base::TOwned;
using base::TRef;
using imaging::TImage;

// A 24-bit BMP of the size, every pixel of one grey.
std::string BmpFile(int width, int height, uint8_t grey) {
  const int row = (width * 3 + 3) & ~3;
  const uint32_t dataSize = static_cast<uint32_t>(row * height);
  std::string s;
  auto u16 = [&](uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  s += "BM";
  u32(54 + dataSize), u32(0), u32(54);
  u32(40), u32(static_cast<uint32_t>(width)), u32(static_cast<uint32_t>(height)), u16(1), u16(24), u32(0),
      u32(dataSize), u32(2835), u32(2835), u32(0), u32(0);
  s += std::string(dataSize, static_cast<char>(grey));
  return s;
}

// Plain files, counting how often each source opens one.
class TCountingSource : public TRealFileSource {
 public:
  std::atomic<int> Opens{0};
  base::TStream* OpenFile(const std::u16string& name) override {
    ++Opens;
    return TRealFileSource::OpenFile(name);
  }
};

class FileAccessor : public ::testing::Test {
 protected:
  void SetUp() override {
    Temp.Write("show/a.bmp", BmpFile(4, 3, 0x80));
    Temp.Write("show/broken.bmp", "BM this is no picture at all, only text");
    Baseline = ImageCacheHandleCount();
  }
  void TearDown() override { EXPECT_EQ(ImageCacheHandleCount(), Baseline); }

  std::u16string Path(const std::string& relative) const { return Temp.Wide(relative); }

  test::TempFolder Temp;
  int32_t Baseline = 0;
};

TEST_F(FileAccessor, OneStorePerNameAndSourceWhileInUse) {
  auto source = MakeRef<TCountingSource>();
  auto other = MakeRef<TCountingSource>();
  auto accessor = MakeOwned<TFileAccessor>(source.get());
  auto second = MakeOwned<TFileAccessor>(other.get());
  EXPECT_NE(source->SerialNumber(), other->SerialNumber());

  TOwned<TImage> a = accessor->LoadImage(Path("show/a.bmp"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Params().Width, 4);
  EXPECT_EQ(a->Params().Height, 3);
  EXPECT_TRUE(MissingImageLines(a.get()).empty());
  // The same file in another letter case, from the same source: the same store.
  TOwned<TImage> b = accessor->LoadImage(Path("SHOW/A.BMP"));
  ASSERT_TRUE(b);
  EXPECT_EQ(a->Store(), b->Store());
  EXPECT_EQ(source->Opens, 1);
  EXPECT_EQ(ImageCacheHandleCount(), Baseline + 1);
  // Another source: a store of its own.
  TOwned<TImage> c = second->LoadImage(Path("show/a.bmp"));
  EXPECT_NE(c->Store(), a->Store());
  EXPECT_EQ(ImageCacheHandleCount(), Baseline + 2);
  // A clone holds the handle too.
  TOwned<TImage> d = b->Clone();
  EXPECT_EQ(d->Store(), a->Store());

  a.reset();
  b.reset();
  EXPECT_EQ(ImageCacheHandleCount(), Baseline + 2);  // the clone still uses it
  TRef<imaging::TBitmapStore> held = TRef<imaging::TBitmapStore>::Share(d->Store());
  d.reset();
  EXPECT_EQ(ImageCacheHandleCount(), Baseline + 1);
  // The cache let go of the store: only our reference is left.
  EXPECT_EQ(held->RefCount(), 1);
  // Asked again, the file is loaded again into a new store.
  TOwned<TImage> e = accessor->LoadImage(Path("show/a.bmp"));
  EXPECT_NE(e->Store(), held.get());
  EXPECT_EQ(source->Opens, 2);
}

TEST_F(FileAccessor, PlaceholdersNameTheFile) {
  auto accessor = CreateDefaultFileAccessor();
  TOwned<TImage> missing = accessor->LoadImage(Path("show/gone.bmp"));
  ASSERT_TRUE(missing);
  const std::u16string folder = Temp.Wide("show");
  EXPECT_EQ(MissingImageLines(missing.get()),
            (std::vector<std::u16string>{u"Image not found:", u"gone.bmp", u"Path:", folder}));
  TOwned<TImage> broken = accessor->LoadImage(Path("show/broken.bmp"));
  ASSERT_TRUE(broken);
  EXPECT_EQ(MissingImageLines(broken.get()),
            (std::vector<std::u16string>{u"Image load error:", u"broken.bmp", u"Path:", folder}));
  EXPECT_GT(broken->Params().Width, 0);
  // Videos have their own texts.
  TOwned<TImage> video = CreateMissingImage(u"/clips/v.avi", true, true);
  EXPECT_EQ(MissingImageLines(video.get()),
            (std::vector<std::u16string>{u"Video load error:", u"v.avi", u"Path:", u"/clips"}));
  EXPECT_EQ(MissingImageLines(CreateMissingImage(u"/clips/v.avi", false, true).get())[0], u"Video not found:");

  // A failed load is tried again once nothing holds its placeholder.
  missing.reset();
  Temp.Write("show/gone.bmp", BmpFile(2, 2, 1));
  TOwned<TImage> found = accessor->LoadImage(Path("show/gone.bmp"));
  EXPECT_TRUE(MissingImageLines(found.get()).empty());
}

// Gives a picture for generated names, nothing for the rest.
TOwned<TImage> GeneratedOnly(void* data, TFileSource*, const std::u16string& name) {
  ++*static_cast<int*>(data);
  if (name.rfind(u"Shadow: ", 0) != 0) return nullptr;
  TOwned<imaging::TSysBitmap> bitmap = imaging::CreateSysBitmap(5, 5, imaging::GetPixelFormat("A8R8G8B8"));
  return imaging::ImageFromBitmapHook(bitmap.release(), true, name);
}

TOwned<TImage> Raising(void*, TFileSource*, const std::u16string&) { throw base::EStreamError("provider failed"); }

TEST_F(FileAccessor, ProvidersAnswerBeforeTheDisk) {
  auto source = MakeRef<TCountingSource>();
  auto accessor = MakeOwned<TFileAccessor>(source.get());
  int asked = 0;
  TOwned<TCallbackHandle> provider(source->AddImageProvider(GeneratedOnly, &asked));
  TOwned<TImage> shadow = accessor->LoadImage(u"Shadow: 10:20:0.5");
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->Params().Width, 5);
  EXPECT_EQ(source->Opens, 0);  // never touched the disk
  TOwned<TImage> again = accessor->LoadImage(u"shadow: 10:20:0.5");
  EXPECT_EQ(again->Store(), shadow->Store());
  EXPECT_EQ(asked, 1);
  // Names it does not answer go on to the file.
  TOwned<TImage> file = accessor->LoadImage(Path("show/a.bmp"));
  EXPECT_EQ(file->Params().Width, 4);
  EXPECT_EQ(source->Opens, 1);
  // A freed provider is asked no more.
  provider.reset();
  shadow.reset();
  again.reset();
  TOwned<TImage> gone = accessor->LoadImage(u"Shadow: 10:20:0.5");
  EXPECT_FALSE(MissingImageLines(gone.get()).empty());
  EXPECT_EQ(asked, 2);
}

TEST_F(FileAccessor, AProviderThatRaisesLeavesTheHandleUnloaded) {
  auto source = MakeRef<TCountingSource>();
  auto accessor = MakeOwned<TFileAccessor>(source.get());
  TOwned<TCallbackHandle> provider(source->AddImageProvider(Raising, nullptr));
  EXPECT_THROW(accessor->LoadImage(Path("show/a.bmp")), base::EStreamError);
  EXPECT_EQ(ImageCacheHandleCount(), Baseline);
  provider.reset();
  EXPECT_EQ(accessor->LoadImage(Path("show/a.bmp"))->Params().Width, 4);
}

TEST_F(FileAccessor, ThreadsAskingAtOnceShareOneDecode) {
  auto source = MakeRef<TCountingSource>();
  auto accessor = MakeOwned<TFileAccessor>(source.get());
  // One image held throughout, so the file stays decoded while they ask.
  TOwned<TImage> keep = accessor->LoadImage(Path("show/a.bmp"));
  std::vector<TOwned<TImage>> images(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < images.size(); ++i)
    threads.emplace_back([&, i] { images[i] = accessor->LoadImage(Path(i % 2 ? "show/a.bmp" : "show/A.bmp")); });
  for (std::thread& t : threads) t.join();
  for (const TOwned<TImage>& image : images) EXPECT_EQ(image->Store(), keep->Store());
  EXPECT_EQ(source->Opens, 1);
  // Without one held, every round decodes at most once at a time and never leaks.
  keep.reset();
  images.clear();
  threads.clear();
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int r = 0; r < 20; ++r) EXPECT_EQ(accessor->LoadImage(Path("show/a.bmp"))->Params().Width, 4);
    });
  for (std::thread& t : threads) t.join();
}

// ---- opening streams ----

base::TStream* FallbackStream(void* data, const std::u16string&) {
  ++*static_cast<int*>(data);
  return new base::TStringStream("from the fall-back");
}

void ReplacingFilter(const std::u16string&, base::TStream*& stream) {
  base::TObj::Free(stream);
  stream = new base::TStringStream("filtered");
}

std::string ReadAll(base::TStream* s) {
  auto out = MakeOwned<base::TStringStream>();
  out->LoadFromStream(s);
  return out->GetText();
}

TEST_F(FileAccessor, FilterAndFallbackOpener) {
  auto accessor = CreateDefaultFileAccessor();
  int fallbacks = 0;
  accessor->OpenFilter = ReplacingFilter;
  accessor->FallbackOpener = FallbackStream;
  accessor->FallbackData = &fallbacks;
  TOwned<base::TStream> found(accessor->OpenStream(Path("show/a.bmp")));
  EXPECT_EQ(ReadAll(found.get()), "filtered");
  // The source finds nothing: the fall-back's stream, which the filter never sees.
  TOwned<base::TStream> missing(accessor->OpenStream(Path("show/none.txt")));
  EXPECT_EQ(ReadAll(missing.get()), "from the fall-back");
  EXPECT_EQ(fallbacks, 1);
  // A clone keeps the source and base folder, not the filter or fall-back.
  accessor->BaseFolder = Path("show");
  TOwned<TFileAccessor> clone = accessor->Clone();
  EXPECT_EQ(clone->Source(), accessor->Source());
  EXPECT_EQ(clone->BaseFolder, Path("show"));
  EXPECT_EQ(clone->OpenStream(Path("show/none.txt")), nullptr);
  TOwned<base::TStream> plain(clone->OpenStream(Path("show/a.bmp")));
  EXPECT_EQ(ReadAll(plain.get()), BmpFile(4, 3, 0x80));
}

std::atomic<int> gPolls{0};
bool CountingCallBack(void*) {
  ++gPolls;
  return true;
}

TEST_F(FileAccessor, SourceStreamsPollTheLoadCallBackPer256Bytes) {
  Temp.Write("show/data.bin", std::string(1000, 'd'));
  auto accessor = CreateDefaultFileAccessor();
  TOwned<base::TStream> stream(accessor->OpenStream(Path("show/data.bin")));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetSize(), 1000);
  const imaging::TLoadCallBackProc saved = imaging::LoadCallBack.exchange(CountingCallBack);
  gPolls = 0;
  std::string text(1000, '\0');
  EXPECT_EQ(stream->ReadAnsiChars(text, 1, 1000), 1000);
  imaging::LoadCallBack.store(saved);
  EXPECT_EQ(gPolls, 4);
  EXPECT_EQ(text, std::string(1000, 'd'));
}

TEST_F(FileAccessor, ResolvingAgainstTheBaseFolder) {
  auto accessor = CreateDefaultFileAccessor();
  accessor->BaseFolder = Path("show");
  std::u16string name = Path("show/a.bmp");
  EXPECT_TRUE(accessor->ResolveFileName(name));
  EXPECT_EQ(name, Path("show/a.bmp"));
  // A path that no longer exists: the base folder with its last component.
  name = u"C:\\Users\\author\\pictures\\a.bmp";
  EXPECT_TRUE(accessor->ResolveFileName(name));
  EXPECT_EQ(name, Path("show/a.bmp"));
  name = u"C:\\Users\\author\\pictures\\missing.bmp";
  EXPECT_FALSE(accessor->ResolveFileName(name));
  EXPECT_EQ(name, u"C:\\Users\\author\\pictures\\missing.bmp");
  TOwned<base::TFileStream> file(accessor->OpenFileStream(u"D:\\old\\a.bmp"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetSize(), static_cast<int64_t>(BmpFile(4, 3, 0x80).size()));
  EXPECT_EQ(accessor->OpenFileStream(u"D:\\old\\missing.bmp"), nullptr);

  // New default accessors take the default accessor's base folder.
  DefaultFileAccessor()->BaseFolder = Path("show");
  EXPECT_EQ(CreateDefaultFileAccessor()->BaseFolder, Path("show"));
  DefaultFileAccessor()->BaseFolder.clear();
}

// The placeholder says what is missing in yellow on blue, four lines at a
// quarter of the 72-point default font.
TEST(Placeholder, YellowTextOnBlue) {
  TOwned<TImage> image = CreateMissingImage(u"/photos/trip/img01.jpg", false, false);
  ASSERT_TRUE(image);
  imaging::TBitmap* b = imaging::ImageBitmap(image.get());
  ASSERT_GT(b->Width, 64);
  ASSERT_GT(b->Height, 4 * 18);
  int yellow = 0, blue = 0, other = 0;
  std::vector<uint32_t> row(size_t(b->Width));
  for (int32_t y = 0; y < b->Height; ++y) {
    b->GetPixels32(row.data(), b->Width - 1, 0, 0, y, b->Width);
    for (uint32_t p : row) {
      if (p == 0xFFFFFF00u) ++yellow;
      else if (p == 0xFF0000FFu) ++blue;
      else if ((p >> 24) == 0xFF && (p & 0xFF) < 0xFF && ((p >> 8) & 0xFF) == ((p >> 16) & 0xFF)) ++other;
    }
  }
  EXPECT_GT(yellow, 50);
  EXPECT_GT(blue, yellow);
  EXPECT_EQ(yellow + blue + other, b->Width * b->Height);  // edges blend yellow into blue
  EXPECT_EQ(MissingImageLines(image.get())[0], u"Image not found:");
}

}  // namespace
}  // namespace zel::player
