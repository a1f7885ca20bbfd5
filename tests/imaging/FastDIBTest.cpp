/*
 * Exercises the device-independent bitmap class and its pixel view: memory layout, alpha repair,
 * run-length decoding and saving. A DIB gets its shape first, through one of the SetSize calls;
 * pixels then go in by decoding into its memory rows or through the TDibBitmap that NewDibBitmap
 * returns. The two can number rows in opposite directions, so MemoryRow stands for storage order
 * and Row or Row32 for the picture from the top. The last two tests read saved files back through
 * the imaging loaders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "app/FastDIB.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "imaging/kxImage.h"
#include "imaging/kxBitmapLoader.h"
#include "support/BitmapTestUtils.h"

namespace zel::app {
namespace {

using base::TOwned;

TEST(FastDIB, LayoutOfRowsAndReuseOfTheSameSize) {
  auto dib = base::MakeOwned<TFastDIB>();
  dib->SetSize(3, 2, 24);
  // Three 24-bit pixels take 9 bytes, and rows are padded to a multiple of 4: 12 bytes, 3 of them
  // unused. At 32 bits the pixels fill the 12 bytes, so the padding falls to 0.
  EXPECT_EQ(dib->BytesPerRow(), 12);
  EXPECT_EQ(dib->RowPadding(), 3);
  EXPECT_EQ(dib->MemoryRow(1), dib->MemoryRow(0) + 12);
  dib->SetSize(3, 2, 24);
  EXPECT_EQ(dib->AllocationCount(), 1) << "the same size and depth make no new memory";
  dib->SetSize(3, 2, 32);
  EXPECT_EQ(dib->AllocationCount(), 2);
  EXPECT_EQ(dib->RowPadding(), 0);
  dib->SetSizeEx(nullptr, 5, 5, 6, 5, 16, 1);
  EXPECT_EQ(dib->Info.bmiHeader.biCompression, BI_BITFIELDS);
  uint32_t masks[3];
  std::memcpy(masks, dib->Info.bmiColors, 12);
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[1], 0x07E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
}

TEST(FastDIB, SizeFromAnInfoHeader) {
  TBitmapInfo info;
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_BITFIELDS;
  const uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  std::memcpy(info.bmiColors, masks, 12);
  auto dib = base::MakeOwned<TFastDIB>();
  dib->SetSizeFromInfo(info);
  EXPECT_EQ(dib->Height(), 2);
  // The mask 0x03E0 has five bits set and 0x7C00 starts at bit 10, so the header's masks decide
  // the layout; a 5-6-5 default would give 6 and 11.
  EXPECT_EQ(dib->GreenBits, 5) << "channel widths from the masks";
  EXPECT_EQ(dib->RedShift, 10);
  // Run-length data becomes a plain layout with the colour table kept.
  TBitmapInfo rle;
  rle.bmiHeader.biWidth = 3;
  rle.bmiHeader.biHeight = 1;
  rle.bmiHeader.biBitCount = 8;
  rle.bmiHeader.biCompression = BI_RLE8;
  rle.bmiColors[5].rgbRed = 200;
  dib->SetSizeFromInfo(rle);
  EXPECT_EQ(dib->Info.bmiHeader.biCompression, BI_RGB);
  EXPECT_EQ(dib->Info.bmiColors[5].rgbRed, 200);
  EXPECT_EQ(dib->BytesPerRow(), 4);
}

TEST(FastDIB, BitmapViewShowsTheTopRowFirst) {
  TOwned<TDibBitmap> b = NewDibBitmap(2, 3, 32);
  EXPECT_EQ(b->Row(0), b->DIB->MemoryRow(2)) << "a bottom-up DIB keeps its top row last";
  EXPECT_EQ(b->PixelFormat, imaging::PixelFormatA8R8G8B8);
  EXPECT_EQ(b->Row32(1)[1], 0u) << "zero: transparent black";
  EXPECT_EQ(PixelFormatForBitCount(16), imaging::PixelFormatR5G6B5);
  EXPECT_EQ(PixelFormatForBitCount(8), imaging::PixelFormatY8);
  EXPECT_THROW(PixelFormatForBitCount(12), base::EAbort);
  auto dib = base::MakeOwned<TFastDIB>();
  dib->SetSize(1, 1, 24);
  // The view's format must match the DIB's depth: four bytes per pixel do not fit a 24-bit row.
  EXPECT_THROW(base::MakeOwned<TDibBitmap>(dib.get(), imaging::PixelFormatA8R8G8B8, false), base::EAbort);
}

TEST(FastDIB, FixAlphaOnlyWhenNoAlphaIsSet) {
  TOwned<TDibBitmap> b = NewDibBitmap(2, 2, 32);
  b->Row32(0)[0] = 0x00123456;
  // With alpha 0 in all four pixels the picture would be invisible, so the repair makes them
  // opaque and leaves the colours alone.
  b->DIB->FixAlpha();
  EXPECT_EQ(b->Row32(0)[0], 0xFF123456u);
  EXPECT_EQ(b->Row32(1)[1], 0xFF000000u);
  b->Row32(1)[1] = 0x01000000;
  b->Row32(0)[1] = 0x00000000;
  b->DIB->FixAlpha();
  EXPECT_EQ(b->Row32(0)[1], 0u) << "one alpha of 1 changes nothing";
  TOwned<TDibBitmap> rgb = NewDibBitmap(1, 1, 24);
  EXPECT_THROW(rgb->DIB->FixAlpha(), base::EAbort);
}

TEST(FastDIB, RunLengthDecoding) {
  auto dib = base::MakeOwned<TFastDIB>();
  dib->SetSize(6, 2, 8);
  // An absolute run of 3 skips one pad byte; a run past the row is cut.
  const uint8_t data[] = {0, 3, 7, 8, 9, 0xEE, 9, 5, 0, 0, 2, 4, 0, 1, 1, 1};
  // Row 0 takes 7, 8, 9 and then three of the nine 5s, which fill its six pixels. The pair 0, 0
  // moves to the next row, 2, 4 writes two pixels there, and 0, 1 ends the picture, so the final
  // 1, 1 is not drawn.
  dib->DecodeRLE8(data, sizeof data);
  const uint8_t row0[6] = {7, 8, 9, 5, 5, 5};
  EXPECT_EQ(std::memcmp(dib->MemoryRow(0), row0, 6), 0);
  EXPECT_EQ(dib->MemoryRow(1)[0], 4);
  EXPECT_EQ(dib->MemoryRow(1)[2], 0);
  dib->DecodeRLE8(data, 3);  // data cut short: no read past it

  auto four = base::MakeOwned<TFastDIB>();
  four->SetSize(5, 1, 4);
  const uint8_t nibbles[] = {1, 0x30, 3, 0x12, 0, 1};  // 3 from pixel 1 on: an odd start
  // A run alternates between its two nibbles, beginning with the high one even at an odd pixel.
  // The pixels become 3, 1, 2, 1, packed as 0x31 and 0x21.
  four->DecodeRLE4(nibbles, sizeof nibbles);
  EXPECT_EQ(four->MemoryRow(0)[0], 0x31);
  EXPECT_EQ(four->MemoryRow(0)[1], 0x21);
}

TEST(FastDIB, SavesABmpFileTheDecoderReads) {
  TOwned<TDibBitmap> b = NewDibBitmap(3, 2, 24);
  test::FillPattern(*b, 5);
  auto stream = base::MakeOwned<base::TMemoryStream>();
  b->DIB->SaveToStream(stream.get());
  EXPECT_EQ(stream->GetSize(), 54 + 2 * 12);
  stream->SetPosition(0);
  TOwned<imaging::TDirectBitmap> back = imaging::LoadBitmapFromStream(stream.get());
  ASSERT_TRUE(back);
  // Nine bytes are three 24-bit pixels; the row padding is no part of the picture and is left out.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(back->Row(y), b->Row(y), 9), 0);

  TOwned<TDibBitmap> grey = NewDibBitmap(2, 1, 8);
  stream->SetSize(0);
  grey->DIB->SaveToStream(stream.get());
  EXPECT_EQ(stream->GetSize(), 54 + 1024 + 4) << "a full colour table";
}

}  // namespace
}  // namespace zel::app

namespace zel::app {
namespace {

TEST(FastDIB, SavedFileLoadsAsAnImage) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zel-dib-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  const std::u16string file = base::UTF8ToWide((dir / "saved.bmp").string());
  TOwned<TDibBitmap> b = NewDibBitmap(4, 3, 32);
  b->FillRect(imaging::Rect(0, 0, 4, 3), 0x80112233);
  ASSERT_TRUE(b->DIB->SaveToFile(file));
  TOwned<imaging::TImage> image = imaging::LoadImageFile(file);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Params().Width, 4);
  auto* level0 = static_cast<imaging::TSysBitmap*>(imaging::ImageBitmap(image.get()));
  // The far corner of the picture, with its alpha of 0x80 intact after saving and loading.
  EXPECT_EQ(level0->Row32(2)[3], 0x80112233u);
  EXPECT_EQ(imaging::LoadImageFile(base::UTF8ToWide((dir / "missing.bmp").string())), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zel::app
