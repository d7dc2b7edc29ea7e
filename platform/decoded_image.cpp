/*
 * Decodes an image held in memory with the Windows Imaging Component, whose factory and COM
 * start-up are looked up at run time rather than linked. The bytes go through a WIC stream into a
 * decoder for the first frame. An optional Fant scaler shrinks the frame to fit the limits, and a
 * format converter turns it into premultiplied 32-bit BGRA, whose pixels are copied into a
 * DecodedImage. Every COM object sits in a Com wrapper, so each early return releases what was
 * created up to then.
 */
#include "platform/decoded_image.h"

#include <algorithm>

#include "platform/system_functions.h"
#include "platform/win32.h"

#include <wincodec.h>

namespace osvari {
namespace {

// Exported by windowscodecs.dll beside its COM class: a factory without a class lookup.
using CreateFactory = HRESULT(WINAPI*)(UINT sdk_version, IWICImagingFactory** factory);

// GUID_WICPixelFormat32bppPBGRA, without linking the GUID library for one value.
constexpr GUID premultiplied_bgra = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// Releases a COM interface once.
template <typename Interface>
class Com {
 public:
  Com() = default;
  // Not copyable: a copy would call Release twice on the same pointer.
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  // Hands the slot to a creating call. A pointer already held is not released first, so each
  // wrapper is filled once.
  Interface** out() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace

std::optional<DecodedImage> decode_image(std::span<const unsigned char> file, int max_width, int max_height,
                                         std::uint64_t max_source_pixels) {
  // Looked up once per process, on the first call. When the library or function is missing the
  // result is null, and every decode then returns none.
  static const auto create_factory = system_function<CreateFactory>(L"windowscodecs.dll", "WICCreateImagingFactory_Proxy");
  static const auto initialize = system_function<decltype(&CoInitializeEx)>(L"ole32.dll", "CoInitializeEx");
  // InitializeFromMemory takes a DWORD size, so data of 4 GiB or more is refused rather than cut
  // short. Also, the CoInitializeEx result below is not checked and no matching uninitialize is
  // made, so COM stays initialized on the calling thread.
  if (create_factory == nullptr || file.empty() || file.size() > 0xFFFFFFFFU) return std::nullopt;
  // The codecs are COM objects; this thread may not have met COM yet.
  if (initialize != nullptr) (void)initialize(nullptr, COINIT_MULTITHREADED);

  // Destroyed in reverse order of declaration, so each object is released before the ones it was
  // made from.
  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  // The stream reads the caller's bytes in place; the const_cast only meets the API's signature.
  // `file` outlives every object here because all of them end with this call.
  if (FAILED(create_factory(WINCODEC_SDK_VERSION, factory.out())) || FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out()))) {
    return std::nullopt;
  }
  UINT width = 0;
  UINT height = 0;
  // The pixel product is formed in 64 bits, so 65536 by 65536 cannot overflow. A 20000 by 20000
  // frame is 400,000,000 pixels and is refused against any smaller limit.
  if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) return std::nullopt;
  // The codec may decode the whole frame before the scaler reads it.
  if (static_cast<std::uint64_t>(width) * height > max_source_pixels) return std::nullopt;

  IWICBitmapSource* source = frame.get();
  Com<IWICBitmapScaler> scaler;
  // The smallest of 1 and the two ratios keeps the aspect ratio and never enlarges. For example,
  // 2000x1000 with limits 500x500 gives min(1, 0.25, 0.5) = 0.25, so the result is 500x250.
  const double scale = std::min({1.0, static_cast<double>(max_width) / width, static_cast<double>(max_height) / height});
  if (scale < 1.0) {
    // The conversion truncates. The max with 1 keeps a thin side from reaching zero: 4000x4 with
    // limits 500x500 scales by 0.125, and the height of 0.5 becomes 1.
    width = std::max(1U, static_cast<UINT>(width * scale));
    height = std::max(1U, static_cast<UINT>(height * scale));
    if (FAILED(factory->CreateBitmapScaler(scaler.out())) ||
        FAILED(scaler->Initialize(source, width, height, WICBitmapInterpolationModeFant))) {
      return std::nullopt;
    }
    source = scaler.get();
  }
  Com<IWICFormatConverter> converter;
  // The converter reads from the scaler when one was made, and otherwise from the frame directly.
  if (FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(source, premultiplied_bgra, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  // Each uint32 holds one pixel whose bytes in memory are B, G, R, A; rows are width*4 bytes
  // apart, from the top down.
  DecodedImage image{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint32_t>(width * height)};
  // A null rectangle copies the whole (scaled) image. The buffer size is given in bytes.
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size() * 4),
                                   reinterpret_cast<BYTE*>(image.pixels.data())))) {
    return std::nullopt;
  }
  return image;
}

}  // namespace osvari
