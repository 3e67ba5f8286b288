#include "engine/format_table.h"

#include <array>

#include "image/image_object.h"

namespace {

// Index: public number; value: internal code. The public numbers group each
// file format with its depth variants, so they differ from the codes.
constexpr std::array<int32_t, 28> kInternalByPublic = {
    CImageObject::kJpg,  CImageObject::kJpg8, CImageObject::kBmp,   CImageObject::kBmp8, CImageObject::kPcx,
    CImageObject::kPcx8, CImageObject::kPng,  CImageObject::kPng8,  CImageObject::kTif,  CImageObject::kTif8,
    CImageObject::kTga,  CImageObject::kTga8, CImageObject::kWmf,   CImageObject::kEmf,  CImageObject::kPsd,
    CImageObject::kPsd8, CImageObject::kWBmp, CImageObject::kTif1,  CImageObject::kPng1, CImageObject::kBmp1,
    CImageObject::kPcd,  CImageObject::kGif,  CImageObject::kEps,   CImageObject::kPs,   CImageObject::kPdf,
    CImageObject::kPng32, CImageObject::kTif32, CImageObject::kTga32,
};

}  // namespace

int32_t InternalFormatFromPublic(int32_t publicFormat) {
  if (publicFormat < 0 || publicFormat >= static_cast<int32_t>(kInternalByPublic.size())) return CImageObject::kNone;
  return kInternalByPublic[static_cast<size_t>(publicFormat)];
}

int32_t PublicFormatFromInternal(int32_t internalFormat) {
  for (size_t i = 0; i < kInternalByPublic.size(); ++i)
    if (kInternalByPublic[i] == internalFormat) return static_cast<int32_t>(i);
  return -1;
}
