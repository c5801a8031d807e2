#pragma once
// Secrets of the service: tokens, password and PIN hashes, digests. Built on
// OpenSSL so that nothing here is hand-rolled crypto.

#include <cstdint>
#include <string>
#include <string_view>

namespace svc::crypto {

// Random bytes from the system generator as lower-case hexadecimal.
std::string randomHex(int bytes);
// A uniformly random number of exactly `digits` decimal digits (leading zeros kept).
std::string randomDigits(int digits);
std::string sha256Hex(std::string_view data);
std::string base64(std::string_view bytes);

// First 32-byte block of PBKDF2-HMAC-SHA256 as 64 lower-case hex digits.
std::string pbkdf2Hex(std::string_view secret, std::string_view salt, int iterations);
// "p2$iterations$salt$hex" with a fresh random salt: the form the till verifies.
std::string hashSecret(std::string_view secret, int iterations);
// Same rules as the till: four fields, tag "p2", 1..1000000 iterations, hex in any case.
bool verifySecret(std::string_view secret, std::string_view hash);
// Compares without leaking where two texts first differ.
bool sameText(std::string_view a, std::string_view b);

}  // namespace svc::crypto
