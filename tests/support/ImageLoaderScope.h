#pragma once
// Replaces the image loader registry while it lives: tests register loaders
// of their own and the program's come back afterwards, in their order.
#include <vector>

#include "imaging/kxImage.h"

namespace zel::test {

class ImageLoaderScope {
 public:
  ImageLoaderScope() : FSaved(imaging::ImageLoaders()) { imaging::ClearImageLoaders(); }
  ~ImageLoaderScope() {
    imaging::ClearImageLoaders();
    for (const imaging::TImageLoader& l : FSaved) imaging::RegisterImageLoader(l.Loader, l.Extensions);
  }
  ImageLoaderScope(const ImageLoaderScope&) = delete;
  ImageLoaderScope& operator=(const ImageLoaderScope&) = delete;

 private:
  std::vector<imaging::TImageLoader> FSaved;
};

}  // namespace zel::test
