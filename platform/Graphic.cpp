/*
 * Base behaviour shared by every graphic: the root class reference and the parent-chain test, size
 * setters that refuse changes, file load and save routed through the stream methods, assignment
 * through AssignTo, and progress reporting.
 */
#include "Graphic.h"

#include "Exceptions.h"
#include "SafeOutput.h"
#include "Stream.h"

TGraphicClass TGraphic::StaticClass()
{
    static const TGraphicClassInfo info{"TGraphic", nullptr, nullptr};
    return &info;
}

bool InheritsFrom(TGraphicClass cls, TGraphicClass base)
{
    // Walks the Parent chain, comparing the addresses of the class records. A null cls gives
    // false.
    for (; cls != nullptr; cls = cls->Parent)
        if (cls == base)
            return true;
    return false;
}

void TGraphic::SetWidth(int)
{
    // The message names the actual derived class, because ClassName goes through the virtual
    // ClassType.
    throw EInvalidGraphicOperation(Format("%s cannot change its width", ClassName()));
}

void TGraphic::SetHeight(int)
{
    throw EInvalidGraphicOperation(Format("%s cannot change its height", ClassName()));
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    TFileBufferStream data(fileName);
    LoadFromStream(data);
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    WriteFileSafely(fileName, [this](TStream& out) { SaveToStream(out); });
}

void TGraphic::Assign(const TGraphic& source)
{
    // Copying a graphic onto itself does nothing. Otherwise only the source's AssignTo is asked,
    // and the base version always declines, which leads to EConvertError.
    if (&source == this)
        return;
    if (!source.AssignTo(*this))
        throw EConvertError(Format("Cannot assign a %s to a %s", source.ClassName(), ClassName()));
}

bool TGraphic::AssignTo(TGraphic&) const
{
    return false;
}

void TGraphic::Progress(TProgressStage stage, int percentDone, bool redrawNow, const TRect& rect,
                        const std::string& message)
{
    // Without a handler, progress reports are silently dropped.
    if (OnProgress)
        OnProgress(*this, stage, percentDone, redrawNow, rect, message);
}
