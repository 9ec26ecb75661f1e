// The overlay wallpaper's two-pixel packing of one 1280 x 1024 frame, from RGB (converted on the
// processor) and from YUV (converted by the shader), in megapixels per second, against a plain
// copy of the same frame measured in the same run.
#include "BenchSupport.h"
#include "D3DApplication/OverlayRenderer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Milliseconds the work takes once.
template <class TWork> double TimeOnce(TWork work)
{
    const double start = Bench::NowMilliseconds();
    work();
    return Bench::NowMilliseconds() - start;
}
} // namespace

int main(int, char**)
{
    constexpr int kWidth = 1280, kHeight = 1024, kFrames = 20;
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const long pitch = kWidth * 2;
    std::vector<uint8_t> overlay(size_t(pitch) * kHeight);
    std::vector<uint8_t> copy(frame.size());

    const double megapixels = double(kWidth) * kHeight * kFrames / 1e6;
    const double copyMs = TimeOnce(
        [&]
        {
            for (int f = 0; f < kFrames; ++f)
                memcpy(copy.data(), frame.data(), frame.size());
        });
    struct Variant
    {
        const char* name;
        bool inputIsYuv;
        YuvOrder order;
    } variants[] = {{"RGB -> UYVY", false, YuvOrder::Uyvy},
                    {"RGB -> YUY2", false, YuvOrder::Yuy2},
                    {"YUV -> UYVY", true, YuvOrder::Uyvy}};
    for (const Variant& v : variants)
    {
        const double ms = TimeOnce(
            [&]
            {
                for (int f = 0; f < kFrames; ++f)
                    PackYuvRows(frame.data(), kWidth, kHeight, v.inputIsYuv, v.order, overlay.data(), pitch);
            });
        Bench::Figure("Overlay packing (1280x1024)", v.name, "Mpixel/s", megapixels / (ms / 1000.0),
                      "plain copy", megapixels / (copyMs / 1000.0));
    }
    std::printf("(check bytes %u %u)\n", overlay[12345], copy[1]); // keeps the work observable
    return 0;
}
