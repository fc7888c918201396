#include "MetafilePlayer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include "Bitmap32.h"
#include "Exceptions.h"

namespace {

// The libraries keep global state (font tables, locale-bound number
// printing); one picture is played at a time.
std::mutex& PlayerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// ---- WMF to SVG through libwmf ----------------------------------------------

// What one libwmf session may allocate, and how long it may play: a forged
// file must not be able to take the machine's memory or hang the batch.
constexpr size_t kMaxWmfHeapBytes = size_t{1} << 30;
constexpr auto kMaxPlayTime = std::chrono::seconds(60);

struct TWmfBudget {
    size_t Used = 0;
    std::chrono::steady_clock::time_point Deadline;
};

// Each block carries its size in front so that the budget can be returned.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

void* BudgetMalloc(void* context, size_t size)
{
    auto* budget = static_cast<TWmfBudget*>(context);
    if (size > kMaxWmfHeapBytes - budget->Used)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->Used += size;
    return block + kBlockHeader;
}

void BudgetFree(void* context, void* memory)
{
    if (memory == nullptr)
        return;
    auto* budget = static_cast<TWmfBudget*>(context);
    auto* block = static_cast<unsigned char*>(memory) - kBlockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    budget->Used -= size;
    std::free(block);
}

void* BudgetRealloc(void* context, void* memory, size_t size)
{
    if (memory == nullptr)
        return BudgetMalloc(context, size);
    auto* block = static_cast<unsigned char*>(memory) - kBlockHeader;
    size_t oldSize = 0;
    std::memcpy(&oldSize, block, sizeof oldSize);
    void* fresh = BudgetMalloc(context, size);
    if (fresh == nullptr)
        return nullptr;
    std::memcpy(fresh, memory, std::min(oldSize, size));
    BudgetFree(context, memory);
    return fresh;
}

int StopWhenLate(void* context, float)
{
    const auto* budget = static_cast<const TWmfBudget*>(context);
    return std::chrono::steady_clock::now() > budget->Deadline ? 1 : 0;
}

const char* WmfErrorText(wmf_error_t error)
{
    switch (error) {
    case wmf_E_InsMem: return "it needs more memory than a metafile may take";
    case wmf_E_BadFormat: return "its records are damaged";
    case wmf_E_EOF: return "it ends early";
    case wmf_E_UserExit: return "playing it took too long";
    default: return "the player failed";
    }
}

class TWmfSession {
public:
    explicit TWmfSession(TWmfBudget& budget)
    {
        wmfAPI_Options options{};
        options.context = &budget;
        options.malloc = BudgetMalloc;
        options.realloc = BudgetRealloc;
        options.free = BudgetFree;
        options.function = wmf_gd_function;
        const unsigned long flags =
            WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (wmf_api_create(&FApi, flags, &options) != wmf_E_None) {
            if (FApi != nullptr)
                wmf_api_destroy(FApi);
            throw EInvalidGraphic("The Windows metafile player could not start");
        }
        wmf_status_function(FApi, &budget, StopWhenLate);
    }
    ~TWmfSession() { wmf_api_destroy(FApi); }
    TWmfSession(const TWmfSession&) = delete;
    TWmfSession& operator=(const TWmfSession&) = delete;

    wmfAPI* Api() const { return FApi; }
    void Check(wmf_error_t error) const
    {
        if (error != wmf_E_None)
            throw EInvalidGraphic(std::string("The Windows metafile cannot be played: ") + WmfErrorText(error));
    }

private:
    wmfAPI* FApi = nullptr;
};

// libwmf's gd back end leaves a true-colour gd image: one int a pixel, row
// after row, 0x7FRRGGBB with gd's 7-bit alpha (0 opaque, 127 transparent).
void CopyGdPixels(const int* pixels, TBitmap32& target)
{
    for (int y = 0; y < target.Height(); ++y) {
        const int* source = pixels + static_cast<size_t>(y) * static_cast<size_t>(target.Width());
        TColor32* row = target.ScanLine(y);
        for (int x = 0; x < target.Width(); ++x) {
            const uint32_t pixel = static_cast<uint32_t>(source[x]);
            const uint32_t gdAlpha = (pixel >> 24) & 0x7F;
            const uint32_t alpha = gdAlpha == 0 ? 255 : gdAlpha == 127 ? 0 : (127 - gdAlpha) * 255 / 127;
            row[x] = (alpha << 24) | (pixel & 0xFFFFFF);
        }
    }
}

// The picture's logical rectangle when the file gives one, else what the
// records draw.
wmfD_Rect PictureBox(const TMetafileLayout& layout, const wmfD_Rect& drawn)
{
    if (layout.LogicalRight <= layout.LogicalLeft || layout.LogicalBottom <= layout.LogicalTop)
        return drawn;
    wmfD_Rect box{};
    box.TL.x = static_cast<float>(layout.LogicalLeft);
    box.TL.y = static_cast<float>(layout.LogicalTop);
    box.BR.x = static_cast<float>(layout.LogicalRight);
    box.BR.y = static_cast<float>(layout.LogicalBottom);
    return box;
}

void PlayWmf(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target)
{
    TWmfBudget budget;
    budget.Deadline = std::chrono::steady_clock::now() + kMaxPlayTime;
    TWmfSession session(budget);
    wmfAPI* api = session.Api();
    // libwmf reads the buffer without writing to it.
    session.Check(wmf_mem_open(api, const_cast<unsigned char*>(data.data()), static_cast<long>(data.size())));
    wmfD_Rect drawn{};
    session.Check(wmf_scan(api, 0, &drawn));
    wmfD_Rect box = PictureBox(layout, drawn);
    wmf_gd_t* gd = WMF_GD_GetData(api);
    gd->type = wmf_gd_image;
    gd->bbox = box;
    gd->width = static_cast<unsigned int>(target.Width());
    gd->height = static_cast<unsigned int>(target.Height());
    session.Check(wmf_play(api, 0, &box));
    const int* pixels = gd->gd_image != nullptr ? wmf_gd_image_pixels(gd->gd_image) : nullptr;
    if (pixels == nullptr)
        session.Check(wmf_E_DeviceError);
    CopyGdPixels(pixels, target);
}

// ---- EMF to SVG through libemf2svg --------------------------------------------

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
    // The converter reads the buffer without writing to it.
    std::vector<char> copy(data.begin(), data.end());
    char* text = nullptr;
    size_t length = 0;
    const int done = emf2svg(copy.data(), copy.size(), &text, &length, &options);
    std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (done == 0 || text == nullptr)
        throw EInvalidGraphic("The enhanced metafile cannot be played: its records are damaged");
    return std::string(text, length);
}

// ---- SVG to pixels through librsvg ------------------------------------------

struct TCairoDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

struct TGObjectDeleter {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};

[[noreturn]] void RefuseSvg(GError* error, const char* what)
{
    std::string message = std::string("The metafile cannot be drawn: ") + what;
    if (error != nullptr) {
        message += std::string(" (") + error->message + ")";
        g_error_free(error);
    }
    throw EInvalidGraphic(message);
}

// Cairo's premultiplied ARGB rows to straight ARGB rows of the target.
void CopySurface(cairo_surface_t* surface, TBitmap32& target)
{
    cairo_surface_flush(surface);
    const unsigned char* bits = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < target.Height(); ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(bits + static_cast<ptrdiff_t>(y) * stride);
        TColor32* row = target.ScanLine(y);
        for (int x = 0; x < target.Width(); ++x) {
            const uint32_t pixel = source[x];
            const uint32_t alpha = pixel >> 24;
            if (alpha == 255 || alpha == 0) {
                row[x] = pixel;
                continue;
            }
            auto straight = [alpha](uint32_t channel) { return std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha); };
            row[x] = (alpha << 24) | (straight((pixel >> 16) & 0xFF) << 16) | (straight((pixel >> 8) & 0xFF) << 8) |
                     straight(pixel & 0xFF);
        }
    }
}

void RenderSvg(const std::string& svg, TBitmap32& target)
{
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, TGObjectDeleter> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle)
        RefuseSvg(error, "its drawing could not be read");
    std::unique_ptr<cairo_surface_t, TCairoDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.Width(), target.Height()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        RefuseSvg(nullptr, "no drawing surface of its size could be made");
    std::unique_ptr<cairo_t, TCairoDeleter> context(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, static_cast<double>(target.Width()), static_cast<double>(target.Height())};
    if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &error))
        RefuseSvg(error, "its drawing failed");
    CopySurface(surface.get(), target);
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
    const std::lock_guard<std::mutex> lock(PlayerMutex());
    if (layout.Kind == TMetafileKind::mkEmf)
        RenderSvg(EmfToSvg(playable, target.Width(), target.Height()), target);
    else
        PlayWmf(playable, layout, target);
}
