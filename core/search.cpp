/*
 * Scores items against a typed query and returns the matches best first. pick() brings the query
 * into the same normalised and folded forms as the item keys, adds a form for the other keyboard
 * layout, and runs passes over the items not matched so far. Each pass goes through scoreOf() and
 * rank(), the fuzzy ones on to _wordFit() and distance(). Lower scores are better, and their
 * hundreds tell the source: the name, extra keys from 100 and 200, the other layout from 500,
 * loose word matches from 1000. Folds and name keys are remembered in shared tables without a
 * lock, so searches must stay on one thread.
 */
#include "core/search.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace {

// Cyrillic (Russian and neighbouring alphabets) written in Latin letters as
// they sound; apostrophe-like marks are dropped.
const QHash<char32_t, QString>& cyrCode() {
  // An empty value and a missing entry differ: foldNow() drops a character mapped to nothing and
  // joins its neighbours, but ends the word at one that is neither in this table nor a Latin
  // letter or digit.
  static const QHash<char32_t, QString> t = [] {
    const std::pair<char32_t, const char*> rows[] = {
        {U'а', "a"},  {U'б', "b"},  {U'в', "v"},  {U'г', "g"},  {U'д', "d"},  {U'е', "e"},  {U'ё', "e"},
        {U'ж', "j"},  {U'з', "z"},  {U'и', "i"},  {U'й', "i"},  {U'к', "k"},  {U'л', "l"},  {U'м', "m"},
        {U'н', "n"},  {U'о', "o"},  {U'п', "p"},  {U'р', "r"},  {U'с', "s"},  {U'т', "t"},  {U'у', "u"},
        {U'ф', "f"},  {U'х', "h"},  {U'ц', "ts"}, {U'ч', "ch"}, {U'ш', "sh"}, {U'щ', "sh"}, {U'ъ', ""},
        {U'ы', "i"},  {U'ь', ""},   {U'э', "e"},  {U'ю', "iu"}, {U'я', "ia"}, {U'ӣ', "i"},  {U'ӯ', "u"},
        {U'қ', "k"},  {U'ҷ', "j"},  {U'ҳ', "h"},  {U'ғ', "g"},  {U'ә', "a"},  {U'ң', "n"},  {U'ө', "o"},
        {U'ү', "u"},  {U'ұ', "u"},  {U'һ', "h"},  {U'і', "i"},  {U'ў', "o"},  {U'ї', "i"},  {U'є', "e"},
        {0x02BB, ""}, {0x02BC, ""}, {0x0027, ""}, {0x2019, ""}, {0x2018, ""}, {0x0060, ""},
    };
    QHash<char32_t, QString> h;
    for (const auto& [cp, latin] : rows) h.insert(cp, QString::fromLatin1(latin));
    return h;
  }();
  return t;
}

// The Russian layout on the Latin keys, and back.
const std::pair<char32_t, char32_t> kLayout[] = {
    {U'q', U'й'}, {U'w', U'ц'}, {U'e', U'у'}, {U'r', U'к'}, {U't', U'е'}, {U'y', U'н'}, {U'u', U'г'},
    {U'i', U'ш'}, {U'o', U'щ'}, {U'p', U'з'}, {U'[', U'х'}, {U']', U'ъ'}, {U'a', U'ф'}, {U's', U'ы'},
    {U'd', U'в'}, {U'f', U'а'}, {U'g', U'п'}, {U'h', U'р'}, {U'j', U'о'}, {U'k', U'л'}, {U'l', U'д'},
    {U';', U'ж'}, {U'\'', U'э'}, {U'z', U'я'}, {U'x', U'ч'}, {U'c', U'с'}, {U'v', U'м'}, {U'b', U'и'},
    {U'n', U'т'}, {U'm', U'ь'}, {U',', U'б'}, {U'.', U'ю'}, {U'`', U'ё'},
};

// Holds lower-case keys only, so text must be lower-cased before the lookup.
const QHash<char32_t, char32_t>& enRu() {
  static const QHash<char32_t, char32_t> t = [] {
    QHash<char32_t, char32_t> h;
    for (const auto& [k, l] : kLayout) h.insert(k, l);
    return h;
  }();
  return t;
}

const QHash<char32_t, char32_t>& ruEn() {
  static const QHash<char32_t, char32_t> t = [] {
    QHash<char32_t, char32_t> h;
    for (const auto& [k, l] : kLayout) h.insert(l, k);
    return h;
  }();
  return t;
}

// The letter ё lies outside the range а to я and needs its own test.
bool isCyrLetter(char32_t c) { return (c >= U'а' && c <= U'я') || c == U'ё'; }

void appendCp(QString& out, char32_t cp) {
  // A code point above 16 bits takes two QChars; a plain cast would cut it to a different
  // character.
  if (QChar::requiresSurrogates(cp)) {
    out.append(QChar(QChar::highSurrogate(cp)));
    out.append(QChar(QChar::lowSurrogate(cp)));
  } else {
    out.append(QChar(char16_t(cp)));
  }
}

bool hasEqualNeighbours(const QString& t) {
  for (qsizetype i = 1; i < t.size(); ++i)
    if (t[i] == t[i - 1]) return true;
  return false;
}

// A doubled letter stored as surrogate pairs has no equal neighbouring units, so
// hasEqualNeighbours() misses it. foldNow() asks this too before skipping the squeeze.
bool hasSurrogate(const QString& t) {
  for (QChar c : t)
    if (c.isSurrogate()) return true;
  return false;
}

// Runs of one repeated letter (any script) cut to one letter.
QString squeezeLetters(const QString& t) {
  QString out;
  out.reserve(t.size());
  char32_t prev = 0;
  bool prevLetter = false;
  for (char32_t cp : t.toUcs4()) {
    const bool letter = QChar::isLetter(cp);
    // Only letters are cut: "анна" becomes "ана", but "100" keeps both zeros.
    if (letter && prevLetter && cp == prev) continue;
    appendCp(out, cp);
    prev = cp;
    prevLetter = letter;
  }
  return out;
}

// Runs of one repeated Latin letter a..z cut to one letter.
QString squeezeLatin(const QString& t) {
  QString out;
  out.reserve(t.size());
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c >= u'a' && c <= u'z' && i > 0 && t[i - 1] == c) continue;
    out.append(c);
  }
  return out;
}

bool isWordChar(QChar c) {
  const char16_t u = c.unicode();
  // Everything from U+00C0 up counts as part of a word, which takes in the Cyrillic letters.
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u >= 0x00C0;
}

struct Memo {
  QHash<QString, QString> folds;
};
Memo& memo() {
  static Memo m;
  return m;
}

QString foldNow(const QString& s) {
  QString t = s.toLower();
  // Must come before doubled letters are cut: "moon" becomes "mun" here, but would otherwise
  // shrink to "mon".
  if (t.contains(QLatin1String("oo"))) t.replace(QLatin1String("oo"), QLatin1String("u"));
  if (t.contains(QLatin1String("ee"))) t.replace(QLatin1String("ee"), QLatin1String("i"));
  if (hasEqualNeighbours(t) || hasSurrogate(t)) t = squeezeLetters(t);

  QString out;
  out.reserve(t.size() + 4);
  bool lastSpace = false;
  const auto& table = cyrCode();
  for (char32_t cp : t.toUcs4()) {
    auto it = table.constFind(cp);
    if (it != table.constEnd()) {
      if (!it->isEmpty()) {
        out += *it;
        lastSpace = false;
      }
    } else if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9')) {
      out.append(QChar(char16_t(cp)));
      lastSpace = false;
    } else if (!out.isEmpty() && !lastSpace) {
      // A run of other characters gives a single space, and none at the start; one left at the end
      // is trimmed below.
      out.append(QLatin1Char(' '));
      lastSpace = true;
    }
  }
  out = out.trimmed();

  // An x that starts a word is read as h, so "xleb" meets "хлеб" as "hleb". This has to precede
  // the table below, which turns the remaining x into "ks".
  if (out.contains(QLatin1Char('x'))) {
    for (qsizetype i = 0; i < out.size(); ++i)
      if (out[i] == u'x' && (i == 0 || out[i - 1] == u' ')) out[i] = u'h';
  }
  // The rules run in this order, each on the result of the one before, so "dzh" must stand before
  // the "zh" it contains. They also work on letters from the Cyrillic table: "цирк" comes in as
  // "tsirk" and leaves as "zirk".
  static const std::pair<const char*, const char*> kSounds[] = {
      {"shch", "sh"}, {"sch", "sh"}, {"tch", "ch"}, {"dzh", "j"}, {"dj", "j"}, {"zh", "j"},
      {"kh", "h"},    {"gh", "g"},   {"ph", "f"},   {"ck", "k"},  {"ts", "z"}, {"tz", "z"},
      {"x", "ks"},    {"w", "v"},    {"q", "k"},    {"y", "i"},
  };
  for (const auto& [from, to] : kSounds) {
    const QLatin1String f(from);
    if (out.contains(f)) out.replace(f, QLatin1String(to));
  }
  // A c not followed by h becomes k. The c of "ch" is spared so that the pair can turn into j, and
  // both "чай" and "chai" end as "jai".
  if (out.contains(QLatin1Char('c'))) {
    for (qsizetype i = 0; i < out.size(); ++i)
      if (out[i] == u'c' && (i + 1 >= out.size() || out[i + 1] != u'h')) out[i] = u'k';
    out.replace(QLatin1String("ch"), QLatin1String("j"));
  }
  // The replacements can create new doubles: "новый" and "noviy" both reach "novii" and are cut to
  // "novi".
  if (hasEqualNeighbours(out)) out = squeezeLatin(out);
  return out;
}

QStringList wordsOf(const QString& s) { return s.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// One spelling of the query to try, with the amount added to every score it earns.
struct Form {
  QString q;
  QString fq;
  int penalty;
};

// Extra keys are tried only when the name does not match, and the second one only in exact passes.
// A word-start match scores 1 in the name, 101 in the first extra key and 201 in the second,
// before the form's penalty.
std::optional<int> scoreOf(const Rec& item, const Form& f, bool fuzzy, const Search::More& more) {
  const SearchKey& name = Search::nameKey(item);
  std::optional<int> r = Search::rank(name.text, name.folded, f.q, f.fq, fuzzy);
  if (!r && more) {
    if (const SearchKeys* extra = more(item)) {
      if (!extra->empty() && !(*extra)[0].text.isEmpty()) {
        if (auto c = Search::rank((*extra)[0].text, (*extra)[0].folded, f.q, f.fq, fuzzy)) r = *c + 100;
      }
      if (!r && !fuzzy && extra->size() > 1 && !(*extra)[1].text.isEmpty()) {
        if (auto d = Search::rank((*extra)[1].text, (*extra)[1].folded, f.q, f.fq, false)) r = *d + 200;
      }
    }
  }
  if (!r) return std::nullopt;
  return *r + f.penalty;
}

// Recovers the error count that rank() packed into a fuzzy score, whatever key or layout it came
// from: 117 gives 17, then (17 - 10) / 2 = 3. Exact scores give 0.
int fuzzClass(int score) {
  const int unit = score % 100;
  return unit < 10 ? 0 : (unit - 10) / 2;
}

}  // namespace

bool Search::_oddSpaces(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
        c == 0xFEFF)
      return true;
    // Two plain spaces in a row count as odd too, since norm() has to join them.
    if (c == u' ' && i > 0 && s[i - 1] == u' ') return true;
  }
  return false;
}

QString Search::norm(const QString& s) {
  QString t = s.toLower();
  if (t.contains(u'ё')) t.replace(u'ё', u'е');
  if (_oddSpaces(t)) {
    QString out;
    out.reserve(t.size());
    bool inSpace = false;
    for (QChar c : t) {
      // Some characters are named because isSpace() does not take them all. This test must cover
      // everything _oddSpaces() looks for, or such a character would stay in the key.
      const bool space = c.isSpace() || c.unicode() == 0x180E || c.unicode() == 0xFEFF || c.unicode() == 0x85;
      if (space) {
        if (!inSpace) out.append(QLatin1Char(' '));
        inSpace = true;
      } else {
        out.append(c);
        inSpace = false;
      }
    }
    t = out;
  }
  return t.trimmed();
}

QString Search::fold(const QString& s) {
  if (s.isEmpty()) return {};
  Memo& m = memo();
  auto it = m.folds.constFind(s);
  if (it != m.folds.constEnd()) return *it;
  QString out = foldNow(s);
  // The memo is emptied whole once it has passed the limit, so it holds at most kMemoMax + 1
  // entries. The result is already in out and is not affected.
  if (m.folds.size() > qsizetype(kMemoMax)) m.folds.clear();
  m.folds.insert(s, out);
  return out;
}

size_t Search::_memoSize() { return size_t(memo().folds.size()); }

QString Search::otherLayout(const QString& s) {
  const QString t = s.toLower();
  const QList<uint> cps = t.toUcs4();
  // A single Russian letter decides the direction for the whole text. Without one, "vjkjrj" is
  // read as "молоко"; characters with no entry stay as they are.
  const bool cyr = std::any_of(cps.begin(), cps.end(), [](uint c) { return isCyrLetter(c); });
  const auto& table = cyr ? ruEn() : enRu();
  QString out;
  out.reserve(t.size());
  for (uint cp : cps) appendCp(out, table.value(cp, cp));
  return out == t ? QString() : out;
}

std::optional<int> Search::_place(const QString& hay, const QString& needle) {
  qsizetype at = hay.indexOf(needle);
  if (at < 0) return std::nullopt;
  if (at == 0) return 0;
  while (at >= 0) {
    // Later occurrences are tried because the first may be inside a word: "rol" in "patrol rolls"
    // is found within "patrol", then at the start of "rolls", giving 1. Position 0 has returned
    // already, so at - 1 is valid.
    if (!isWordChar(hay[at - 1])) return 1;
    at = hay.indexOf(needle, at + 1);
  }
  return 2;
}

int Search::distance(const QString& a, const QString& b, int bound) {
  const int la = int(a.size());
  const int lb = int(b.size());
  // The distance is never less than the difference in length, so this saves the table. It also
  // keeps the two returns below within the bound.
  if (std::abs(la - lb) > bound) return bound + 1;
  if (la == 0) return lb;
  if (lb == 0) return la;
  // Three rows: the one before last for exchanges of neighbours.
  thread_local std::vector<int> r0, r1, r2;
  // The rows keep their memory between calls on a thread. The zeros in this one are never used:
  // the row before last is read only from i = 2, when it holds real values.
  r0.assign(size_t(lb) + 1, 0);
  r1.resize(size_t(lb) + 1);
  r2.resize(size_t(lb) + 1);
  int* before = r0.data();
  int* prev = r1.data();
  int* cur = r2.data();
  for (int j = 0; j <= lb; ++j) prev[j] = j;
  const QChar* pa = a.constData();
  const QChar* pb = b.constData();
  for (int i = 1; i <= la; ++i) {
    cur[0] = i;
    int rowMin = i;
    for (int j = 1; j <= lb; ++j) {
      const int cost = pa[i - 1] == pb[j - 1] ? 0 : 1;
      int v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      // Two exchanged neighbours cost one step, so "mlik" is 1 away from "milk" instead of 2.
      if (i > 1 && j > 1 && pa[i - 1] == pb[j - 2] && pa[i - 2] == pb[j - 1]) v = std::min(v, before[j - 2] + 1);
      cur[j] = v;
      rowMin = std::min(rowMin, v);
    }
    // Later rows cannot fall below this minimum, not even through an exchange, so the answer is
    // already known to be over the bound.
    if (rowMin > bound) return bound + 1;
    // After both swaps prev holds the row just finished and cur the oldest one, free to be
    // overwritten. That is why the result is read from prev.
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  const int d = prev[lb];
  return d <= bound ? d : bound + 1;
}

// Errors allowed grow with the typed word: none up to 3 letters, 1 up to 5, 2 up to 8, then 3. A
// key word that begins with the typed word fits with 0 at any length.
std::optional<int> Search::_wordFit(const QString& w, const QString& k) {
  if (k.startsWith(w)) return 0;
  const int n = int(w.size());
  int b = 0;
  if (n <= 3) return std::nullopt;
  if (n <= 5) b = 1;
  else if (n <= 8) b = 2;
  else b = 3;
  int d = b + 1;
  // The typed word may be unfinished, so it is compared with beginnings of the key word of about
  // its own length. For "shokal" against "shokolad" lengths 5 to 8 are tried, and "shokol" gives
  // 1.
  for (int i = std::max(n - 1, 2); i <= n + b; ++i) {
    d = std::min(d, distance(w, k.left(i), b));
    // Longer beginnings would be the same whole word again.
    if (i >= k.size()) break;
  }
  if (d > b) return std::nullopt;
  // The first letters must agree, except for a single error in a word of 5 letters or more:
  // "noloko" still finds "moloko".
  if ((!k.isEmpty() && w[0] == k[0]) || (d < 2 && n >= 5)) return d;
  return std::nullopt;
}

// A start of text or word beats any match inside a word, even when only the folded forms meet:
// text gives 0 or 1, fold 2 or 3, inside the text 4, inside the fold 5.
std::optional<int> Search::rank(const QString& key, const QString& fkey, const QString& q, const QString& fq,
                                bool fuzzy) {
  if (q.isEmpty()) return 0;
  std::optional<int> p;
  if (!key.isEmpty()) p = _place(key, q);
  if (p && *p <= 1) return *p;
  std::optional<int> f;
  if (!fkey.isEmpty() && !fq.isEmpty()) f = _place(fkey, fq);
  if (f && *f <= 1) return *f + 2;
  if (p && *p == 2) return 4;
  // One or two folded letters turn up inside too many words to mean anything.
  if (f && *f == 2 && fq.size() >= 3) return 5;
  if (!fuzzy || fkey.isEmpty() || fq.isEmpty()) return std::nullopt;

  const QStringList keyWords = wordsOf(fkey);
  const QStringList queryWords = wordsOf(fq);
  if (queryWords.isEmpty() || keyWords.isEmpty()) return std::nullopt;
  int sum = 0;
  int off = 0;
  for (qsizetype qi = 0; qi < queryWords.size(); ++qi) {
    std::optional<int> best;
    qsizetype bestAt = -1;
    for (qsizetype ki = 0; ki < keyWords.size(); ++ki) {
      const auto fit = _wordFit(queryWords[qi], keyWords[ki]);
      if (fit && (!best || *fit < *best)) {
        best = fit;
        bestAt = ki;
        if (*fit == 0) break;
      }
    }
    // Every query word needs a key word that fits, though two of them may share the same one.
    if (!best) return std::nullopt;
    sum += *best;
    if (qi == 0 && bestAt != 0) off = 1;
  }
  // Fits of 1 and 2, with the first query word best matched by a later key word, give 10 + 6 + 1 =
  // 17. The cap of 9 keeps the result at 29 or less, so it never reaches the 100 that scoreOf()
  // adds.
  return 10 + 2 * std::min(sum, 9) + off;
}

SearchKey Search::keyOf(const QString& text) {
  SearchKey k;
  k.text = norm(text);
  k.folded = fold(k.text);
  return k;
}

// The reference points into the memo and stays valid while the record lives; once the record is
// gone, a later call may drop the entry.
const SearchKey& Search::nameKey(const Rec& rec) {
  static IdentityMemo<SearchKey> keys;
  return keys.get(rec, [](const Json& r) { return keyOf(textOf(member(r, "name"))); });
}

std::vector<Search::Hit> Search::_anyWord(const std::vector<Rec>& items, const More& more, const QString& fq) {
  std::vector<Hit> hits;
  QStringList words;
  for (const QString& w : wordsOf(fq))
    if (w.size() >= 3) words << w;
  // With a single usable word, this would only repeat the fuzzy pass that has already failed.
  if (words.size() < 2) return hits;
  for (size_t pos = 0; pos < items.size(); ++pos) {
    const Rec& item = items[pos];
    QStringList keyWords = wordsOf(nameKey(item).folded);
    if (more) {
      if (const SearchKeys* extra = more(item); extra && !extra->empty()) keyWords += wordsOf((*extra)[0].folded);
    }
    int matched = 0;
    int sum = 0;
    for (const QString& w : words) {
      std::optional<int> best;
      for (const QString& k : keyWords) {
        const auto fit = _wordFit(w, k);
        if (fit && (!best || *fit < *best)) best = fit;
      }
      if (best) {
        ++matched;
        sum += *best;
      }
    }
    // With 3 words, 2 of them matched and 1 error, the score is 1000 + 10 + 1 = 1011. The cap of 9
    // makes a missing word always weigh more than errors.
    if (matched > 0) hits.push_back({1000 + 10 * (int(words.size()) - matched) + std::min(sum, 9), pos});
  }
  return hits;
}

std::vector<Rec> Search::pick(const std::vector<Rec>& items, const QString& query, const Test& test, const More& more) {
  const QString q = norm(query);
  // An empty query returns the whole list in its given order, without calling test.
  if (q.isEmpty()) return items;
  std::vector<Form> forms{{q, fold(q), 0}};
  std::optional<Form> other;
  // Counts code points, not UTF-16 units. One or two characters get no second form.
  if (q.toUcs4().size() >= 3) {
    const QString o = otherLayout(q);
    if (!o.isEmpty() && norm(o) != q) other = Form{norm(o), fold(norm(o)), kLayoutPenalty};
  }

  std::vector<Hit> hits;
  std::vector<size_t> rest;
  rest.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // Items accepted by test lead the result with score 0 and take no part in the passes.
    if (test && test(*items[i])) hits.push_back({0, i});
    else rest.push_back(i);
  }
  auto good = [&] {
    // A match in the name or first extra key is good in either layout: 504 % 500 is 4. One found
    // only in the second extra key, such as 201, does not stop the later passes.
    return std::any_of(hits.begin(), hits.end(), [](const Hit& h) { return h.score % kLayoutPenalty < 200; });
  };
  auto pass = [&](const Form& f, bool fuzzy) {
    std::vector<Hit> found;
    std::vector<size_t> left;
    left.reserve(rest.size());
    // Items that matched leave the rest, so each keeps the score of the earliest pass that found
    // it.
    for (size_t i : rest) {
      if (auto s = scoreOf(items[i], f, fuzzy, more)) found.push_back({*s, i});
      else left.push_back(i);
    }
    rest.swap(left);
    if (fuzzy && !found.empty()) {
      // Keep only the hits about as close as the closest one; the dropped
      // ones are not tried again by later passes.
      int best = fuzzClass(found.front().score);
      for (const Hit& h : found) best = std::min(best, fuzzClass(h.score));
      std::erase_if(found, [&](const Hit& h) { return fuzzClass(h.score) > best + 1; });
    }
    hits.insert(hits.end(), found.begin(), found.end());
  };

  // The typed layout goes before the other one, and both exact passes before either fuzzy one.
  // Each later pass runs only while no good hit exists.
  pass(forms[0], false);
  if (!good() && other) pass(*other, false);
  if (!good()) pass(forms[0], true);
  if (!good() && other) pass(*other, true);
  // The last resort, accepting items that fit only some of the words, used when no pass left any
  // hit.
  if (hits.empty()) hits = _anyWord(items, more, forms[0].fq);

  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.score != b.score ? a.score < b.score : a.pos < b.pos; });
  std::vector<Rec> out;
  out.reserve(hits.size());
  for (const Hit& h : hits) out.push_back(items[h.pos]);
  return out;
}
