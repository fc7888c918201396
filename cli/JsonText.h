#pragma once
// Text for JSON documents made from file names, which are bytes in no
// particular encoding.

#include <string>
#include <string_view>

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsUtf8(std::string_view text);

// A quoted JSON string. Quotes, backslashes and control characters are
// escaped; a byte that is not part of well-formed UTF-8 becomes U+FFFD, so
// that the result is valid JSON whatever the input.
std::string JsonString(std::string_view text);

// Standard base64 with padding, for bytes that JsonString cannot carry.
std::string Base64(std::string_view bytes);
