#include "core/store/product_keys.h"

#include "core/store/records.h"

namespace {
namespace p = records::product;
}  // namespace

void ProductKeys::clear() {
  keys_.clear();
  slots_.clear();
  dead_ = 0;
}

void ProductKeys::reserve(size_t n) {
  slots_.reserve(n);
  // Most names are a few words long.
  keys_.reserve(n * 24);
}

void ProductKeys::set(size_t pos, const Json& product) {
  if (pos == slots_.size()) slots_.emplace_back();
  Slot& s = slots_[pos];
  const Json& name = member(product, p::kName);
  const size_t at = keys_.size();
  appendKey(name, keys_);
  const size_t length = keys_.size() - at;
  const bool same = s.keyLength == length && keys_.compare(s.keyAt, length, keys_, at, length) == 0;
  if (same && length > 0) {
    keys_.resize(at);
  } else {
    dead_ += s.keyLength;
    s.keyAt = uint32_t(at);
    s.keyLength = uint32_t(length);
  }
  s.facts = factsOf(product);
  if (dead_ > 4096 && dead_ * 2 > keys_.size()) compact();
}

void ProductKeys::pop() {
  if (slots_.empty()) return;
  const Slot& s = slots_.back();
  if (s.keyAt + s.keyLength == keys_.size()) keys_.resize(s.keyAt);
  else dead_ += s.keyLength;
  slots_.pop_back();
}

void ProductKeys::compact() {
  std::u16string live;
  live.reserve(keys_.size() - dead_);
  for (Slot& s : slots_) {
    const size_t at = live.size();
    live.append(keys_, s.keyAt, s.keyLength);
    s.keyAt = uint32_t(at);
  }
  keys_ = std::move(live);
  dead_ = 0;
}

ProductKeys::Facts ProductKeys::factsOf(const Json& product) {
  return Facts{records::isDeleted(product), hidden(product), records::lowStock(product), withoutCode(product)};
}

bool ProductKeys::hidden(const Json& product) {
  const Json& a = member(product, p::kActive);
  return a.is_boolean() && !a.get<bool>();
}

bool ProductKeys::withoutCode(const Json& product) {
  const Json& c = member(product, p::kBarcode);
  if (c.is_null()) return true;
  // A code of plain letters and digits is not blank: no text to make.
  if (c.is_string())
    for (const char ch : c.get_ref<const std::string&>())
      if (ch > ' ' && ch < 0x7F) return false;
  return textOf(c).trimmed().isEmpty();
}

QString ProductKeys::sortKey(const Json& name) {
  std::u16string key;
  appendKey(name, key);
  return QString(reinterpret_cast<const QChar*>(key.data()), qsizetype(key.size()));
}

void ProductKeys::appendKey(const Json& name, std::u16string& to) {
  const auto slow = [&to](const QString& text) {
    const QString lower = text.toLower();
    to.append(reinterpret_cast<const char16_t*>(lower.utf16()), size_t(lower.size()));
  };
  if (!name.is_string()) return slow(textOf(name));
  // Names in Latin and Russian letters are turned to lower case while they
  // are read; any other letter goes the long way, through QString, so that
  // the key is always what toLower makes.
  const std::string& s = name.get_ref<const std::string&>();
  const size_t start = to.size();
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = uchar(s[i]);
    if (b < 0x80) {
      to.push_back((b >= 'A' && b <= 'Z') ? char16_t(b + 32) : char16_t(b));
      continue;
    }
    const auto next = i + 1 < s.size() ? uchar(s[i + 1]) : uchar(0);
    if (b == 0xD0 && next >= 0x80 && next <= 0xBF) {
      // U+0400..U+043F: capitals Ѐ..Џ and А..Я, then а..п.
      char16_t c = char16_t(0x400 + (next - 0x80));
      if (c < 0x410) c += 0x50;
      else if (c < 0x430) c += 0x20;
      to.push_back(c);
      ++i;
      continue;
    }
    if (b == 0xD1 && next >= 0x80 && next <= 0x9F) {
      // U+0440..U+045F: р..я and ѐ..џ, lower case already.
      to.push_back(char16_t(0x440 + (next - 0x80)));
      ++i;
      continue;
    }
    to.resize(start);
    return slow(QString::fromStdString(s));
  }
}
