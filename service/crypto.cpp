/*
 * Wraps OpenSSL's random generator, SHA-256, Base64 and PBKDF2, with results returned as text.
 * hashSecret draws a salt, derives a key and joins both with the iteration count into one
 * "$"-separated string. verifySecret takes such a string apart, derives again with the stored salt
 * and count, and compares the digests through sameText.
 */
#include "service/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace svc::crypto {

namespace {

std::string hex(const unsigned char* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Empty fields are kept: "a$$b" gives three, and an empty text gives one. The views point into s,
// which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

}  // namespace

std::string randomHex(int bytes) {
  std::vector<unsigned char> buf(static_cast<size_t>(bytes));
  if (RAND_bytes(buf.data(), bytes) != 1) std::abort();  // no entropy: never hand out guessable tokens
  return hex(buf.data(), buf.size());
}

std::string randomDigits(int digits) {
  std::string out;
  while (static_cast<int>(out.size()) < digits) {
    unsigned char b = 0;
    if (RAND_bytes(&b, 1) != 1) std::abort();
    if (b < 250) out += static_cast<char>('0' + b % 10);  // drop 250..255 so every digit is equally likely
  }
  return out;
}

std::string sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return hex(md, len);
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the zero byte
  // EVP_EncodeBlock appends. Four input bytes need 9, and the resize then leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string pbkdf2Hex(std::string_view secret, std::string_view salt, int iterations) {
  unsigned char key[32];
  PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof key, key);
  return hex(key, sizeof key);
}

std::string hashSecret(std::string_view secret, int iterations) {
  // The 16 hex digits themselves are the salt, not the 8 bytes behind them; verifySecret passes
  // the stored field on the same way.
  const std::string salt = randomHex(8);
  return "p2$" + std::to_string(iterations) + "$" + salt + "$" + pbkdf2Hex(secret, salt, iterations);
}

bool verifySecret(std::string_view secret, std::string_view hash) {
  auto f = split(hash, '$');
  if (f.size() != 4 || f[0] != "p2") return false;
  // Seven digits always fit an int, so std::stoi cannot throw. The limit of 1000000 needs all
  // seven; 9999999 gets through here and is refused below.
  if (f[1].empty() || f[1].size() > 7 || !std::all_of(f[1].begin(), f[1].end(), ::isdigit)) return false;
  int iterations = std::stoi(std::string(f[1]));
  if (iterations < 1 || iterations > 1000000) return false;
  std::string want(f[3]);
  std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
  return sameText(pbkdf2Hex(secret, f[2], iterations), want);
}

bool sameText(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must match first.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace svc::crypto
