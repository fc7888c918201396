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

// What became of one row.
struct TRowOutcome {
    bool Failed = false;
    std::string Message;    // why it failed
    std::string OutputName; // the last file written
};

// ConvertRow with every failure turned into the row's outcome: the message
// of the exception, or "Out of memory".
TRowOutcome ConvertRowCaught(TConvertEngine& engine, const std::string& fileName,
                             std::optional<TFormatCode> formatCode);
