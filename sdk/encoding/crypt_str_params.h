// The fixed parameters of the string scrambler, kept together on purpose: a value scrambled
// on a unit can only be read back with exactly these, so they never change once units carry
// scrambled values.
#pragma once

#include <cstdint>

namespace quor::encoding {

constexpr char kCryptKeyText[] = "Qu0rNas#9"; // 9 characters
constexpr char kCryptSalt[] = "qR";           // 2 characters of crypt(3)'s salt alphabet
constexpr int32_t kCryptSeed = 20090305;

} // namespace quor::encoding
