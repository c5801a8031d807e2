#include "core/sales/product_order.h"

#include "core/sales/biz.h"

#include <algorithm>

namespace {

namespace p = records::product;

bool before(QStringView ka, uint32_t pa, QStringView kb, uint32_t pb) {
  const int c = ka.compare(kb, Qt::CaseSensitive);
  return c < 0 || (c == 0 && pa < pb);
}

}  // namespace

ProductOrder::ProductOrder() : list_(std::make_shared<std::vector<Rec>>()) {}

ProductOrder::ProductOrder(const std::vector<Rec>& raw) : ProductOrder() {
  // One look at each record for everything asked of it: a big catalogue's
  // records lie all over memory, and every further pass fetches them again.
  entries_.reserve(raw.size());
  for (const Rec& r : raw) {
    const Json& product = *r;
    if (records::isDeleted(product)) continue;
    const size_t at = keys_.size();
    appendKey(member(product, p::kName), keys_);
    entries_.push_back(Entry{uint32_t(at), uint32_t(keys_.size() - at), r, uint32_t(entries_.size()), factsOf(product)});
  }
  count();
}

ProductOrder::Facts ProductOrder::factsOf(const Json& product) {
  return Facts{hidden(product), Biz::lowStock(product), withoutCode(product)};
}

bool ProductOrder::hidden(const Json& product) {
  const Json& a = member(product, p::kActive);
  return a.is_boolean() && !a.get<bool>();
}

bool ProductOrder::withoutCode(const Json& product) {
  const Json& c = member(product, p::kBarcode);
  if (c.is_null()) return true;
  // A code of plain letters and digits is not blank: no text to make.
  if (c.is_string())
    for (const char ch : c.get_ref<const std::string&>())
      if (ch > ' ' && ch < 0x7F) return false;
  return textOf(c).trimmed().isEmpty();
}

QString ProductOrder::sortKey(const Json& name) {
  std::u16string key;
  appendKey(name, key);
  return QString(reinterpret_cast<const QChar*>(key.data()), qsizetype(key.size()));
}

void ProductOrder::appendKey(const Json& name, std::u16string& to) {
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

void ProductOrder::count() {
  counts_ = {};
  for (const Entry& e : entries_) {
    ++counts_.all;
    if (e.facts.low && !e.facts.hidden) ++counts_.low;
    if (e.facts.noCode) ++counts_.noCode;
    if (e.facts.hidden) ++counts_.hidden;
  }
}

std::shared_ptr<const std::vector<Rec>> ProductOrder::first(size_t n) {
  orderUpTo(std::min(n, entries_.size()));
  return list_;
}

bool ProductOrder::step() {
  if (complete()) return false;
  orderUpTo(done_ + kStep);
  return true;
}

void ProductOrder::orderUpTo(size_t n) {
  if (n <= done_) return;
  // Ordered in pieces of at least a few hundred: the look at every product
  // left is what a piece costs, whatever its size.
  constexpr size_t kLeast = 256;
  const size_t upTo = std::min(entries_.size(), std::max(n, done_ + kLeast));
  const char16_t* keys = keys_.data();
  auto less = [keys](const Entry& a, const Entry& b) {
    return before(QStringView(keys + a.keyAt, a.keyLength), a.pos, QStringView(keys + b.keyAt, b.keyLength), b.pos);
  };
  const auto from = entries_.begin() + ptrdiff_t(done_);
  const auto to = entries_.begin() + ptrdiff_t(upTo);
  if (to != entries_.end()) std::nth_element(from, to, entries_.end(), less);
  std::sort(from, to, less);
  list_->reserve(entries_.size());
  facts_.reserve(entries_.size());
  for (auto it = from; it != to; ++it) {
    list_->push_back(it->rec);
    facts_.push_back(it->facts);
  }
  done_ = upTo;
}

void ProductOrder::replace(const std::unordered_map<const Json*, Rec>& newer) {
  if (newer.empty()) return;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    const auto it = newer.find(e.rec.get());
    if (it == newer.end()) continue;
    e.rec = it->second;
    e.facts = factsOf(*e.rec);
    if (i < done_) {
      (*list_)[i] = e.rec;
      facts_[i] = e.facts;
    }
  }
  count();
}
