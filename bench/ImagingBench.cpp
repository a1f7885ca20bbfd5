// The imaging hot loops side by side with their references, single thread:
// JPEG into a store against a bare libjpeg-turbo decode, the bilinear resize
// against pixman, the 1-2-1 halving, and 24/32-bit row conversion against memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <pixman.h>

#include "app/Units.h"
#include "base/Units.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/Units.h"
#include "support/TestFonts.h"
#include "imaging/winJpegLoader.h"
#include "support/BitmapTestUtils.h"
#include "support/ImageWriter.h"

using namespace zel;
using namespace zel::imaging;

namespace {

// ---- JPEG ----

const test::Bytes& Photo12MP() {
  // Encoded once, on the first call, which the benchmarks make ahead of their loops. The 4000 x
  // 3000 pixels are the 12.0 megapixels in the counters.
  static const test::Bytes file = test::EncodeJpeg(test::MakeTestPicture(4000, 3000, 3), {90, false});
  return file;
}

base::TMemoryStream* FileStreamOf(const test::Bytes& file) {
  auto* stream = new base::TMemoryStream();
  stream->WriteBuffer(file.data(), static_cast<int32_t>(file.size()), static_cast<int32_t>(file.size()));
  // Back to the start, or the loader would begin reading behind the data.
  stream->SetPosition(0);
  return stream;
}

// Loading the file from a stream and asking level 0: the copy of the file,
// the header, the decode into a DIB and the store around it.
void StoreDecode(base::TMemoryStream* stream) {
  // The reference is local, so letting go of the store at the end of the function is part of the
  // measured time.
  base::TRef<TBitmapStore> store = LoadJpegImage(stream, u"photo.jpg", true, nullptr, nullptr);
  TBitmap* level0 = store->GetMipLevel(0);
  benchmark::DoNotOptimize(level0);
}

void JpegStoreLevel0(benchmark::State& state) {
  const test::Bytes& file = Photo12MP();
  for (auto _ : state) {
    state.PauseTiming();
    // Every decode gets a new stream, made while the clock is paused.
    base::TMemoryStream* stream = FileStreamOf(file);  // the file as the loader gets it
    state.ResumeTiming();
    StoreDecode(stream);
  }
  state.counters["MP/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// Mgr must stay the first member: libjpeg hands back a pointer to it, and BareExit casts that
// pointer to the whole structure to reach Jump.
struct BareError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};
// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes back to the setjmp in BareDecode, which then returns 1.
void BareExit(j_common_ptr c) { std::longjmp(reinterpret_cast<BareError*>(c->err)->Jump, 1); }

// The same settings as the store: fast integer DCT, blue-green-red output,
// rows into freshly allocated memory.
bool BareDecode(const test::Bytes& file, JSAMPROW* rows, uint8_t** pixels) {
  jpeg_decompress_struct info;
  BareError err;
  // jpeg_std_error fills in all handlers, so error_exit is replaced after it, and both come before
  // the first call that can fail.
  info.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = BareExit;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  // Reading the header sets the defaults, so the settings come after it and before the
  // decompression starts.
  info.dct_method = JDCT_IFAST;
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  // Rows are padded to a multiple of four bytes: a width of 5 gives 15, rounded up to 16, while
  // 4000 gives 12000, which needs no padding.
  const size_t stride = (size_t(info.output_width) * 3 + 3) & ~size_t{3};
  *pixels = static_cast<uint8_t*>(std::calloc(stride * info.output_height, 1));
  // The picture is stored bottom-up: rows[0] points at the last row of the block, and the final
  // scanline lands at its beginning.
  for (JDIMENSION y = 0; y < info.output_height; ++y) rows[y] = *pixels + stride * (info.output_height - 1 - y);
  // jpeg_read_scanlines may deliver fewer rows than asked for, so each call goes on from
  // output_scanline.
  while (info.output_scanline < info.output_height)
    jpeg_read_scanlines(&info, rows + info.output_scanline, info.output_height - info.output_scanline);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

void JpegBareLibjpeg(benchmark::State& state) {
  const test::Bytes& file = Photo12MP();
  std::vector<JSAMPROW> rows(3000);
  for (auto _ : state) {
    uint8_t* pixels = nullptr;
    if (!BareDecode(file, rows.data(), &pixels)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  state.counters["MP/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// Both in turn in every iteration, so a change in the machine's load hits
// both alike; the ratio is the store's speed over the bare decode's.
void JpegSideBySide(benchmark::State& state) {
  const test::Bytes& file = Photo12MP();
  // One pointer for each of the 3000 rows of the test picture, reused in every iteration.
  std::vector<JSAMPROW> rows(3000);
  double store = 0, bare = 0;
  for (auto _ : state) {
    // Made before t0, so filling the stream is not charged to the store.
    base::TMemoryStream* stream = FileStreamOf(file);
    auto t0 = std::chrono::steady_clock::now();
    StoreDecode(stream);
    auto t1 = std::chrono::steady_clock::now();
    uint8_t* pixels = nullptr;
    BareDecode(file, rows.data(), &pixels);
    benchmark::DoNotOptimize(pixels);
    // Freeing the pixels counts towards the bare side, just as releasing the store counts towards
    // the other.
    std::free(pixels);
    auto t2 = std::chrono::steady_clock::now();
    store += std::chrono::duration<double>(t1 - t0).count();
    bare += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["store MP/s"] = 12.0 * n / store;
  state.counters["bare MP/s"] = 12.0 * n / bare;
  // Both sides decode the same megapixels, so the ratio of speeds is the inverse ratio of times: 4
  // s for the store against 3 s bare is 75 %.
  state.counters["store/bare %"] = 100.0 * bare / store;
}

// ---- bilinear resize ----

struct Resize {
  int SW, SH, DW, DH;
};
// A reduction to two thirds, an enlargement by one and a half, and a reduction by nearly two. The
// benchmark's argument is an index into this table, so DenseRange(0, 2) at the registrations has
// to follow its length.
const Resize kResizes[] = {{1920, 1080, 1280, 720}, {1280, 720, 1920, 1080}, {4000, 3000, 2048, 1536}};

void BilinearResize(benchmark::State& state) {
  const Resize r = kResizes[state.range(0)];
  auto src = CreateSysBitmap(r.SW, r.SH, PixelFormatA8R8G8B8);
  test::FillPattern(*src);
  auto dst = CreateSysBitmap(r.DW, r.DH, PixelFormatA8R8G8B8);
  // The parameters are taken once, outside the loop, and both bitmaps stay alive until the
  // function ends.
  const TBitmapParams s = GetBitmapParams(src.get()), d = GetBitmapParams(dst.get());
  for (auto _ : state) {
    BilinearResize32(d, s);
    // Makes the compiler treat the destination as read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.counters["dest MP/s"] = benchmark::Counter(double(r.DW) * r.DH * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void PixmanBilinear(benchmark::State& state) {
  const Resize r = kResizes[state.range(0)];
  std::vector<uint32_t> src(size_t(r.SW) * r.SH), dst(size_t(r.DW) * r.DH);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint32_t(i * 2654435761u);
  // pixman works directly in the vectors' memory, with the stride given in bytes. The images are
  // released before the vectors go.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, r.SW, r.SH, src.data(), r.SW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, r.DW, r.DH, dst.data(), r.DW * 4);
  pixman_transform_t t;
  // The transform maps destination to source, so the factor is source over destination: 1920 /
  // 1280 = 1.5 for the first case, though the picture shrinks.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(r.SW) / r.DW), pixman_double_to_fixed(double(r.SH) / r.DH));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // Samples beyond the border repeat the edge pixel; without this they would be transparent and
  // darken the rim.
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    // The SRC operator replaces the destination without blending, and there is no mask.
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, r.DW, r.DH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.counters["dest MP/s"] = benchmark::Counter(double(r.DW) * r.DH * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// ---- halving ----

template <bool Fast>
void HalfSize32(benchmark::State& state) {
  auto src = CreateSysBitmap(4000, 3000, PixelFormatA8R8G8B8);
  test::FillPattern(*src);
  // Exactly half of the source in both directions.
  auto dst = CreateSysBitmap(2000, 1500, PixelFormatA8R8G8B8);
  for (auto _ : state) {
    // Fast is a template constant, so the choice costs nothing inside the loop.
    if (Fast) HalfSizeBitmap32(src.get(), dst.get());
    else HalfSizeBitmap32Plain(src.get(), dst.get());
    benchmark::ClobberMemory();
  }
  state.counters["source MP/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// ---- row conversion ----

// Bandwidth counts the bytes read and written.
void ConvertRGBToRGBA(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> src(size_t(n) * 3, 7), dst(size_t(n) * 4);
  // The destination format is named first and the source second, in the order Convert takes its
  // buffers.
  auto* op = static_cast<TConvertOperator*>(ConverterByFormats(PixelFormatA8R8G8B8, PixelFormatR8G8B8));
  for (auto _ : state) {
    op->Convert(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  // Three bytes read and four written make 7 per pixel, or 13440 for a row of 1920.
  state.SetBytesProcessed(int64_t(state.iterations()) * n * 7);
}

void ConvertRGBAToRGB(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> src(size_t(n) * 4, 7), dst(size_t(n) * 3);
  // The same pair of formats the other way round; four bytes read and three written again make 7
  // per pixel.
  auto* op = static_cast<TConvertOperator*>(ConverterByFormats(PixelFormatR8G8B8, PixelFormatA8R8G8B8));
  for (auto _ : state) {
    op->Convert(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n * 7);
}

// memcpy of the 32-bit side between the same two buffer sizes.
void MemcpyRow(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> src(size_t(n) * 4, 7), dst(size_t(n) * 4);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), dst.size());
    benchmark::ClobberMemory();
  }
  // Four bytes read and four written per pixel, so the bandwidth compares with that of the
  // conversions although the byte count per pixel differs.
  state.SetBytesProcessed(int64_t(state.iterations()) * n * 8);
}

}  // namespace

BENCHMARK(JpegStoreLevel0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(JpegBareLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(JpegSideBySide)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BilinearResize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanBilinear)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(HalfSize32, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(HalfSize32, false)->Unit(benchmark::kMillisecond);
// One row of a 1920-pixel picture, then 1048576 pixels in a single call, where the buffers take 3
// and 4 MiB and memory speed weighs more.
BENCHMARK(ConvertRGBToRGBA)->Arg(1920)->Arg(1 << 20);
BENCHMARK(ConvertRGBAToRGB)->Arg(1920)->Arg(1 << 20);
BENCHMARK(MemcpyRow)->Arg(1920)->Arg(1 << 20);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  test::PinTestFonts();
  base::InitUnits();
  // The null backend lets the application units start without a window system.
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The units close in the reverse of their opening, after the last benchmark has run.
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
  return 0;
}
