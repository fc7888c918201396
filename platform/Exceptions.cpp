/*
 * Text helpers for messages: printf-style formatting into a std::string, the C library's error
 * text, and a two-way escaping of file names. PrintableName writes the escaped form. UnescapeName
 * reads back the form written with escapeBackslash, using HexDigitValue for \xHH.
 */
#include "Exceptions.h"

#include <cstdio>
#include <cstring>
#include <vector>

std::string FormatV(const char* fmt, va_list args)
{
    va_list copy;
    // vsnprintf consumes a va_list, so the measuring pass works on a copy and leaves args intact
    // for the second pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A format that produces nothing, or an output error (negative result), gives an empty string.
    if (needed <= 0)
        return {};
    std::string out(static_cast<size_t>(needed), '\0');
    // The size passed is one more than the text, so the terminating null goes into the string's
    // own trailing slot and the text is not cut short.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = FormatV(fmt, args);
    va_end(args);
    return out;
}

std::string SysErrorMessage(int errorCode)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error");
}

std::string PrintableName(std::string_view name, bool escapeBackslash)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through unchanged. For example, byte 0x1B becomes "\x1b", using
        // lowercase hex digits.
        if (byte == '\\' && escapeBackslash)
            out += "\\\\";
        else if (byte == '\t')
            out += "\\t";
        else if (byte == '\n')
            out += "\\n";
        else if (byte == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F)
            out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0x0F]);
        else
            out += c;
    }
    return out;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> UnescapeName(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end of the text has nothing to escape, so the whole text is
        // rejected.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            // Exactly two hex digits must follow, in either case: "a\x41" gives "aA", while a
            // trailing "\x4" fails. Control characters that appear unescaped in the text are
            // copied as they are.
            const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}
