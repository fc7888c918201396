#pragma once
// One row of a batch, as both front ends convert it.

#include <optional>
#include <string>

#include "FormatCodes.h"

class TConvertEngine;
struct TPlannedRow;

// Loads fileName, then writes it in the target of formatCode (nullopt: the
// row has no format). Raises on any failure, including a row without a
// format (after its file loaded) and a target that wrote no file. Returns
// the name of the last file written.
std::string ConvertRow(TConvertEngine& engine, const std::string& fileName, std::optional<TFormatCode> formatCode);

// ConvertRow writing the names of the row's plan (a plan that does not
// convert raises nothing and writes nothing: the caller sees its verdict).
// Folders of the planned names are made once the file has loaded, and with
// the KeepTime option every output takes the source's modification time.
std::string ConvertPlannedRow(TConvertEngine& engine, const std::string& fileName,
                              std::optional<TFormatCode> formatCode, const TPlannedRow& plan);

// What became of one row.
struct TRowOutcome {
    bool Failed = false;
    bool Skipped = false;   // its plan skips it
    std::string Message;    // why it failed or was skipped
    std::string OutputName; // the last file written
};

// ConvertRow (ConvertPlannedRow with a plan) with every failure turned into
// the row's outcome: the message of the exception, or "Out of memory". A
// plan that skips or fails the row gives its verdict without loading.
TRowOutcome ConvertRowCaught(TConvertEngine& engine, const std::string& fileName,
                             std::optional<TFormatCode> formatCode, const TPlannedRow* plan = nullptr);
