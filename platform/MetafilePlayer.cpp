#include "MetafilePlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap32.h"
#include "Exceptions.h"
#include "MetafileLibraries.h"
#include "SvgGuard.h"
#include "WmfPlayer.h"

namespace {

// The libraries keep global state (font tables, locale-bound number
// printing), and cairo's text drawing shares FreeType faces between threads
// without guarding them (two pictures drawing text at once crash in it): one
// picture is played at a time, except for drawing an SVG without text.
std::mutex& PlayerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// ---- EMF to SVG through libemf2svg --------------------------------------------

constexpr uint32_t EMR_SETWINDOWEXTEX = 9;
constexpr uint32_t EMR_SETVIEWPORTEXTEX = 11;
constexpr uint32_t EMR_SETMAPMODE = 17;
constexpr uint32_t MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;

uint32_t U32At(const std::vector<char>& data, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

void SetU32At(std::vector<char>& data, size_t at, uint32_t value)
{
    std::memcpy(data.data() + at, &value, sizeof value);
}

// A scaled mapping mode with a window extent and no viewport extent keeps
// the device's default viewport extent of 1 x 1, which libemf2svg does not
// assume (it collapses the whole drawing to a point). The record that sets
// it is added after the header in that case.
void AddDefaultViewportExtent(std::vector<char>& data)
{
    bool scaled = false, window = false;
    size_t position = 0;
    while (position + 8 <= data.size()) {
        const uint32_t type = U32At(data, position);
        const uint32_t bytes = U32At(data, position + 4);
        if (type == EMR_SETVIEWPORTEXTEX)
            return;
        if (type == EMR_SETMAPMODE && bytes >= 12)
            scaled = scaled || U32At(data, position + 8) == MM_ISOTROPIC || U32At(data, position + 8) == MM_ANISOTROPIC;
        window = window || type == EMR_SETWINDOWEXTEX;
        if (type == 14 || bytes < 8) // the end record
            break;
        position += bytes;
    }
    if (!scaled || !window)
        return;
    const uint32_t record[4] = {EMR_SETVIEWPORTEXTEX, 16, 1, 1};
    const size_t headerBytes = U32At(data, 4);
    data.insert(data.begin() + static_cast<ptrdiff_t>(headerBytes), reinterpret_cast<const char*>(record),
                reinterpret_cast<const char*>(record) + sizeof record);
    SetU32At(data, 48, static_cast<uint32_t>(data.size()));
    SetU32At(data, 52, U32At(data, 52) + 1);
}

std::string EmfToSvg(std::span<const uint8_t> data, int width, int height)
{
    generatorOptions options{};
    char nameSpace[] = "";
    options.nameSpace = nameSpace;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = width;
    options.imgHeight = height;
    std::vector<char> copy(data.begin(), data.end());
    AddDefaultViewportExtent(copy);
    char* text = nullptr;
    size_t length = 0;
    const int done = Lib().emf2svg(copy.data(), copy.size(), &text, &length, &options);
    std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (done == 0 || text == nullptr)
        throw EInvalidGraphic("The enhanced metafile cannot be played: its records are damaged");
    return std::string(text, length);
}

// ---- SVG to pixels through librsvg ------------------------------------------

struct TCairoDeleter {
    void operator()(cairo_surface_t* surface) const { Lib().cairo_surface_destroy(surface); }
    void operator()(cairo_t* context) const { Lib().cairo_destroy(context); }
};

struct TGObjectDeleter {
    void operator()(RsvgHandle* handle) const { Lib().g_object_unref(handle); }
};

[[noreturn]] void RefuseSvg(GError* error, const char* what)
{
    std::string message = std::string("The metafile cannot be drawn: ") + what;
    if (error != nullptr) {
        message += std::string(" (") + error->message + ")";
        Lib().g_error_free(error);
    }
    throw EInvalidGraphic(message);
}

// The target's premultiplied ARGB, as cairo left it, made straight.
void Unpremultiply(TBitmap32& target)
{
    for (int y = 0; y < target.Height(); ++y) {
        TColor32* row = target.ScanLine(y);
        for (int x = 0; x < target.Width(); ++x) {
            const uint32_t pixel = row[x];
            const uint32_t alpha = pixel >> 24;
            if (alpha == 255 || alpha == 0)
                continue;
            auto straight = [alpha](uint32_t channel) { return std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha); };
            row[x] = (alpha << 24) | (straight((pixel >> 16) & 0xFF) << 16) | (straight((pixel >> 8) & 0xFF) << 8) |
                     straight(pixel & 0xFF);
        }
    }
}

std::unique_ptr<RsvgHandle, TGObjectDeleter> ReadSvg(const std::string& svg)
{
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, TGObjectDeleter> handle(
        Lib().rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle)
        RefuseSvg(error, "its drawing could not be read");
    return handle;
}

// Pixels that cairo draws on in place: width x height of the target's
// ARGB words from (left, top) on. The drawing goes over what they hold,
// as premultiplied colour; no surface of the picture's size is made.
struct TPixelArea {
    TBitmap32* Target = nullptr;
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

void RenderSvg(std::string& svg, const TPixelArea& area)
{
    std::unique_ptr<RsvgHandle, TGObjectDeleter> handle = ReadSvg(svg);
    // The converter keeps the reference device's pixel shape, which need
    // not be square; the picture's frame is what fills the target, so the
    // drawing is stretched to it in each direction on its own.
    double width = 0, height = 0;
    if (!Lib().rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width <= 0 || height <= 0) {
        width = area.Width;
        height = area.Height;
    }
    const double scaleX = area.Width / width, scaleY = area.Height / height;
    if (KeepSvgWithinRenderer(svg, std::max(scaleX, scaleY)))
        handle = ReadSvg(svg);
    auto* bits = reinterpret_cast<unsigned char*>(area.Target->ScanLine(area.Top) + area.Left);
    const int stride = area.Target->Width() * static_cast<int>(sizeof(TColor32));
    std::unique_ptr<cairo_surface_t, TCairoDeleter> surface(Lib().cairo_image_surface_create_for_data(
        bits, CAIRO_FORMAT_ARGB32, area.Width, area.Height, stride));
    if (Lib().cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        RefuseSvg(nullptr, "no drawing surface of its size could be made");
    std::unique_ptr<cairo_t, TCairoDeleter> context(Lib().cairo_create(surface.get()));
    Lib().cairo_scale(context.get(), scaleX, scaleY);
    const RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    if (!Lib().rsvg_handle_render_document(handle.get(), context.get(), &viewport, &error))
        RefuseSvg(error, "its drawing failed");
    Lib().cairo_surface_flush(surface.get());
}

// The one opaque colour that fills rect of target, if there is one.
std::optional<TColor32> UniformOpaqueColor(const TBitmap32& target, const TRect& rect)
{
    const TColor32 first = target.Pixel(rect.Left, rect.Top);
    if (first >> 24 != 0xFF)
        return std::nullopt;
    for (int y = rect.Top; y < rect.Bottom; ++y) {
        const TColor32* row = target.ScanLine(y);
        for (int x = rect.Left; x < rect.Right; ++x)
            if (row[x] != first)
                return std::nullopt;
    }
    return first;
}

bool AllOpaque(const TBitmap32& target, const TRect& rect)
{
    for (int y = rect.Top; y < rect.Bottom; ++y) {
        const TColor32* row = target.ScanLine(y);
        for (int x = rect.Left; x < rect.Right; ++x)
            if (row[x] >> 24 != 0xFF)
                return false;
    }
    return true;
}

// Plays an enhanced metafile over the pixels of area, premultiplied.
void PlayEmf(std::span<const uint8_t> playable, const TPixelArea& area, std::unique_lock<std::mutex>& lock)
{
    std::string svg = EmfToSvg(playable, area.Width, area.Height);
    // Only text goes through FreeType; pictures without any are drawn while
    // other workers play theirs.
    if (svg.find("<text") == std::string::npos)
        lock.unlock();
    RenderSvg(svg, area);
}

} // namespace

// libemf2svg shuts fontconfig down (FcFini) at the end of every picture.
// Other threads use fontconfig at the same time (librsvg's text through
// pango, the desktop program's fonts), and the shutdown under them aborts
// the process. This definition takes the place of fontconfig's own for the
// whole program, so fontconfig stays up until the process ends; nothing
// else in the program shuts it down on purpose.
extern "C" void FcFini(void) {}

void PlayMetafile(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target)
{
    if (target.Empty())
        return;
    const std::span<const uint8_t> playable = data.first(std::min(data.size(), layout.PlayableBytes));
    std::unique_lock<std::mutex> lock(PlayerMutex());
    if (layout.Kind != TMetafileKind::mkEmf) {
        PlayWmf(playable, layout, target);
        return;
    }
    target.Clear(0);
    PlayEmf(playable, TPixelArea{&target, 0, 0, target.Width(), target.Height()}, lock);
    Unpremultiply(target);
}

bool PlayMetafileOver(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target,
                      const TRect& rect)
{
    if (rect.IsEmpty() || rect.Left < 0 || rect.Top < 0 || rect.Right > target.Width() ||
        rect.Bottom > target.Height())
        return false;
    const std::span<const uint8_t> playable = data.first(std::min(data.size(), layout.PlayableBytes));
    const TPixelArea area{&target, rect.Left, rect.Top, rect.Width(), rect.Height()};
    if (layout.Kind != TMetafileKind::mkEmf) {
        const std::optional<TColor32> background = UniformOpaqueColor(target, rect);
        if (!background)
            return false;
        std::unique_lock<std::mutex> lock(PlayerMutex());
        PlayWmfOver(playable, layout, *background, target, area.Left, area.Top, area.Width, area.Height);
        return true;
    }
    // Over opaque pixels premultiplied colour is straight colour, and
    // stays opaque: cairo draws on them as they are.
    if (!AllOpaque(target, rect))
        return false;
    std::unique_lock<std::mutex> lock(PlayerMutex());
    PlayEmf(playable, area, lock);
    return true;
}
