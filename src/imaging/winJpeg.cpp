#include "imaging/winJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "base/qzTimeUtils.h"
#include "imaging/ImageLimits.h"

namespace zel::imaging {

using base::TOwned;

void TJPEGData::Dispose() {
  Data.reset();
  TRefObj::Dispose();
}

namespace {

// Everything the decoder's call-backs reach. The decoder's error exit and a
// stop from the progress method both jump back to the phase that called into
// the decoder; exceptions are raised only after the jump, in our own frames.
struct TDecodeContext {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Error;
  std::jmp_buf Jump;
  jpeg_progress_mgr Monitor;
  bool Created = false;
  TJpegImage* Image = nullptr;
  std::exception_ptr* Pending = nullptr;  // an exception out of the progress method
  bool Timed = false;
  uint32_t LastTick = 0;
  int32_t LastPercent = -1;
  int32_t LastRow = 0;
};

enum : int { kOk = 0, kError = 1, kStopped = 2 };

TDecodeContext* ContextOf(j_common_ptr info) { return static_cast<TDecodeContext*>(info->client_data); }

void JpegErrorExit(j_common_ptr info) { std::longjmp(ContextOf(info)->Jump, kError); }
void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
void JpegResetErrorMgr(j_common_ptr info) {
  info->err->num_warnings = 0;
  info->err->msg_code = 0;
}

void JpegProgressMonitor(j_common_ptr info) {
  TDecodeContext* c = ContextOf(info);
  if (c->Image == nullptr) return;
  const uint32_t now = base::GetTickMs();
  if (!c->Timed) {
    c->Timed = true;
    c->LastTick = now;
    return;
  }
  if (now - c->LastTick < 500) return;
  c->LastTick = now;
  const jpeg_progress_mgr* p = info->progress;
  const int32_t percent =
      p->total_passes <= 0 || p->pass_limit <= 0
          ? 0
          : static_cast<int32_t>(100.0 * (p->completed_passes + static_cast<double>(p->pass_counter) / p->pass_limit) /
                                 p->total_passes);
  if (percent == c->LastPercent) return;
  c->LastPercent = percent;
  const int32_t row = static_cast<int32_t>(c->Info.output_scanline);
  const base::TRect rows = base::Rect(0, c->LastRow, static_cast<int32_t>(c->Info.output_width), row);
  const bool redraw = row - c->LastRow >= 4;
  c->LastRow = row;
  bool go = true;
  try {
    go = c->Image->Progress(jpsRunning, percent, redraw, rows);
  } catch (...) {
    *c->Pending = std::current_exception();
    go = false;
  }
  if (!go) std::longjmp(c->Jump, kStopped);
}

void InitContext(TDecodeContext* c) {
  c->Info.err = jpeg_std_error(&c->Error);
  c->Error.error_exit = JpegErrorExit;
  c->Error.emit_message = JpegEmitMessage;
  c->Error.output_message = JpegOutputMessage;
  c->Error.format_message = JpegFormatMessage;
  c->Error.reset_error_mgr = JpegResetErrorMgr;
  c->Info.client_data = c;
  c->Monitor.progress_monitor = JpegProgressMonitor;
}

// All the decoder may take: what the coefficients of a picture at the pixel
// cap need (three components of 2-byte coefficients), and room for its row
// buffers. libjpeg-turbo refuses whole-image arrays beyond it.
constexpr long kDecoderMemory = static_cast<long>(MaxImagePixels * 6 + (int64_t{16} << 20));

// The phases below call into the decoder. They hold nothing with a
// destructor, so the jumps skip no clean-up.
int PhaseHeader(TDecodeContext* c, const uint8_t* data, unsigned long size) {
  const int jumped = setjmp(c->Jump);
  if (jumped != 0) return jumped;
  jpeg_create_decompress(&c->Info);
  c->Created = true;
  c->Info.mem->max_memory_to_use = kDecoderMemory;
  c->Info.progress = &c->Monitor;
  jpeg_mem_src(&c->Info, data, size);
  jpeg_read_header(&c->Info, TRUE);
  return kOk;
}

// With Huffman coding every block of the first scan takes at least one bit:
// data after the header that cannot hold that many is no picture of the
// declared size, only a small file claiming a huge one. Arithmetic coding
// has no such floor.
bool ScanDataFarTooShort(const jpeg_decompress_struct& info) {
  if (info.arith_code) return false;
  int64_t blocks = 0;
  for (int i = 0; i < info.comps_in_scan; ++i) {
    const jpeg_component_info* comp = info.cur_comp_info[i];
    if (comp != nullptr) blocks += int64_t{comp->width_in_blocks} * comp->height_in_blocks;
  }
  return static_cast<int64_t>(info.src->bytes_in_buffer) * 8 < blocks;
}

int PhaseDimensions(TDecodeContext* c) {
  const int jumped = setjmp(c->Jump);
  if (jumped != 0) return jumped;
  jpeg_calc_output_dimensions(&c->Info);
  return kOk;
}

int PhaseRows(TDecodeContext* c, JSAMPROW* rows, app::TRGBQuad* palette, int* paletteCount) {
  const int jumped = setjmp(c->Jump);
  if (jumped != 0) return jumped;
  jpeg_start_decompress(&c->Info);
  while (c->Info.output_scanline < c->Info.output_height)
    jpeg_read_scanlines(&c->Info, rows + c->Info.output_scanline, c->Info.output_height - c->Info.output_scanline);
  if (c->Info.quantize_colors && c->Info.colormap != nullptr) {
    const int n = c->Info.actual_number_of_colors;
    for (int i = 0; i < n && i < 256; ++i) {
      const bool grey = c->Info.out_color_components == 1;
      palette[i].rgbRed = c->Info.colormap[0][i];
      palette[i].rgbGreen = c->Info.colormap[grey ? 0 : 1][i];
      palette[i].rgbBlue = c->Info.colormap[grey ? 0 : 2][i];
    }
    *paletteCount = n;
  }
  jpeg_finish_decompress(&c->Info);
  return kOk;
}

struct TContextOwner {
  std::unique_ptr<TDecodeContext> C = std::make_unique<TDecodeContext>();
  ~TContextOwner() {
    if (C->Created) jpeg_destroy_decompress(&C->Info);
  }
};

[[noreturn]] void RaiseDecoderError(TDecodeContext* c) { throw EJPEG(c->Error.msg_code); }

}  // namespace

// ---- TJpegImage ----

void TJpegImage::Dispose() {
  if (FData != nullptr) base::TRefObj::Release(FData);
  FData = nullptr;
  TObj::Dispose();
}

bool TJpegImage::Progress(uint8_t stage, int32_t percent, bool redraw, const base::TRect& rows) {
  return OnProgress.Code == nullptr || OnProgress.Code(OnProgress.Data, stage, percent, redraw, rows);
}

void TJpegImage::LoadFromStream(base::TStream* stream) {
  const int64_t size = stream->GetSize();
  const int64_t position = stream->GetPosition();
  ReadData(size < position ? 0 : size - position, stream);
}

void TJpegImage::ReadData(int64_t count, base::TStream* stream) {
  auto data = base::MakeRef<TJPEGData>();
  if (count > base::kMaxMemoryStreamSize) throw base::EStreamReadError();
  if (count > 0) {
    // One allocation and one copy for the whole file.
    data->Data->SetSize(count);
    const int32_t n = static_cast<int32_t>(count);
    if (stream->ReadBuffer(data->Data->Memory(), n, n) != n) throw base::EStreamReadError();
  }
  bool progressive = false;
  if (count > 0) {
    TContextOwner owner;
    TDecodeContext* c = owner.C.get();
    InitContext(c);
    if (PhaseHeader(c, data->Data->Memory(), static_cast<unsigned long>(count)) != kOk) RaiseDecoderError(c);
    if (ScanDataFarTooShort(c->Info)) throw EJPEG(JWRN_JPEG_EOF);
    data->Width = static_cast<int32_t>(c->Info.image_width);
    data->Height = static_cast<int32_t>(c->Info.image_height);
    data->Grayscale = c->Info.jpeg_color_space == JCS_GRAYSCALE;
    progressive = jpeg_has_multiple_scans(&c->Info) != 0;
  }
  if (FData != nullptr) base::TRefObj::Release(FData);
  FData = data.Detach();
  FProgressive = progressive;
  FDataChanged = true;
  Changed();
}

base::TSize TJpegImage::GetSize() const {
  return FData == nullptr ? base::Size(0, 0) : base::Size(FData->Width, FData->Height);
}

TOwned<app::TFastDIB> TJpegImage::Decode(int32_t scale) {
  struct TScaleRestore {
    int32_t& Field;
    int32_t Saved;
    ~TScaleRestore() { Field = Saved; }
  } restore{Scale, Scale};
  Scale = scale;
  if (FData == nullptr || FData->Data->GetSize() <= 0) throw EJPEG(0);

  std::exception_ptr pending;
  TContextOwner owner;
  TDecodeContext* c = owner.C.get();
  InitContext(c);
  c->Image = this;
  c->Pending = &pending;
  TOwned<app::TFastDIB> dib;
  bool finished = false;
  try {
    Progress(jpsStart, 0, false, base::Rect(0, 0, 0, 0));
    int r = PhaseHeader(c, FData->Data->Memory(), static_cast<unsigned long>(FData->Data->GetSize()));
    if (r == kError) RaiseDecoderError(c);
    if (r == kOk && ScanDataFarTooShort(c->Info)) throw EJPEG(JWRN_JPEG_EOF);
    jpeg_decompress_struct& info = c->Info;
    info.scale_num = 1;
    info.scale_denom = 1u << (Scale < 0 ? 0 : (Scale > 3 ? 3 : Scale));
    info.do_block_smoothing = Smoothing ? TRUE : FALSE;
    const bool grey = FData->Grayscale;
    // Grey pictures keep their 256 levels; only the palette option quantises.
    info.out_color_space = grey ? JCS_GRAYSCALE : (Output == 1 ? JCS_RGB : JCS_EXT_BGR);
    if (Output == 1 && !grey) {
      info.quantize_colors = TRUE;
      info.desired_number_of_colors = 236;
    }
    if (Performance == 1) {
      info.dct_method = JDCT_IFAST;
      info.two_pass_quantize = FALSE;
      info.dither_mode = JDITHER_ORDERED;
    }
    if (r == kOk) r = PhaseDimensions(c);
    if (r == kError) RaiseDecoderError(c);
    const int32_t bits = grey || Output == 1 ? 8 : 24;
    if (r == kOk) {
      dib = base::MakeOwned<app::TFastDIB>();
      dib->SetSize(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), bits);
      const int32_t h = dib->Height();
      // Top picture row first; the DIB keeps it last in memory.
      std::vector<JSAMPROW> rows(static_cast<size_t>(h));
      for (int32_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = dib->MemoryRow(h - 1 - y);
      std::vector<app::TRGBQuad> palette(256);
      int paletteCount = 0;
      r = PhaseRows(c, rows.data(), palette.data(), &paletteCount);
      if (r == kError) RaiseDecoderError(c);
      if (paletteCount > 0) {
        palette.resize(static_cast<size_t>(paletteCount));
        Palette = palette;
        HasPalette = true;
      } else if (Output != 1) {
        Palette.clear();
        HasPalette = false;
      }
    }
    if (r == kStopped && pending) std::rethrow_exception(pending);
    finished = r == kOk;
  } catch (const base::EAbort&) {
    // A stop: the rows decoded so far are the result.
  } catch (...) {
    Progress(jpsEnd, 0, false, base::Rect(0, 0, 0, 0));
    throw;
  }
  Progress(jpsEnd, finished ? 100 : 0, false, base::Rect(0, 0, 0, 0));
  if (dib == nullptr) {
    // Stopped before the picture had a size: an empty picture.
    dib = base::MakeOwned<app::TFastDIB>();
    dib->SetSize(0, 0, FData->Grayscale || Output == 1 ? 8 : 24);
  }
  return dib;
}

}  // namespace zel::imaging
