/*
 * Connects a target's writers to output naming and the safe-output helper. Names come from Names
 * with the target's extension or a given one, and every write goes through WriteFileSafely with
 * the run's Hooks.
 */
#include "TargetInput.h"

#include "Graphic.h"

std::string TTargetInput::OutputName(const std::string& fileName) const
{
    return Names.For(fileName, Extension);
}

std::string TTargetInput::OutputName(const std::string& fileName, const std::string& ext) const
{
    return Names.For(fileName, ext);
}

void TTargetInput::Save(TGraphic& graphic, const std::string& name) const
{
    WriteFileSafely(name, [&graphic](TStream& out) { graphic.SaveToStream(out); }, Hooks);
}

void TTargetInput::Write(const std::string& name, const std::function<void(TStream&)>& write) const
{
    WriteFileSafely(name, write, Hooks);
}
