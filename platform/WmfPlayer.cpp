#include "WmfPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


#include "Bitmap32.h"
#include "Exceptions.h"
#include "MetafileLibraries.h"

#include <libwmf/ipa.h>

namespace {

// What one libwmf session may allocate, and how long the playing of one
// picture may take, its scans and plays together: a forged file must not be
// able to take the machine's memory or hold the batch. libwmf asks between
// records whether to go on, so a record that is slow by itself is kept
// short by the coordinate bounds below rather than by the deadline.
constexpr size_t kMaxWmfHeapBytes = size_t{1} << 30;
constexpr auto kMaxPlayTime = std::chrono::seconds(6);
using TDeadline = std::chrono::steady_clock::time_point;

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
    case wmf_E_UserExit: return "playing it takes longer than a picture may take";
    default: return "the player failed";
    }
}

[[noreturn]] void RefusePlaying(wmf_error_t error)
{
    throw EInvalidGraphic(std::string("The Windows metafile cannot be played: ") + WmfErrorText(error));
}

// Where filled shapes may reach, in libwmf's device units: the picture's
// box and a margin around it. The coordinate bounds below keep shapes to
// the picture while the records keep the mapping they set up first; these
// hold whatever the mapping, in the player's own drawing calls, and are a
// little wider so that they leave what those bounds drew as it was.
struct TDeviceBounds {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Set = false;
};

void ClampPoint(wmfD_Coord& point, const TDeviceBounds& bounds)
{
    point.x = std::clamp(point.x, bounds.Left, bounds.Right);
    point.y = std::clamp(point.y, bounds.Top, bounds.Bottom);
}

// What the wrapped drawing calls need: the gd back end's own calls and the
// bounds of the current play. It hangs on the session's API as its user
// data, which libwmf leaves to the program.
struct TDeviceGuard {
    wmfFunctionReference Original{};
    TDeviceBounds Bounds;
};

TDeviceGuard& GuardOf(wmfAPI* api)
{
    return *static_cast<TDeviceGuard*>(api->user_data);
}

template <typename TShape> void DrawBoxed(wmfAPI* api, TShape* shape, void (*wmfFunctionReference::*call)(wmfAPI*, TShape*))
{
    const TDeviceGuard& guard = GuardOf(api);
    TShape bounded = *shape;
    if (guard.Bounds.Set) {
        ClampPoint(bounded.TL, guard.Bounds);
        ClampPoint(bounded.BR, guard.Bounds);
    }
    (guard.Original.*call)(api, &bounded);
}

void DrawBoundedPolygon(wmfAPI* api, wmfPolyLine_t* polygon)
{
    const TDeviceGuard& guard = GuardOf(api);
    if (!guard.Bounds.Set || polygon->pt == nullptr) {
        guard.Original.draw_polygon(api, polygon);
        return;
    }
    std::vector<wmfD_Coord> points(polygon->pt, polygon->pt + polygon->count);
    for (wmfD_Coord& point : points)
        ClampPoint(point, guard.Bounds);
    wmfPolyLine_t bounded = *polygon;
    bounded.pt = points.data();
    guard.Original.draw_polygon(api, &bounded);
}

void DrawBoundedPolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons)
{
    const TDeviceGuard& guard = GuardOf(api);
    if (!guard.Bounds.Set || polygons->pt == nullptr || polygons->count == nullptr) {
        guard.Original.draw_polypolygon(api, polygons);
        return;
    }
    std::vector<std::vector<wmfD_Coord>> points(polygons->npoly);
    std::vector<wmfD_Coord*> starts(polygons->npoly, nullptr);
    for (size_t i = 0; i < points.size(); ++i) {
        if (polygons->pt[i] == nullptr)
            continue;
        points[i].assign(polygons->pt[i], polygons->pt[i] + polygons->count[i]);
        for (wmfD_Coord& point : points[i])
            ClampPoint(point, guard.Bounds);
        starts[i] = points[i].data();
    }
    wmfPolyPoly_t bounded = *polygons;
    bounded.pt = starts.data();
    guard.Original.draw_polypolygon(api, &bounded);
}

// Puts the bounded calls in the place of the gd back end's filling calls.
void GuardDrawing(wmfAPI* api, TDeviceGuard& guard)
{
    auto* calls = static_cast<wmfFunctionReference*>(api->function_reference);
    guard.Original = *calls;
    api->user_data = &guard;
    calls->draw_rectangle = [](wmfAPI* a, wmfDrawRectangle_t* r) { DrawBoxed(a, r, &wmfFunctionReference::draw_rectangle); };
    calls->draw_ellipse = [](wmfAPI* a, wmfDrawArc_t* e) { DrawBoxed(a, e, &wmfFunctionReference::draw_ellipse); };
    calls->draw_arc = [](wmfAPI* a, wmfDrawArc_t* e) { DrawBoxed(a, e, &wmfFunctionReference::draw_arc); };
    calls->draw_pie = [](wmfAPI* a, wmfDrawArc_t* e) { DrawBoxed(a, e, &wmfFunctionReference::draw_pie); };
    calls->draw_chord = [](wmfAPI* a, wmfDrawArc_t* e) { DrawBoxed(a, e, &wmfFunctionReference::draw_chord); };
    calls->draw_polygon = DrawBoundedPolygon;
    calls->draw_polypolygon = DrawBoundedPolyPolygon;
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
        options.function = Lib().wmf_gd_function;
        const unsigned long flags =
            WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (Lib().wmf_api_create(&FApi, flags, &options) != wmf_E_None) {
            if (FApi != nullptr)
                Lib().wmf_api_destroy(FApi);
            throw EInvalidGraphic("The Windows metafile player could not start");
        }
        Lib().wmf_status_function(FApi, &budget, StopWhenLate);
        GuardDrawing(FApi, FGuard);
    }
    ~TWmfSession() { Lib().wmf_api_destroy(FApi); }
    TWmfSession(const TWmfSession&) = delete;
    TWmfSession& operator=(const TWmfSession&) = delete;

    wmfAPI* Api() const { return FApi; }
    void Check(wmf_error_t error) const
    {
        if (error != wmf_E_None)
            RefusePlaying(error);
    }

    // Keeps the filled shapes of the plays to come within bounds.
    void Bound(const TDeviceBounds& bounds) const { FGuard.Bounds = bounds; }

private:
    wmfAPI* FApi = nullptr;
    mutable TDeviceGuard FGuard;
};

// ---- Splicing records ------------------------------------------------------

void PutWord(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutRecord(std::vector<uint8_t>& out, uint16_t function, std::initializer_list<int> words)
{
    const uint32_t size = static_cast<uint32_t>(3 + words.size());
    PutWord(out, static_cast<int>(size & 0xFFFF));
    PutWord(out, static_cast<int>(size >> 16));
    PutWord(out, function);
    for (int word : words)
        PutWord(out, word);
}

uint32_t U32At(std::span<const uint8_t> data, size_t at)
{
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
           uint32_t{data[at + 3]} << 24;
}

size_t HeaderEnd(const TMetafileLayout& layout)
{
    return (layout.Kind == TMetafileKind::mkPlaceableWmf ? 22 : 0) + 18;
}

bool SetsMapping(uint16_t function)
{
    switch (function) {
    case 0x0103: // SETMAPMODE
    case 0x020B: case 0x020C: case 0x020D: case 0x020E: // window and viewport origin and extent
    case 0x020F: case 0x0211: case 0x0410: case 0x0412: // their offsets and scales
        return true;
    default:
        return false;
    }
}

bool SetsOnlyState(uint16_t function)
{
    switch (function) {
    case 0x0102: case 0x0104: case 0x0105: case 0x0106: case 0x0107: case 0x012E: case 0x0201: case 0x0209:
    case 0x001E: case 0x0626: // modes, colours, SAVEDC, ESCAPE
        return true;
    default:
        return false;
    }
}

// Where the records have set up their coordinates: after the last mapping
// record of the leading run of records that set state but draw nothing.
size_t MappingEnd(std::span<const uint8_t> data, const TMetafileLayout& layout)
{
    size_t position = HeaderEnd(layout);
    size_t end = position;
    while (position + 6 <= data.size()) {
        const size_t bytes = static_cast<size_t>(U32At(data, position)) * 2;
        const uint16_t function = static_cast<uint16_t>(data[position + 4] | data[position + 5] << 8);
        if (!SetsMapping(function) && !SetsOnlyState(function))
            break;
        position += bytes;
        if (SetsMapping(function))
            end = position;
    }
    return end;
}

// The records before `at`, then inserted, then the records from `from` on;
// the header's size in words is made to match, and its object count to
// hold at least one object.
std::vector<uint8_t> Splice(std::span<const uint8_t> data, const TMetafileLayout& layout, size_t at,
                            const std::vector<uint8_t>& inserted, size_t from, int objects = 1)
{
    std::vector<uint8_t> out(data.begin(), data.begin() + static_cast<ptrdiff_t>(at));
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(from), data.end());
    const size_t header = HeaderEnd(layout) - 18;
    const uint32_t words = static_cast<uint32_t>((out.size() - header) / 2);
    for (int i = 0; i < 4; ++i)
        out[header + 6 + i] = static_cast<uint8_t>(words >> (8 * i));
    if ((out[header + 10] | out[header + 11] << 8) < objects) {
        out[header + 10] = static_cast<uint8_t>(objects);
        out[header + 11] = 0;
    }
    return out;
}

bool HasLogicalRect(const TMetafileLayout& layout)
{
    return layout.LogicalRight > layout.LogicalLeft && layout.LogicalBottom > layout.LogicalTop;
}

void PutLogicalRectangle(std::vector<uint8_t>& out, const TMetafileLayout& layout, int margin)
{
    PutRecord(out, 0x041B, {layout.LogicalBottom + margin, layout.LogicalRight + margin, layout.LogicalTop - margin,
                            layout.LogicalLeft - margin});
}

// ---- Playing ------------------------------------------------------------------

int CollectBytes(void* context, char* buffer, int length)
{
    static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(std::max(length, 0)));
    return length;
}

struct TPngSource {
    const std::string* Bytes;
    size_t Position = 0;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* source = static_cast<TPngSource*>(closure);
    if (length > source->Bytes->size() - source->Position)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->Bytes->data() + source->Position, length);
    source->Position += length;
    return CAIRO_STATUS_SUCCESS;
}

// Hands the rows of the PNG that libwmf wrote, which must be width x height,
// to rowSink(y, row) as 0x??RRGGBB words, top row first.
template <typename TRowSink>
void DecodePngRows(const std::string& png, int width, int height, TRowSink&& rowSink)
{
    TPngSource source{&png};
    cairo_surface_t* surface = Lib().cairo_image_surface_create_from_png_stream(ReadPngBytes, &source);
    const bool usable = Lib().cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                        Lib().cairo_image_surface_get_width(surface) == width &&
                        Lib().cairo_image_surface_get_height(surface) == height;
    if (usable) {
        Lib().cairo_surface_flush(surface);
        const unsigned char* bits = Lib().cairo_image_surface_get_data(surface);
        const int stride = Lib().cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y)
            rowSink(y, reinterpret_cast<const uint32_t*>(bits + static_cast<ptrdiff_t>(y) * stride));
    }
    Lib().cairo_surface_destroy(surface);
    if (!usable)
        throw EInvalidGraphic("The Windows metafile cannot be played: the player gave no picture");
}

// The RGB of the PNG that libwmf wrote, which must be width x height.
std::vector<uint32_t> DecodePng(const std::string& png, int width, int height)
{
    std::vector<uint32_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height));
    DecodePngRows(png, width, height, [&rgb, width](int y, const uint32_t* row) {
        uint32_t* out = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x)
            out[x] = row[x] & 0xFFFFFF;
    });
    return rgb;
}

class TWmfPlay {
public:
    TWmfPlay(std::span<const uint8_t> data, TDeadline deadline) : FSession(FBudget)
    {
        FBudget.Deadline = deadline;
        // libwmf reads the buffer without writing to it.
        auto* bytes = const_cast<unsigned char*>(data.data());
        FSession.Check(Lib().wmf_mem_open(Api(), bytes, static_cast<long>(data.size())));
    }
    wmfAPI* Api() const { return FSession.Api(); }
    wmfD_Rect Scan() const
    {
        wmfD_Rect drawn{};
        FSession.Check(Lib().wmf_scan(Api(), 0, &drawn));
        return drawn;
    }
    // Plays onto libwmf's gd image, which starts opaque white, with box
    // (device units) mapped onto the whole image; returns the image as PNG.
    // The image comes out as PNG bytes: the gd back end frees its image only
    // when it writes it, and a played image must not stay behind.
    std::string PlayToPng(wmfD_Rect box, int width, int height, const TDeviceBounds& bounds) const
    {
        FSession.Bound(bounds);
        wmf_gd_t* gd = WMF_GD_GetData(Api());
        gd->type = wmf_gd_png;
        gd->bbox = box;
        gd->width = static_cast<unsigned int>(width);
        gd->height = static_cast<unsigned int>(height);
        std::string png;
        gd->sink.context = &png;
        gd->sink.function = CollectBytes;
        gd->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER; // written through the sink
        FSession.Check(Lib().wmf_play(Api(), 0, &box));
        return png;
    }
    // The same, as the image's RGB pixels.
    std::vector<uint32_t> Play(wmfD_Rect box, int width, int height, const TDeviceBounds& bounds) const
    {
        return DecodePng(PlayToPng(box, width, height, bounds), width, height);
    }

private:
    TWmfBudget FBudget;
    TWmfSession FSession;
};

// libwmf draws into one image the size of the picture and hands it over
// only as PNG bytes, which are then decoded: with the target, three copies
// of the picture at once. Pictures above kMaxBandPixels are played band by
// band, each band its rows of the box, so that the copies are of a band.
constexpr int64_t kMaxBandPixels = int64_t{1} << 23;

int BandRows(int width, int height)
{
    if (int64_t{width} * height <= kMaxBandPixels)
        return height;
    return static_cast<int>(std::max<int64_t>(1, kMaxBandPixels / width));
}

// The rows [bandTop, bandTop + bandHeight) of box, whose height is height pixels.
wmfD_Rect BandOf(const wmfD_Rect& box, int height, int bandTop, int bandHeight)
{
    if (bandHeight == height)
        return box;
    const double rowHeight = (double(box.BR.y) - box.TL.y) / height;
    wmfD_Rect band = box;
    band.TL.y = static_cast<float>(box.TL.y + rowHeight * bandTop);
    band.BR.y = static_cast<float>(box.TL.y + rowHeight * (bandTop + bandHeight));
    return band;
}

// The logical rows of the picture that rows [bandTop, bandTop + bandHeight)
// of its height show, whichever way the mapping turns y, with a few rows to
// spare, as the picture rectangle of a copy of layout.
TMetafileLayout BandLayout(const TMetafileLayout& layout, int height, int bandTop, int bandHeight)
{
    const double unitsPerRow = double(layout.LogicalBottom - layout.LogicalTop) / height;
    const double spare = 2 * unitsPerRow + 2;
    const double downTop = layout.LogicalTop + unitsPerRow * bandTop;
    const double upTop = layout.LogicalBottom - unitsPerRow * (bandTop + bandHeight);
    TMetafileLayout band = layout;
    band.LogicalTop = std::max(layout.LogicalTop, static_cast<int>(std::min(downTop, upTop) - spare));
    band.LogicalBottom =
        std::min(layout.LogicalBottom, static_cast<int>(std::max(downTop, upTop) + unitsPerRow * bandHeight + spare));
    return band;
}

// Calls playBand(bandTop, bandHeight) for each band of a width x height
// picture, top first; the deadline is checked between bands as libwmf checks
// it between records.
template <typename TPlayBand>
void ForEachBand(int width, int height, TDeadline deadline, TPlayBand&& playBand)
{
    const int bandRows = BandRows(width, height);
    for (int bandTop = 0; bandTop < height; bandTop += bandRows) {
        if (bandTop > 0 && std::chrono::steady_clock::now() > deadline)
            RefusePlaying(wmf_E_UserExit);
        playBand(bandTop, std::min(bandRows, height - bandTop));
    }
}

// The RGB pixels of box played from data onto width x height pixels.
std::vector<uint32_t> PlayOnce(std::span<const uint8_t> data, TDeadline deadline, const wmfD_Rect& box, int width,
                               int height, const TDeviceBounds& bounds)
{
    const TWmfPlay play(data, deadline);
    play.Scan();
    return play.Play(box, width, height, bounds);
}

// The device rectangle of the picture: where libwmf puts the logical
// picture rectangle once the records have set up their coordinates, found
// by scanning a copy that draws only that rectangle. Without a logical
// rectangle, what the records draw.
wmfD_Rect PictureBox(std::span<const uint8_t> data, const TMetafileLayout& layout, const wmfD_Rect& drawn,
                     TDeadline deadline)
{
    if (!HasLogicalRect(layout))
        return drawn;
    const size_t at = MappingEnd(data, layout);
    std::vector<uint8_t> probe;
    PutLogicalRectangle(probe, layout, 0);
    PutRecord(probe, 0x0000, {}); // EOF
    const std::vector<uint8_t> probed = Splice(data, layout, at, probe, data.size());
    const wmfD_Rect box = TWmfPlay(probed, deadline).Scan();
    return box.BR.x > box.TL.x && box.BR.y > box.TL.y ? box : drawn;
}

// The same metafile with colorRef (0x00BBGGRR) painted over the picture
// before its drawing records: the device context is saved, a brush of that
// colour fills the picture, the context is restored and the brush deleted,
// so the file's records find the state and object slots they would have
// found.
// Without outline the rectangle is painted with an invisible pen too (into
// slot 1), so that the default black pen leaves no frame at its edge.
std::vector<uint8_t> OverColor(std::span<const uint8_t> data, const TMetafileLayout& layout, uint32_t colorRef,
                               bool withoutOutline = false)
{
    std::vector<uint8_t> prefix;
    PutRecord(prefix, 0x001E, {}); // SAVEDC
    PutRecord(prefix, 0x02FC, {0, static_cast<int>(colorRef & 0xFFFF), static_cast<int>(colorRef >> 16), 0});
    // CREATEBRUSHINDIRECT: solid, into slot 0
    PutRecord(prefix, 0x012D, {0});          // SELECTOBJECT
    if (withoutOutline) {
        PutRecord(prefix, 0x02FA, {5, 0, 0, 0, 0}); // CREATEPENINDIRECT: PS_NULL, into slot 1
        PutRecord(prefix, 0x012D, {1});
    }
    PutLogicalRectangle(prefix, layout, 2);
    PutRecord(prefix, 0x0127, {0xFFFF}); // RESTOREDC -1
    PutRecord(prefix, 0x01F0, {0});      // DELETEOBJECT
    if (withoutOutline)
        PutRecord(prefix, 0x01F0, {1});
    const size_t at = MappingEnd(data, layout);
    return Splice(data, layout, at, prefix, at, withoutOutline ? 2 : 1);
}

// From the same picture over white and over black, per channel
// white = a*c + (1-a)*255 and black = a*c: the coverage a and the colour c.
// The rows start at row top of target and fill it to its width.
void Unblend(const std::vector<uint32_t>& overWhite, const std::vector<uint32_t>& overBlack, TBitmap32& target,
             int top)
{
    const int rows = static_cast<int>(overWhite.size() / static_cast<size_t>(target.Width()));
    size_t i = 0;
    for (int y = top; y < top + rows; ++y) {
        TColor32* row = target.ScanLine(y);
        for (int x = 0; x < target.Width(); ++x, ++i) {
            const uint32_t w = overWhite[i], b = overBlack[i];
            if (w == b) {
                row[x] = 0xFF000000u | w;
                continue;
            }
            int difference = 0;
            for (int shift = 0; shift < 24; shift += 8)
                difference += static_cast<int>((w >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            const int alpha = std::clamp(255 - difference / 3, 0, 255);
            if (alpha == 0) {
                row[x] = 0;
                continue;
            }
            uint32_t color = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int channel = static_cast<int>((b >> shift) & 0xFF);
                color |= static_cast<uint32_t>(std::min(255, (channel * 255 + alpha / 2) / alpha)) << shift;
            }
            row[x] = (static_cast<uint32_t>(alpha) << 24) | color;
        }
    }
}

// libwmf's gd back end draws a wide pen in time that grows with the square
// of its width, and dereferences a null glyph when a font is many thousand
// pixels large: a forged pen would hold playback for minutes, a forged font
// would crash it. Pens are kept to kMaxPenPixels on the picture and fonts to
// kMaxFontPixels, far beyond what a drawing means.
constexpr int kMaxPenPixels = 64;
constexpr int kMaxFontPixels = 2048;
constexpr int kDefaultFontPixels = 16;

// The signed 16-bit little-endian value at `at`, and its store (kept to
// the 16-bit range).
int ShortAt(const std::vector<uint8_t>& data, size_t at)
{
    return static_cast<int16_t>(data[at] | data[at + 1] << 8);
}

void SetShortAt(std::vector<uint8_t>& data, size_t at, int value)
{
    const int clamped = std::clamp(value, -32768, 32767);
    data[at] = static_cast<uint8_t>(clamped);
    data[at + 1] = static_cast<uint8_t>(clamped >> 8);
}

// Clamps the signed 16-bit value at `at` to [-limit, limit], or to
// [0, limit] for a size that libwmf reads without its sign.
void ClampShortAt(std::vector<uint8_t>& data, size_t at, int limit, bool unsignedSize = false)
{
    const int value = ShortAt(data, at);
    SetShortAt(data, at, unsignedSize ? std::min(std::abs(value), limit) : std::clamp(value, -limit, limit));
}

// libwmf resamples a bitmap over its whole destination, clipped or not, so
// a forged destination of millions of pixels holds playback for minutes.
// Bitmaps drawn over more than kMaxBitmapCover times the picture's area (plus
// a megapixel) are refused.
constexpr double kMaxBitmapCover = 4.0;

// The byte offsets of the destination height and width in the parameters
// of the bitmap records, or {0, 0} for other records.
std::pair<size_t, size_t> BitmapDestination(uint16_t function)
{
    switch (function) {
    case 0x0F43: return {14, 16}; // STRETCHDIB
    case 0x0B41: case 0x0B23: return {12, 14}; // DIBSTRETCHBLT, STRETCHBLT
    case 0x0940: case 0x0922: return {8, 10}; // DIBBITBLT, BITBLT
    case 0x0D33: return {10, 12}; // SETDIBTODEV
    default: return {0, 0};
    }
}

// A negative destination extent (a mirrored bitmap) makes libwmf run for
// seconds over a small bitmap; the rectangle is turned the right way round
// instead, so the bitmap lands where it belongs, unmirrored.
void NormaliseBitmapDestination(std::vector<uint8_t>& data, size_t position, size_t bytes, uint16_t function,
                                double unitsPerPixel, const TMetafileLayout& layout)
{
    const auto [heightAt, widthAt] = BitmapDestination(function);
    if (widthAt == 0 || bytes < 6 + widthAt + 6)
        return; // the destination's y and x follow its width
    const size_t base = position + 6;
    const auto get = [&](size_t offset) { return ShortAt(data, base + offset); };
    const auto set = [&](size_t offset, int value) { SetShortAt(data, base + offset, value); };
    const int height = get(heightAt), width = get(widthAt);
    const double pixels = std::abs(height) / unitsPerPixel * (std::abs(width) / unitsPerPixel);
    if (pixels > kMaxBitmapCover * double(layout.Width) * layout.Height + 1e6)
        throw EInvalidGraphic("A bitmap in the Windows metafile is drawn far larger than the picture");
    if (height < 0) {
        set(widthAt + 2, get(widthAt + 2) + height); // y
        set(heightAt, -height);
    }
    if (width < 0) {
        set(widthAt + 4, get(widthAt + 4) + width); // x
        set(widthAt, -width);
    }
}

// libwmf's gd back end fills a shape pixel by pixel over its whole extent,
// whether it lies on the picture or not: one rectangle at the 16-bit limits
// held playback for half a minute. The corners of filled shapes are kept to
// the picture's logical rectangle and a margin of a quarter of its size
// (and at least kMinMarginPixels, beyond the widest pen) on each side, which
// leaves rectangles as they were on the picture and bounds the work of any
// one record to a few times the picture's area. The bound holds while the
// records keep the coordinates they set up first; after a later change of
// the mapping it is no longer known where the picture lies, and the deadline
// alone bounds playback.
constexpr int kMinMarginPixels = 4 * kMaxPenPixels;

struct TCoordinateBounds {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The margin beyond a picture extent of that many units.
double ShapeMargin(double extent, double unitsPerPixel)
{
    return std::max(extent / 4, kMinMarginPixels * unitsPerPixel);
}

TCoordinateBounds ShapeBounds(const TMetafileLayout& layout, double unitsPerPixel)
{
    const auto margin = [unitsPerPixel](int extent) { return static_cast<int>(ShapeMargin(extent, unitsPerPixel)); };
    const int marginX = margin(layout.LogicalRight - layout.LogicalLeft);
    const int marginY = margin(layout.LogicalBottom - layout.LogicalTop);
    return {std::max(layout.LogicalLeft - marginX, -32768), std::max(layout.LogicalTop - marginY, -32768),
            std::min(layout.LogicalRight + marginX, 32767), std::min(layout.LogicalBottom + marginY, 32767)};
}

// The device-unit bounds of filled shapes on a width x height picture whose
// box is box: a little beyond the margin of ShapeBounds.
TDeviceBounds DeviceBounds(const wmfD_Rect& box, int width, int height)
{
    const auto range = [](float from, float to, int pixels) {
        const double low = std::min(from, to), high = std::max(from, to);
        const double unitsPerPixel = (high - low) / std::max(pixels, 1);
        const double margin = ShapeMargin(high - low, unitsPerPixel) * 1.01 + 2 * unitsPerPixel + 1;
        return std::pair{static_cast<float>(low - margin), static_cast<float>(high + margin)};
    };
    const auto [left, right] = range(box.TL.x, box.BR.x, width);
    const auto [top, bottom] = range(box.TL.y, box.BR.y, height);
    return {left, top, right, bottom, true};
}

// The byte offset, within the parameters, of the first of `count` (y, x)
// pairs of a filled shape's corners or points, or count 0 for records that
// fill nothing. Words come in the records' own order: y before x for the
// corner pairs, x before y for the points of polygons.
struct TShapeCoordinates {
    size_t Offset = 0;
    size_t Count = 0;
    bool PointsXFirst = false;
};

TShapeCoordinates ShapeCoordinates(uint16_t function, std::span<const uint8_t> params)
{
    const auto u16 = [&params](size_t at) { return static_cast<size_t>(params[at] | params[at + 1] << 8); };
    switch (function) {
    case 0x041B: case 0x0418: return {0, 2}; // RECTANGLE, ELLIPSE: bottom, right, top, left
    case 0x061C: return {4, 2};              // ROUNDRECT: the corner's size first
    case 0x0817: case 0x081A: case 0x0830: return {8, 2}; // ARC, PIE, CHORD: the radials first
    case 0x0324:                                          // POLYGON
        return params.size() >= 2 ? TShapeCoordinates{2, u16(0), true} : TShapeCoordinates{};
    case 0x0538: { // POLYPOLYGON: the polygon count, the point counts, the points
        if (params.size() < 2)
            return {};
        const size_t polygons = u16(0);
        size_t points = 0;
        for (size_t i = 0; i < polygons && 2 + i * 2 + 2 <= params.size(); ++i)
            points += u16(2 + i * 2);
        return {2 + polygons * 2, points, true};
    }
    default: return {};
    }
}

void ClampShapeCoordinates(std::vector<uint8_t>& data, size_t position, size_t bytes, uint16_t function,
                           const TCoordinateBounds& bounds)
{
    const std::span<const uint8_t> params(data.data() + position + 6, bytes - 6);
    const TShapeCoordinates shape = ShapeCoordinates(function, params);
    for (size_t i = 0; i < shape.Count; ++i) {
        const size_t at = shape.Offset + i * 4;
        if (at + 4 > params.size())
            break; // CheckMetafile has made sure the counted points are there; this keeps to the record
        const size_t xAt = position + 6 + at + (shape.PointsXFirst ? 0 : 2);
        const size_t yAt = position + 6 + at + (shape.PointsXFirst ? 2 : 0);
        SetShortAt(data, xAt, std::clamp(ShortAt(data, xAt), bounds.Left, bounds.Right));
        SetShortAt(data, yAt, std::clamp(ShortAt(data, yAt), bounds.Top, bounds.Bottom));
    }
}

std::vector<uint8_t> WithBoundedSizes(std::span<const uint8_t> data, const TMetafileLayout& layout)
{
    std::vector<uint8_t> copy(data.begin(), data.end());
    const double unitsPerPixel =
        HasLogicalRect(layout)
            ? std::max(double(layout.LogicalRight - layout.LogicalLeft) / layout.Width,
                       double(layout.LogicalBottom - layout.LogicalTop) / layout.Height)
            : 1.0;
    const auto inUnits = [unitsPerPixel](int pixels) {
        return static_cast<int>(std::clamp(pixels * unitsPerPixel, 1.0, 32767.0));
    };
    const TCoordinateBounds bounds = ShapeBounds(layout, unitsPerPixel);
    const size_t mappingEnd = MappingEnd(copy, layout);
    bool mappingKept = HasLogicalRect(layout);
    size_t position = HeaderEnd(layout);
    while (position + 6 <= copy.size()) {
        const size_t bytes = static_cast<size_t>(U32At(copy, position)) * 2;
        const uint16_t function = static_cast<uint16_t>(copy[position + 4] | copy[position + 5] << 8);
        if (position >= mappingEnd && SetsMapping(function))
            mappingKept = false;
        if (mappingKept && bytes >= 6 && position + bytes <= copy.size())
            ClampShapeCoordinates(copy, position, bytes, function, bounds);
        if (function == 0x02FA && bytes >= 6 + 4) // CREATEPENINDIRECT: style, then the width
            ClampShortAt(copy, position + 8, inUnits(kMaxPenPixels), true);
        if (function == 0x02FB && bytes >= 6 + 4) { // CREATEFONTINDIRECT: height, width
            ClampShortAt(copy, position + 6, inUnits(kMaxFontPixels));
            // Height 0 asks for the default size; libwmf's text drawing takes
            // close to a minute over some such fonts, so it is given one.
            if (ShortAt(copy, position + 6) == 0)
                SetShortAt(copy, position + 6, -inUnits(kDefaultFontPixels));
            // A character far wider than it is high crashes the text drawing too.
            const int height = std::abs(ShortAt(copy, position + 6));
            ClampShortAt(copy, position + 8, std::min(inUnits(kMaxFontPixels), 4 * std::max(height, inUnits(16))));
        }
        NormaliseBitmapDestination(copy, position, bytes, function, unitsPerPixel, layout);
        if (function == 0x0000 || bytes < 6)
            break;
        position += bytes;
    }
    return copy;
}

} // namespace

void PlayWmf(std::span<const uint8_t> source, const TMetafileLayout& layout, TBitmap32& target)
{
    const TDeadline deadline = std::chrono::steady_clock::now() + kMaxPlayTime;
    const std::vector<uint8_t> data = WithBoundedSizes(source, layout);
    const wmfD_Rect box = PictureBox(data, layout, TWmfPlay(data, deadline).Scan(), deadline);
    const int width = target.Width(), height = target.Height();
    const TDeviceBounds bounds = DeviceBounds(box, width, height);
    ForEachBand(width, height, deadline, [&](int bandTop, int bandHeight) {
        const wmfD_Rect bandBox = BandOf(box, height, bandTop, bandHeight);
        const std::vector<uint32_t> overWhite = PlayOnce(data, deadline, bandBox, width, bandHeight, bounds);
        if (!HasLogicalRect(layout)) {
            Unblend(overWhite, overWhite, target, bandTop); // the whole picture is drawn: opaque
            return;
        }
        // libwmf's gd image starts opaque white, so what the records leave
        // unpainted cannot be told from white paint in one play. A second
        // play over black tells them apart, and gives the coverage of
        // smoothed text edges too.
        const std::vector<uint8_t> blackened = OverColor(data, BandLayout(layout, height, bandTop, bandHeight), 0);
        Unblend(overWhite, PlayOnce(blackened, deadline, bandBox, width, bandHeight, bounds), target, bandTop);
    });
}

void PlayWmfOver(std::span<const uint8_t> source, const TMetafileLayout& layout, uint32_t background,
                 TBitmap32& target, int left, int top, int width, int height)
{
    const TDeadline deadline = std::chrono::steady_clock::now() + kMaxPlayTime;
    const std::vector<uint8_t> data = WithBoundedSizes(source, layout);
    // The picture's box is where the file's own records put it.
    const wmfD_Rect box = PictureBox(data, layout, TWmfPlay(data, deadline).Scan(), deadline);
    const TDeviceBounds bounds = DeviceBounds(box, width, height);
    // Over one known colour a single play gives every pixel as it is to be:
    // the picture is painted in that colour first, and smoothed text edges
    // blend with it as they would with the canvas. Without a picture
    // rectangle the records draw the whole picture over white, opaque.
    const uint32_t colorRef = (background >> 16 & 0xFF) | (background & 0xFF00) | (background & 0xFF) << 16;
    ForEachBand(width, height, deadline, [&](int bandTop, int bandHeight) {
        const std::vector<uint8_t> played =
            HasLogicalRect(layout) ? OverColor(data, BandLayout(layout, height, bandTop, bandHeight), colorRef, true)
                                   : data;
        const TWmfPlay play(played, deadline);
        play.Scan();
        const std::string png = play.PlayToPng(BandOf(box, height, bandTop, bandHeight), width, bandHeight, bounds);
        DecodePngRows(png, width, bandHeight, [&](int y, const uint32_t* row) {
            TColor32* out = target.ScanLine(top + bandTop + y) + left;
            for (int x = 0; x < width; ++x)
                out[x] = 0xFF000000u | (row[x] & 0xFFFFFF);
        });
    });
}
