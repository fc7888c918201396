#pragma once
// The abstract graphic every codec derives from, and the class references the
// picture registry keeps (C++ has no metaclasses, so each graphic class
// publishes one static TGraphicClassInfo naming its parent and a factory).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Geometry.h"
#include "ImageLimits.h"

class TBitmap;
class TBitmap32;
class TCanvas;
class TGraphic;
class TStream;

struct TGraphicClassInfo {
    const char* Name;
    const TGraphicClassInfo* Parent; // nullptr for TGraphic itself
    std::unique_ptr<TGraphic> (*Create)(); // nullptr for abstract classes
};
using TGraphicClass = const TGraphicClassInfo*;

// True when cls is base or derives from it.
bool InheritsFrom(TGraphicClass cls, TGraphicClass base);

// Declares the class reference of a graphic class inside its body.
#define RASTIVA_GRAPHIC_CLASS()                                  \
public:                                                          \
    static TGraphicClass StaticClass();                          \
    TGraphicClass ClassType() const override { return StaticClass(); }

// Defines it in the class's source file; the class must be default-constructible.
#define RASTIVA_DEFINE_GRAPHIC_CLASS(Name, Parent)                                                  \
    TGraphicClass Name::StaticClass()                                                               \
    {                                                                                               \
        static const TGraphicClassInfo info{#Name, Parent::StaticClass(),                           \
                                            []() -> std::unique_ptr<TGraphic> { return std::make_unique<Name>(); }}; \
        return &info;                                                                               \
    }

enum class TProgressStage { psStarting, psRunning, psEnding };

using TProgressEvent = std::function<void(TGraphic& sender, TProgressStage stage, int percentDone, bool redrawNow,
                                          const TRect& rect, const std::string& message)>;

class TGraphic {
public:
    virtual ~TGraphic() = default;

    static TGraphicClass StaticClass();
    virtual TGraphicClass ClassType() const { return StaticClass(); }
    const char* ClassName() const { return ClassType()->Name; }

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value);
    virtual void SetHeight(int value);
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value) { FTransparent = value; }

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Reads the whole file through LoadFromStream.
    virtual void LoadFromFile(const std::string& fileName);
    // Writes through the safe-output helper.
    virtual void SaveToFile(const std::string& fileName);

    // Copies source into this graphic: source.AssignTo(*this) is tried first;
    // raises EConvertError "Cannot assign a %s to a %s" when neither side knows how.
    virtual void Assign(const TGraphic& source);
    // Returns false when this graphic cannot copy itself into dest.
    virtual bool AssignTo(TGraphic& dest) const;

    // Draws the graphic stretched into rect of the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

    // How a reader hands its pixels to the engine. A reader gets its file as
    // one bounded block (TGraphic::LoadFromFile reads it once into a memory
    // stream; TStreamBlock views it without a copy) and decodes into bitmap
    // rows: the rows of a TBitmap it offers here, or the working bitmap's own
    // rows when it has a loader of its own. The working bitmap copies offered
    // rows one by one; only a graphic that offers none (an icon with its
    // mask, a metafile) is drawn through the canvas.
    virtual const TBitmap* DecodedRows() const { return nullptr; }
    // A reader that can decode straight into the working bitmap's rows does
    // so here and returns true, sparing the offered rows and their copy; the
    // result is the pixels the offered rows would have given.
    virtual bool DecodeInto(TBitmap32&) const { return false; }
    // Whether the pixels carry a real alpha channel, as opposed to fourth
    // bytes that a format leaves unused.
    virtual bool HasAlphaChannel() const { return false; }

    // The most pixels a load of this graphic may decode: every reader checks
    // the sizes it reads against it before it allocates, and so do the codec
    // objects it drives. Set it before the load (TPicture::LoadFromFile does);
    // 0, like the user's "no limit", means kMaxImagePixels, and nothing above
    // kMaxImagePixels is kept.
    void SetPixelLimit(uint64_t limit)
    {
        FPixelLimit = limit == 0 ? kMaxImagePixels : std::min(limit, kMaxImagePixels);
    }
    uint64_t PixelLimit() const { return FPixelLimit; }

    TProgressEvent OnProgress;

protected:
    void Progress(TProgressStage stage, int percentDone, bool redrawNow, const TRect& rect, const std::string& message);

private:
    bool FTransparent = false;
    uint64_t FPixelLimit = kDefaultMaxImagePixels;
};
