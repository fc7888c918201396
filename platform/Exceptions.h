#pragma once
// The exception family every layer raises. Messages are kept verbatim so a
// caller can show them to the user as they stand.

#include <cstdarg>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Message() is the program's own text. Detail() is what a library or the
// system said about it ("No space left on device"); what() joins the two as
// "message: detail", for the places that show a failure to the user.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)), FText(FMessage) {}
    Exception(std::string message, std::string detail)
        : FMessage(std::move(message)), FDetail(std::move(detail)),
          FText(FDetail.empty() ? FMessage : FMessage + ": " + FDetail)
    {
    }
    const std::string& Message() const noexcept { return FMessage; }
    const std::string& Detail() const noexcept { return FDetail; }
    const char* what() const noexcept override { return FText.c_str(); }

private:
    std::string FMessage;
    std::string FDetail;
    std::string FText;
};

#define RASTIVA_EXCEPTION(Name, Base)  \
    class Name : public Base {          \
    public:                             \
        using Base::Base;               \
    }

RASTIVA_EXCEPTION(EInvalidGraphic, Exception);
RASTIVA_EXCEPTION(EInvalidGraphicOperation, Exception);
RASTIVA_EXCEPTION(EOutOfMemory, Exception);
RASTIVA_EXCEPTION(EOutOfResources, Exception);
RASTIVA_EXCEPTION(EConvertError, Exception);
RASTIVA_EXCEPTION(EInOutError, Exception);
RASTIVA_EXCEPTION(EOSError, Exception);
RASTIVA_EXCEPTION(EAbort, Exception);
RASTIVA_EXCEPTION(EStreamError, Exception);
RASTIVA_EXCEPTION(EReadError, EStreamError);
RASTIVA_EXCEPTION(EWriteError, EStreamError);
RASTIVA_EXCEPTION(EFOpenError, EStreamError);
RASTIVA_EXCEPTION(EFCreateError, EStreamError);
RASTIVA_EXCEPTION(EIniFileException, Exception);

// printf-style formatting into a std::string, for messages such as
// "Unknown picture file extension (.%s)".
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);

// The value of a hexadecimal digit in either letter case; -1 for any other character.
int HexDigitValue(char c);

// A file name (or a part of one) as messages quote it: control characters
// (below 0x20, and 0x7F) become \t, \n, \r or \xHH, so that a name read with
// a stray carriage return shows it instead of hiding the cause; every other
// byte, UTF-8 included, stays as it is, so ordinary names read as they always
// did. With escapeBackslash a backslash becomes \\ too, and UnescapeName
// gives back the exact name: the form of names in lists of files.
std::string PrintableName(std::string_view name, bool escapeBackslash = false);
// The name PrintableName(name, true) wrote; nullopt when a backslash starts
// none of \\ \t \n \r \xHH.
std::optional<std::string> UnescapeName(std::string_view text);

// The text of the C library's last error, for EOSError and stream messages.
std::string SysErrorMessage(int errorCode);
