#pragma once
// One row of a batch, as both front ends convert it.

#include <optional>
#include <string>

#include "FormatCodes.h"

class TConvertEngine;

// Loads fileName, then writes it in the target of formatCode (nullopt: the
// row has no format). Raises on any failure, including a row without a
// format (after its file loaded) and a target that wrote no file. Returns
// the name of the last file written.
std::string ConvertRow(TConvertEngine& engine, const std::string& fileName, std::optional<TFormatCode> formatCode);
