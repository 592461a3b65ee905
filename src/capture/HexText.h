#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mossbell {

// A hex text that cannot be read: too short, or a pair that is not hexadecimal.
class THexTextError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Deciphers a shipped text. The first pair of hex digits seeds the chain; each following pair, XORed with
// the next key character (the key repeats), gives one character as its distance from the pair before,
// counted modulo 255. Reads the second pair (digits 3 and 4) in any case and then every pair that starts
// before the last digit, so a dangling last digit is ignored from five digits on.
// Throws THexTextError for two digits or fewer, a pair that is not hexadecimal or an empty key.
std::string DecodeHexText(std::string_view szHex, std::string_view szKey);

// The inverse, for producing the shipped values: a hex text that DecodeHexText reads back as szText.
// nSeed is the first pair. The key's characters must have codes below 256 and the text's codes 1..255.
// Throws std::invalid_argument for a text or key it cannot encipher.
std::string EncodeHexText(std::string_view szText, std::string_view szKey, std::uint8_t nSeed);

}  // namespace mossbell
