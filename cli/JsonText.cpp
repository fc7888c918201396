/*
 * Builds JSON text from arbitrary bytes. Utf8SequenceLength checks one UTF-8 sequence at a time,
 * and both IsUtf8 and JsonString walk their input with it. JsonString escapes ASCII through
 * AppendEscapedAscii, copies valid multi-byte sequences unchanged and writes U+FFFD for each byte
 * that starts no valid sequence. Base64 encodes the raw bytes for callers that need them back
 * exactly.
 */
#include "JsonText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The UTF-8 encoding of U+FFFD.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence that starts at text[pos], or 0.
size_t Utf8SequenceLength(std::string_view text, size_t pos)
{
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return 1;
    // The second byte's range is narrower after some leads: that is what
    // rules out overlong forms, surrogates and code points past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads C0, C1 and F5 and above fall to the else branch and give 0: C0 and C1 could only start
    // overlong two-byte forms, and F5 and above would lie past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Example: after E0 the second byte must be A0..BF, because E0 80..9F would encode code
        // points below U+0800 in three bytes. After ED it must be 80..9F, because ED A0..BF encode
        // the surrogates U+D800..U+DFFF.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    // The length is checked first so that no byte past the end is read; a sequence cut off at the
    // end of the text gives 0.
    if (pos + length > text.size() || byte(pos + 1) < low || byte(pos + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

void AppendEscapedAscii(std::string& out, unsigned char c)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
    }
    // DEL is legal raw, but escaped it cannot upset a terminal showing the report.
    if (c < 0x20 || c == 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
        return;
    }
    out += static_cast<char>(c);
}

} // namespace

bool IsUtf8(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            AppendEscapedAscii(out, c);
            ++pos;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, pos);
        // Only the bad lead byte is replaced, and the scan resumes at the next byte. Each stray
        // byte therefore becomes its own U+FFFD, and a valid sequence right after it is kept.
        if (length == 0) {
            out += kReplacementCharacter;
            ++pos;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out + "\"";
}

std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Each group of up to three bytes is packed into 24 bits with zeros filled in, then read out
    // as four 6-bit digits; digits past count + 1 become '='. Example: the single byte 'M' (0x4D)
    // gives group 0x4D0000 and the text "TQ==".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= count ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}
