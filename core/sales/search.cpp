/*
 * Ranks a list of records against a typed query, forgiving other alphabets, spellings, keyboard
 * layouts and typing slips. Keys and queries go through the same two reductions, a normalised text
 * and a folded Latin spelling, so that they can be compared directly. Keys come either record by
 * record or from an index built once; both ways meet in hitsWith, which runs exact passes before
 * fuzzy ones and scores lower for better. Folds, name keys and the long working lists are kept in
 * statics between searches. An index is filled by an optional expect, then add per item in list
 * order, then finish, since hits are positions in that list.
 */
#include "core/sales/search.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Cyrillic (Russian and neighbouring alphabets) written in Latin letters as
// they sound; apostrophe-like marks are dropped.
const QHash<char32_t, QString>& cyrCode() {
  // The lambda runs at the first call and the finished table is shared from then on.
  static const QHash<char32_t, QString> t = [] {
    // The values are not final spellings: foldNow sends them through its sound rules afterwards,
    // so the "ts" of U'ц' ends as "z". An empty value drops the character without leaving a space,
    // unlike a character that is missing from the table.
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

// Latin key to Russian letter.
const QHash<char32_t, char32_t>& enRu() {
  static const QHash<char32_t, char32_t> t = [] {
    QHash<char32_t, char32_t> h;
    for (const auto& [k, l] : kLayout) h.insert(k, l);
    return h;
  }();
  return t;
}

// The pairs of kLayout are one to one, so this is an exact inverse of enRu.
const QHash<char32_t, char32_t>& ruEn() {
  static const QHash<char32_t, char32_t> t = [] {
    QHash<char32_t, char32_t> h;
    for (const auto& [k, l] : kLayout) h.insert(l, k);
    return h;
  }();
  return t;
}

// Expects lower case. U'ё' lies outside the range а..я and needs its own test.
bool isCyrLetter(char32_t c) { return (c >= U'а' && c <= U'я') || c == U'ё'; }

// Code points above U+FFFF take two QChars, so a plain cast would cut them.
void appendCp(QString& out, char32_t cp) {
  if (QChar::requiresSurrogates(cp)) {
    out.append(QChar(QChar::highSurrogate(cp)));
    out.append(QChar(QChar::lowSurrogate(cp)));
  } else {
    out.append(QChar(char16_t(cp)));
  }
}

// A cheap look that spares most texts the copying squeeze. It compares UTF-16 units, so it cannot
// see a doubled letter that is made of surrogate pairs; hasSurrogate covers that case in foldNow.
bool hasEqualNeighbours(const QString& t) {
  for (qsizetype i = 1; i < t.size(); ++i)
    if (t[i] == t[i - 1]) return true;
  return false;
}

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
    // Only letters are squeezed: a doubled digit stays, or 100 would turn into 10.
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
    // Compares with the input rather than with the output, so a run of any length leaves its first
    // letter. Digits are left as they are.
    if (c >= u'a' && c <= u'z' && i > 0 && t[i - 1] == c) continue;
    out.append(c);
  }
  return out;
}

// Decides where a word starts: a match counts as a word start when the character before it fails
// this test. Everything from U+00C0 up passes, which takes in Cyrillic without a table; below that
// only ASCII digits and letters do.
bool isWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u >= 0x00C0;
}

struct Memo {
  QHash<QString, QString> folds;
};
Memo& memo() {
  static Memo m;
  return m;
}

// Reduces a text to lower-case Latin letters, digits and single spaces, by sound. Both "Щётка" and
// "shchetka" come out as "shetka". The steps depend on their order: doubled vowels, squeezing,
// transliteration, sound rules, then a last squeeze.
QString foldNow(const QString& s) {
  QString t = s.toLower();
  // The doubled vowels have to be read before runs are squeezed: "coffee" becomes "coffi" and then
  // "cofi", where squeezing first would give "cofe".
  if (t.contains(QLatin1String("oo"))) t.replace(QLatin1String("oo"), QLatin1String("u"));
  if (t.contains(QLatin1String("ee"))) t.replace(QLatin1String("ee"), QLatin1String("i"));
  // Surrogates force the squeeze because hasEqualNeighbours cannot judge them.
  if (hasEqualNeighbours(t) || hasSurrogate(t)) t = squeezeLetters(t);

  QString out;
  out.reserve(t.size() + 4);
  bool lastSpace = false;
  const auto& table = cyrCode();
  for (char32_t cp : t.toUcs4()) {
    auto it = table.constFind(cp);
    if (it != table.constEnd()) {
      // A dropped sign leaves lastSpace alone, so it neither splits a word nor joins two.
      if (!it->isEmpty()) {
        out += *it;
        lastSpace = false;
      }
    } else if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9')) {
      out.append(QChar(char16_t(cp)));
      lastSpace = false;
    } else if (!out.isEmpty() && !lastSpace) {
      out.append(QLatin1Char(' '));
      lastSpace = true;
    }
  }
  out = out.trimmed();

  // An x opening a word is read as h, the rest reach the rules below and become ks: "xalva" gives
  // "halva", "box" gives "boks". This has to come before the rules, which leave no x behind.
  if (out.contains(QLatin1Char('x'))) {
    for (qsizetype i = 0; i < out.size(); ++i)
      if (out[i] == u'x' && (i == 0 || out[i - 1] == u' ')) out[i] = u'h';
  }
  // Applied from top to bottom over the whole text, so longer spellings stand before the shorter
  // ones inside them. With "zh" ahead of "dzh", "dzhem" would turn into "djem" instead of "jem".
  static const std::pair<const char*, const char*> kSounds[] = {
      {"shch", "sh"}, {"sch", "sh"}, {"tch", "ch"}, {"dzh", "j"}, {"dj", "j"}, {"zh", "j"},
      {"kh", "h"},    {"gh", "g"},   {"ph", "f"},   {"ck", "k"},  {"ts", "z"}, {"tz", "z"},
      {"x", "ks"},    {"w", "v"},    {"q", "k"},    {"y", "i"},
  };
  for (const auto& [from, to] : kSounds) {
    const QLatin1String f(from);
    if (out.contains(f)) out.replace(f, QLatin1String(to));
  }
  // A c without an h after it sounds as k, and what is left of "ch" joins j. The order matters,
  // since the first step tells the two apart by the h. "чай" and "chay" both arrive here as "chai"
  // and leave as "jai".
  if (out.contains(QLatin1Char('c'))) {
    for (qsizetype i = 0; i < out.size(); ++i)
      if (out[i] == u'c' && (i + 1 >= out.size() || out[i + 1] != u'h')) out[i] = u'k';
    out.replace(QLatin1String("ch"), QLatin1String("j"));
  }
  // The rules can bring equal letters together: "acquire" has become "akkuire" by now and ends as
  // "akuire".
  if (hasEqualNeighbours(out)) out = squeezeLatin(out);
  return out;
}

std::vector<QString> wordsOf(const QString& s) {
  std::vector<QString> out;
  for (const QString& w : s.split(QLatin1Char(' '), Qt::SkipEmptyParts)) out.push_back(w);
  return out;
}

// One reading of the query: q is normalised, fq is its fold, and penalty is added to every score
// found through it, so that the text as typed wins over the other layout.
struct Form {
  QString q;
  QString fq;
  int penalty;
  std::vector<QString> words;  // of fq
};

// The ranking of one key; the words of both sides come split already, as
// this runs for every item on every keystroke.
std::optional<int> rankWords(const QString& key, const QString& fkey, const std::vector<QString>& keyWords,
                             const QString& q, const QString& fq, const std::vector<QString>& queryWords, bool fuzzy) {
  // The scale, lower being better: 0 and 1 for the plain text at the key's start or at a word's
  // start, 2 and 3 for the same places in the folded text, 4 and 5 for a plain or folded match
  // inside a word, 10 to 29 for a fuzzy one.
  if (q.isEmpty()) return 0;
  std::optional<int> p;
  if (!key.isEmpty()) p = Search::_place(key, q);
  if (p && *p <= 1) return *p;
  std::optional<int> f;
  if (!fkey.isEmpty() && !fq.isEmpty()) f = Search::_place(fkey, fq);
  if (f && *f <= 1) return *f + 2;
  if (p && *p == 2) return 4;
  // One or two folded letters inside a word would match far too many keys, so at least three are
  // asked for.
  if (f && *f == 2 && fq.size() >= 3) return 5;
  if (!fuzzy || fkey.isEmpty() || fq.isEmpty()) return std::nullopt;
  if (queryWords.empty() || keyWords.empty()) return std::nullopt;
  int sum = 0;
  int off = 0;
  // Each query word takes the key word it fits best, and one key word may serve several query
  // words. A single query word without a fit rejects the key.
  for (size_t qi = 0; qi < queryWords.size(); ++qi) {
    std::optional<int> best;
    size_t bestAt = 0;
    for (size_t ki = 0; ki < keyWords.size(); ++ki) {
      const auto fit = Search::_wordFit(queryWords[qi], keyWords[ki]);
      if (fit && (!best || *fit < *best)) {
        best = fit;
        bestAt = ki;
        if (*fit == 0) break;
      }
    }
    if (!best) return std::nullopt;
    sum += *best;
    // A first query word that fits the key's first word best ranks ahead of one that fits a later
    // word.
    if (qi == 0 && bestAt != 0) off = 1;
  }
  // With two edits in all and the first query word fitting the key's second word, this is 10 + 4 +
  // 1 = 15. The cap of 9 keeps the result under 30, clear of the 100 and 200 added for other keys.
  return 10 + 2 * std::min(sum, 9) + off;
}

std::optional<int> rankKey(const SearchKey& k, const Form& f, bool fuzzy) {
  return rankWords(k.text, k.folded, k.words, f.q, f.fq, f.words, fuzzy);
}

}  // namespace

// The keys of a list laid out by field instead of by item, so that a needle is looked for in one
// long text per field. Position i means the same item in every column.
class Search::Index {
 public:
  // Each folded field directly follows its plain one: FormScan::rank reaches the folded field as
  // textField + 1.
  enum { kName, kNameFold, kCat, kCatFold, kDesc, kDescFold, kFields };

  // Holds each item's Prepared as given, including the pointer to its extra keys, so those keys
  // have to outlive the index.
  std::vector<Prepared> keys;
  std::array<Runs, kFields> fields;
  std::vector<QString> words;  // every distinct key word
  // Key words by their first and by their second character: a fuzzy fit
  // needs one of them to agree with the query word's first two.
  QHash<char16_t, std::vector<int>> byFirst, bySecond;
  // Ids into words, with all items' key words joined one after another in item order.
  std::vector<int> nameWords, catWords;
  // One entry more than there are items once finish has run, so the last item's range has an end
  // too.
  std::vector<size_t> nameAt, catAt;  // item i: [at[i], at[i + 1])

  std::vector<int8_t> places(int field, const QString& needle) const { return fields[size_t(field)].places(needle); }
};

namespace {

// Keys of the items, looked up once per search rather than once per pass.
struct ItemKeys {
  // The list is referred to, not copied, and has to outlive this object.
  const std::vector<Rec>& items;
  const Search::More* more = nullptr;
  const std::vector<Search::Prepared>* prepared = nullptr;
  const Search::Index* index = nullptr;
  std::vector<const SearchKey*> names;
  std::vector<const SearchKeys*> extras;
  // A null answer from more is valid, so this flag, not the pointer, tells whether the item was
  // already asked for.
  std::vector<char> extraDone;

  ItemKeys(const std::vector<Rec>& i, const Search::More& m)
      : items(i), more(&m), names(i.size(), nullptr), extras(i.size(), nullptr), extraDone(i.size(), 0) {}
  // The per-item lists stay empty here because prepared answers for them, and more stays null;
  // extra tests prepared before it touches more.
  ItemKeys(const std::vector<Rec>& i, const Search::Index& x) : items(i), prepared(&x.keys), index(&x) {}

  const SearchKey& name(size_t i) {
    if (prepared) return *(*prepared)[i].name;
    // The address is kept for the later passes, so the key has to stay where it is while this
    // object lives.
    if (!names[i]) names[i] = &Search::nameKey(items[i]);
    return *names[i];
  }
  const SearchKeys* extra(size_t i) {
    if (prepared) return (*prepared)[i].extra;
    if (!*more) return nullptr;
    if (!extraDone[i]) {
      extras[i] = (*more)(items[i]);
      extraDone[i] = 1;
    }
    return extras[i];
  }
};

// What one query form needs from an index: where its texts occur, and the
// fit of each query word to each key word, worked out once.
struct FormScan {
  // Both are references: the index and the form have to outlive the scan.
  const Search::Index& x;
  const Form& f;
  std::array<std::vector<int8_t>, Search::Index::kFields> places;
  std::array<bool, Search::Index::kFields> done{};
  std::vector<std::vector<int8_t>> fits;  // [query word][key word]: -2 unknown, -1 none

  FormScan(const Search::Index& index, const Form& form) : x(index), f(form), fits(form.words.size()) {
    // Only words that can fit are worked out later (-2); a fit keeps the
    // first letter, or on words of five letters or more allows one edit
    // at it, after which the second letters line up.
    for (size_t qi = 0; qi < fits.size(); ++qi) {
      const QString& w = f.words[qi];
      auto& row = fits[qi];
      row.assign(x.words.size(), -1);
      auto open = [&](const QHash<char16_t, std::vector<int>>& by, QChar c) {
        auto it = by.constFind(c.unicode());
        if (it == by.constEnd()) return;
        for (int id : *it) row[size_t(id)] = -2;
      };
      if (w.isEmpty()) continue;
      open(x.byFirst, w[0]);
      // The ways one edit at the start can line up, for the query word "lampa": "ampa" begins with
      // its second letter, "slampa" has its first letter in second place, "kampa" shares the
      // second letter. Shorter words get no such edit in _wordFit, so they open the first list
      // alone.
      if (w.size() >= 5) {
        open(x.byFirst, w[1]);
        open(x.bySecond, w[0]);
        open(x.bySecond, w[1]);
      }
    }
  }
  // The first question about a field searches it for all items at once; later ones, from other
  // items or from the fuzzy pass, are plain lookups.
  int place(int field, size_t i) {
    if (!done[size_t(field)]) {
      // Folded fields hold folded text and can be searched by the folded query alone.
      const bool folded = field == Search::Index::kNameFold || field == Search::Index::kCatFold ||
                          field == Search::Index::kDescFold;
      places[size_t(field)] = x.places(field, folded ? f.fq : f.q);
      done[size_t(field)] = true;
    }
    return places[size_t(field)][i];
  }
  // The answer is kept per distinct word, so a word shared by many items is measured once for each
  // query word. A fit is at most 3, which leaves the negative values free as marks.
  int fit(size_t qw, int word) {
    int8_t& c = fits[qw][size_t(word)];
    if (c == -2) {
      const auto r = Search::_wordFit(f.words[qw], x.words[size_t(word)]);
      c = r ? int8_t(*r) : int8_t(-1);
    }
    return c;
  }
  // The rank of one key of item i, as Search::rank gives it.
  std::optional<int> rank(int textField, const std::vector<int>& words, const std::vector<size_t>& at, size_t i,
                          bool fuzzy) {
    // The same ladder as rankWords, with -1 standing for no match. The two have to change
    // together, or indexed and unindexed searches would rank differently.
    const int p = place(textField, i);
    if (p == 0 || p == 1) return p;
    const int fp = f.fq.isEmpty() ? -1 : place(textField + 1, i);
    if (fp == 0 || fp == 1) return fp + 2;
    if (p == 2) return 4;
    if (fp == 2 && f.fq.size() >= 3) return 5;
    if (!fuzzy) return std::nullopt;
    const bool emptyKey = x.fields[size_t(textField + 1)].empty(i);
    if (emptyKey || f.fq.isEmpty() || f.words.empty() || at[i] == at[i + 1]) return std::nullopt;
    int sum = 0;
    int off = 0;
    for (size_t qi = 0; qi < f.words.size(); ++qi) {
      int best = -1;
      size_t bestAt = 0;
      for (size_t k = at[i]; k < at[i + 1]; ++k) {
        const int v = fit(qi, words[k]);
        if (v >= 0 && (best < 0 || v < best)) {
          best = v;
          // Counted from the item's own first word, since k runs over the words of all items.
          bestAt = k - at[i];
          if (v == 0) break;
        }
      }
      if (best < 0) return std::nullopt;
      sum += best;
      if (qi == 0 && bestAt != 0) off = 1;
    }
    return 10 + 2 * std::min(sum, 9) + off;
  }
};

std::optional<int> scoreIndexed(const Search::Index& x, FormScan& scan, size_t i, bool fuzzy) {
  using X = Search::Index;
  // Absent extra keys were laid out as empty texts: the lengths tell, with
  // no visit to each record's keys.
  std::optional<int> r = scan.rank(X::kName, x.nameWords, x.nameAt, i, fuzzy);
  // The first extra key is tried after the name fails and costs 100, which puts any name hit of
  // the same form ahead of it: the worst name score is 29.
  if (!r && !x.fields[X::kCat].empty(i)) {
    if (auto c = scan.rank(X::kCat, x.catWords, x.catAt, i, fuzzy)) r = *c + 100;
  }
  // The second extra key takes part in exact passes alone. The category words are passed just to
  // fill the parameters: with fuzzy false, rank returns before it reads them.
  if (!r && !fuzzy && !x.fields[X::kDesc].empty(i)) {
    if (auto d = scan.rank(X::kDesc, x.catWords, x.catAt, i, false)) r = *d + 200;
  }
  if (!r) return std::nullopt;
  return *r + scan.f.penalty;
}

// The counterpart of scoreIndexed for keys fetched record by record, with the same offsets of 100
// and 200. Extra keys are asked for only when the name does not match.
std::optional<int> scoreOf(ItemKeys& keys, size_t i, const Form& f, bool fuzzy) {
  std::optional<int> r = rankKey(keys.name(i), f, fuzzy);
  if (!r) {
    if (const SearchKeys* extra = keys.extra(i)) {
      if (!extra->empty() && !(*extra)[0].text.isEmpty()) {
        if (auto c = rankKey((*extra)[0], f, fuzzy)) r = *c + 100;
      }
      if (!r && !fuzzy && extra->size() > 1 && !(*extra)[1].text.isEmpty()) {
        if (auto d = rankKey((*extra)[1], f, false)) r = *d + 200;
      }
    }
  }
  if (!r) return std::nullopt;
  return *r + f.penalty;
}

Form formOf(const QString& q, int penalty) {
  Form f{q, Search::fold(q), penalty, {}};
  f.words = wordsOf(f.fq);
  return f;
}

// The number of edits, capped at 9, that a fuzzy score was made from: 115 gives (15 - 10) / 2 = 2.
// Exact scores count as 0.
int fuzzClass(int score) {
  const int unit = score % 100;
  return unit < 10 ? 0 : (unit - 10) / 2;
}

}  // namespace

// Tells norm whether its spaces need rewriting at all, which most texts do not. Single plain
// spaces at the ends do not count, as trimmed() deals with them.
bool Search::_oddSpaces(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
        c == 0xFEFF)
      return true;
    if (c == u' ' && i > 0 && s[i - 1] == u' ') return true;
  }
  return false;
}

// The form in which plain texts are compared: lower case, ё as е, each run of white space as one
// space, none at the ends.
QString Search::norm(const QString& s) {
  QString t = s.toLower();
  if (t.contains(u'ё')) t.replace(u'ё', u'е');
  if (_oddSpaces(t)) {
    QString out;
    out.reserve(t.size());
    bool inSpace = false;
    for (QChar c : t) {
      // QChar::isSpace does not accept U+180E and U+FEFF. This test has to cover whatever
      // _oddSpaces reports, or such a character would be found and then kept.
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
  // The memo is emptied as a whole once it has passed its limit, so it holds at most kMemoMax + 1
  // entries. Callers get their own QString and are not affected.
  if (m.folds.size() > qsizetype(kMemoMax)) m.folds.clear();
  m.folds.insert(s, out);
  return out;
}

size_t Search::_memoSize() { return size_t(memo().folds.size()); }

// Retypes a text as if the keyboard had been in the other layout: "vjkjrj" becomes "молоко". One
// Russian letter is enough to choose the way back to Latin, and characters without a pair are
// kept. An empty result means that nothing changed.
QString Search::otherLayout(const QString& s) {
  const QString t = s.toLower();
  const QList<uint> cps = t.toUcs4();
  const bool cyr = std::any_of(cps.begin(), cps.end(), [](uint c) { return isCyrLetter(c); });
  const auto& table = cyr ? ruEn() : enRu();
  QString out;
  out.reserve(t.size());
  for (uint cp : cps) appendCp(out, table.value(cp, cp));
  return out == t ? QString() : out;
}

// Gives 0 at the start of hay, 1 at the start of a later word, 2 inside a word and nothing when
// absent.
std::optional<int> Search::_place(QStringView hay, QStringView needle) {
  qsizetype at = hay.indexOf(needle);
  if (at < 0) return std::nullopt;
  if (at == 0) return 0;
  // A first find inside a word does not settle it: "ko" in "moko ko" is met inside a word at 2,
  // then after a space at 5, and gives 1.
  while (at >= 0) {
    if (!isWordChar(hay[at - 1])) return 1;
    at = hay.indexOf(needle, at + 1);
  }
  return 2;
}

// Counts insertions, deletions, replacements and exchanges of neighbours, one each: "moloko" and
// "molkoo" are 1 apart. Anything over bound comes back as bound + 1, so callers learn that it is
// too far but not how far.
int Search::distance(QStringView a, QStringView b, int bound) {
  const int la = int(a.size());
  const int lb = int(b.size());
  // The difference in length is the least number of edits possible.
  if (std::abs(la - lb) > bound) return bound + 1;
  if (la == 0) return lb;
  if (lb == 0) return la;
  // Three rows: the one before last for exchanges of neighbours.
  thread_local std::vector<int> r0, r1, r2;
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
      // An exchange builds on the row two back, which is why three rows are kept.
      if (i > 1 && j > 1 && pa[i - 1] == pb[j - 2] && pa[i - 2] == pb[j - 1]) v = std::min(v, before[j - 2] + 1);
      cur[j] = v;
      rowMin = std::min(rowMin, v);
    }
    // Later rows cannot get back under the bound: each of their values grows from these, and an
    // exchange reaching over this row costs no less than going through it.
    if (rowMin > bound) return bound + 1;
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  // The swap has moved the last finished row into prev.
  const int d = prev[lb];
  return d <= bound ? d : bound + 1;
}

// Measures how well a query word fits the beginning of a key word, so that an unfinished word
// still matches: 0 for a true prefix, otherwise the edits to the nearest prefix, or nothing.
// "malako" against "moloko" gives 2, which six letters allow.
std::optional<int> Search::_wordFit(QStringView w, QStringView k) {
  if (k.startsWith(w)) return 0;
  const int n = int(w.size());
  int b = 0;
  // Words of up to three letters have to match exactly, four or five letters allow one edit, six
  // to eight allow two, longer ones three.
  if (n <= 3) return std::nullopt;
  if (n <= 5) b = 1;
  else if (n <= 8) b = 2;
  else b = 3;
  // With different first letters only one edit on a word of five or more is
  // forgiven: look no further than that.
  const bool sameStart = !k.isEmpty() && w[0] == k[0];
  if (!sameStart) {
    if (n < 5) return std::nullopt;
    b = 1;
  }
  if (k.size() < n - b) return std::nullopt;  // every prefix is too short
  // The distances of w to every prefix of k come out of one table: its last
  // row holds them all. The prefixes tried are n - 1 .. n + b long (never
  // below 2), cut to k's length.
  const qsizetype m = std::min<qsizetype>(k.size(), n + b);
  // For n = 6, b = 2 and a key word of ten letters, prefixes of 5 to 8 letters are tried. A key
  // word shorter than n - 1 is tried whole, as lo is cut to m.
  const qsizetype lo = std::min<qsizetype>(std::max(n - 1, 2), m);
  // Ordinary words stay on the stack, since this runs for many pairs of words at every keystroke;
  // the heap serves longer ones.
  constexpr int kStack = 64;
  int stack[3][kStack + 1];
  std::vector<int> heap;
  int* rows[3];
  if (m + 1 <= kStack + 1) {
    rows[0] = stack[0];
    rows[1] = stack[1];
    rows[2] = stack[2];
  } else {
    heap.assign(size_t(3 * (m + 1)), 0);
    rows[0] = heap.data();
    rows[1] = heap.data() + (m + 1);
    rows[2] = heap.data() + 2 * (m + 1);
  }
  int* before = rows[0];
  int* prev = rows[1];
  int* cur = rows[2];
  // Row 0. The row in before is first read at i = 2, when it holds this one, so the stack rows
  // need no clearing.
  for (qsizetype j = 0; j <= m; ++j) prev[j] = int(j);
  for (int i = 1; i <= n; ++i) {
    cur[0] = i;
    int rowMin = i;
    for (qsizetype j = 1; j <= m; ++j) {
      const int cost = w[i - 1] == k[j - 1] ? 0 : 1;
      int v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && w[i - 1] == k[j - 2] && w[i - 2] == k[j - 1]) v = std::min(v, before[j - 2] + 1);
      cur[j] = v;
      rowMin = std::min(rowMin, v);
    }
    if (rowMin > b) return std::nullopt;
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  int d = b + 1;
  // prev[j] is the distance from the whole of w to the first j letters of k.
  for (qsizetype j = lo; j <= m; ++j) d = std::min(d, prev[j]);
  if (d > b) return std::nullopt;
  return d;
}

// Splits both folded texts at each call; the searches here keep the words ready and go to
// rankWords or the index instead.
std::optional<int> Search::rank(const QString& key, const QString& fkey, const QString& q, const QString& fq,
                                bool fuzzy) {
  return rankWords(key, fkey, wordsOf(fkey), q, fq, wordsOf(fq), fuzzy);
}

// The fold is taken from the normalised text, as formOf does for a query, so both sides have been
// through the same steps.
SearchKey Search::keyOf(const QString& text) {
  SearchKey k;
  k.text = norm(text);
  k.folded = fold(k.text);
  k.words = wordsOf(k.folded);
  return k;
}

namespace {
IdentityMemo<SearchKey>& nameKeys() {
  static IdentityMemo<SearchKey> keys;
  return keys;
}
}  // namespace

const SearchKey& Search::nameKey(const Rec& rec) {
  return nameKeys().get(rec, [](const Json& r) { return keyOf(textOf(member(r, "name"))); });
}

void Search::expectNameKeys(size_t n) { nameKeys().reserve(n); }

namespace {

// The last resort, when no item matched the query as a whole: any fitting word is enough. It needs
// two words of three letters or more, because a query of one word has already had its fuzzy pass.
std::vector<Search::Hit> anyWordWith(ItemKeys& keys, const QString& fq) {
  std::vector<Search::Hit> hits;
  std::vector<QString> words;
  for (const QString& w : wordsOf(fq))
    if (w.size() >= 3) words.push_back(w);
  if (words.size() < 2) return hits;
  std::vector<QString> keyWords;
  for (size_t pos = 0; pos < keys.items.size(); ++pos) {
    // A copy, as the first extra key's words are added to it and the shared key must stay
    // unchanged.
    keyWords = keys.name(pos).words;
    if (const SearchKeys* extra = keys.extra(pos); extra && !extra->empty())
      keyWords.insert(keyWords.end(), (*extra)[0].words.begin(), (*extra)[0].words.end());
    int matched = 0;
    int sum = 0;
    for (const QString& w : words) {
      std::optional<int> best;
      for (const QString& k : keyWords) {
        const auto fit = Search::_wordFit(w, k);
        if (fit && (!best || *fit < *best)) best = fit;
      }
      if (best) {
        ++matched;
        sum += *best;
      }
    }
    // Missing words weigh more than edits: with two of three words fitted and one edit in all, the
    // score is 1000 + 10 + 1 = 1011.
    if (matched > 0) hits.push_back({1000 + 10 * (int(words.size()) - matched) + std::min(sum, 9), pos});
  }
  return hits;
}

// Lists as long as the searched list, kept between searches: the items not
// matched yet, and hit lists given back by finished rankings (one shown,
// one being made).
struct Scratch {
  static constexpr size_t kHitLists = 2;
  std::vector<size_t> rest;
  std::vector<std::vector<Search::Hit>> hits;
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

// Reuses a returned list when there is one, so that reserve allocates only if the list has grown.
std::vector<Search::Hit> takeHits(size_t n) {
  std::vector<Search::Hit> out;
  if (!scratch().hits.empty()) {
    out = std::move(scratch().hits.back());
    scratch().hits.pop_back();
  }
  out.clear();
  out.reserve(n);
  return out;
}

void giveBackHits(std::vector<Search::Hit>&& hits) {
  // A list without capacity has nothing to reuse, and beyond kHitLists the memory is let go.
  if (hits.capacity() == 0 || scratch().hits.size() >= Scratch::kHitLists) return;
  hits.clear();
  scratch().hits.push_back(std::move(hits));
}

// Position breaks ties, so no two hits are equal: sorting gives one order, and ordering part by
// part in Ranked::at agrees with a full sort.
bool before(const Search::Hit& a, const Search::Hit& b) { return a.score != b.score ? a.score < b.score : a.pos < b.pos; }

// The matches, in no order. A blank query matches everything.
std::vector<Search::Hit> hitsWith(ItemKeys& keys, const QString& query, const std::function<bool(size_t)>& test) {
  const std::vector<Rec>& items = keys.items;
  const QString q = Search::norm(query);
  // Everything matches a blank query in list order; test is not asked, and no kept list is taken.
  if (q.isEmpty()) {
    std::vector<Search::Hit> all(items.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = {0, i};
    return all;
  }
  const Form typed = formOf(q, 0);
  std::optional<Form> other;
  // Counted in characters, not UTF-16 units. Shorter queries are not tried in the other layout.
  if (q.toUcs4().size() >= 3) {
    const QString o = Search::otherLayout(q);
    if (!o.isEmpty() && Search::norm(o) != q) other = formOf(Search::norm(o), Search::kLayoutPenalty);
  }

  using Hit = Search::Hit;
  // A short query over a large list matches most of it: room for every item
  // up front, and the list of items still unmatched kept from one search to
  // the next, so that typing does not allocate and fault in megabytes anew.
  std::vector<Hit> hits = takeHits(items.size());
  std::vector<size_t> rest;
  rest.swap(scratch().rest);
  rest.clear();
  rest.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // An item that test accepts is a hit with the best score, whatever its text, and takes no part
    // in the passes.
    if (test && test(i)) hits.push_back({0, i});
    else rest.push_back(i);
  }
  // Whether a name or a first extra key has matched. Hits in the second extra key alone, at 200
  // and up, do not stop the search from going on, while a hit from test does.
  auto good = [&] {
    return std::any_of(hits.begin(), hits.end(), [](const Hit& h) { return h.score % Search::kLayoutPenalty < 200; });
  };
  // Each scan lives through both passes of its form, so the fuzzy pass reuses the places found by
  // the exact one.
  std::optional<FormScan> typedScan, otherScan;
  if (keys.index) {
    typedScan.emplace(*keys.index, typed);
    if (other) otherScan.emplace(*keys.index, *other);
  }
  auto pass = [&](const Form& f, bool fuzzy) {
    // The form is recognised by its address, so pass has to be given typed or *other itself, not a
    // copy.
    FormScan* scan = !keys.index ? nullptr : (&f == &typed ? &*typedScan : &*otherScan);
    const size_t from = hits.size();
    // Unmatched items are moved down within the same list. left never overtakes the place being
    // read, and the order of the items is kept.
    size_t left = 0;
    for (size_t i : rest) {
      const auto s = scan ? scoreIndexed(*keys.index, *scan, i, fuzzy) : scoreOf(keys, i, f, fuzzy);
      if (s) hits.push_back({*s, i});
      else rest[left++] = i;
    }
    rest.resize(left);
    if (fuzzy && hits.size() > from) {
      // Keep only the hits about as close as the closest one; the dropped
      // ones are not tried again by later passes.
      const auto found = hits.begin() + std::ptrdiff_t(from);
      int best = fuzzClass(found->score);
      for (auto h = found; h != hits.end(); ++h) best = std::min(best, fuzzClass(h->score));
      // If the closest hit took one edit, hits with one or two stay and those with three or more
      // go.
      hits.erase(std::remove_if(found, hits.end(), [&](const Hit& h) { return fuzzClass(h.score) > best + 1; }),
                 hits.end());
    }
  };

  // From the surest reading to the loosest: as typed, in the other layout, then both again with
  // edits allowed. Each further pass runs only while good() is false.
  pass(typed, false);
  if (!good() && other) pass(*other, false);
  if (!good()) pass(typed, true);
  if (!good() && other) pass(*other, true);
  if (hits.empty()) {
    // Returned before hits is overwritten, so that its room for the whole list is not lost.
    giveBackHits(std::move(hits));
    hits = anyWordWith(keys, typed.fq);
  }
  // Returns the buffer taken above with its capacity, for the next search.
  scratch().rest.swap(rest);
  return hits;
}

std::vector<Rec> pickWith(ItemKeys& keys, const QString& query, const std::function<bool(size_t)>& test) {
  // A blank query gives the list as it stands, without building and sorting hits.
  if (Search::norm(query).isEmpty()) return keys.items;
  std::vector<Search::Hit> hits = hitsWith(keys, query, test);
  std::sort(hits.begin(), hits.end(), before);
  std::vector<Rec> out;
  out.reserve(hits.size());
  for (const Search::Hit& h : hits) out.push_back(keys.items[h.pos]);
  giveBackHits(std::move(hits));
  return out;
}

}  // namespace

std::vector<Search::Hit> Search::_anyWord(const std::vector<Rec>& items, const More& more, const QString& fq) {
  ItemKeys keys(items, more);
  return anyWordWith(keys, fq);
}

std::vector<Rec> Search::pick(const std::vector<Rec>& items, const QString& query, const Test& test, const More& more) {
  ItemKeys keys(items, more);
  // Left empty when there is no test, which hitsWith checks before calling. It refers to locals
  // and is used only during this call.
  std::function<bool(size_t)> byPos;
  if (test) byPos = [&](size_t i) { return test(*items[i]); };
  return pickWith(keys, query, byPos);
}

namespace {

// Every place of one character in a long text: eight characters compared at
// a time where the processor allows, then the rest of a needle compared in
// place.
std::vector<qsizetype> placesOfChar(const char16_t* text, qsizetype size, char16_t c) {
  std::vector<qsizetype> out;
  qsizetype at = 0;
#ifdef __SSE2__
  const __m128i want = _mm_set1_epi16(static_cast<short>(c));
  for (; at + 8 <= size; at += 8) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    // The mask has two bits per character, so bit / 2 is the character's offset, and both bits are
    // cleared to reach the next one.
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, want)));
    while (mask) {
      const int bit = __builtin_ctz(mask);
      out.push_back(at + bit / 2);
      mask &= ~(3u << bit);
    }
  }
#endif
  for (; at < size; ++at)
    if (text[at] == c) out.push_back(at);
  return out;
}

// Every place where two given characters follow each other: a needle's
// first two characters rule out nearly every place of its first one alone.
std::vector<qsizetype> placesOfPair(const char16_t* text, qsizetype size, char16_t c0, char16_t c1) {
  std::vector<qsizetype> out;
  qsizetype at = 0;
#ifdef __SSE2__
  const __m128i want0 = _mm_set1_epi16(static_cast<short>(c0));
  const __m128i want1 = _mm_set1_epi16(static_cast<short>(c1));
  // The second load reads one character further, so nine have to be left. The plain loop below
  // takes over at the same place, and the results stay in ascending order.
  for (; at + 9 <= size; at += 8) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
    unsigned mask =
        unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(here, want0), _mm_cmpeq_epi16(next, want1))));
    while (mask) {
      const int bit = __builtin_ctz(mask);
      out.push_back(at + bit / 2);
      mask &= ~(3u << bit);
    }
  }
#endif
  for (; at + 1 < size; ++at)
    if (text[at] == c0 && text[at + 1] == c1) out.push_back(at);
  return out;
}

}  // namespace

// Digits take bits 0 to 9, a to z 10 to 35, а to я 36 to 67 and ё 68. Other characters, capitals
// among them, give -1 and are found by scanning.
int Search::Runs::letterBit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return 10 + (c - u'a');
  if (c >= u'а' && c <= u'я') return 36 + (c - u'а');
  if (c == u'ё') return 68;
  return -1;
}

// Sizes the per-item lists. The length of the joined text is not known yet; add estimates it from
// the first items.
void Search::Runs::expect(size_t items) {
  expected_ = items;
  start_.reserve(items);
  len_.reserve(items);
  letters_.reserve(items);
  wordStarts_.reserve(items);
}

void Search::Runs::add(const QStringList& texts) {
  // After kSample items their average length is carried over to all expected ones, with a quarter
  // to spare: 20 characters on average and 10000 items give 20 * 10000 * 5 / 4 + 64 = 250064.
  if (start_.size() == kSample && expected_ > kSample)
    all_.reserve(all_.size() / qsizetype(kSample) * qsizetype(expected_) * 5 / 4 + 64);
  // A separator stands before each item and between the texts of one item, so a needle without a
  // separator cannot match across a border.
  all_.append(QChar(kSeparator));
  const qsizetype start = all_.size();
  start_.push_back(start);
  for (qsizetype i = 0; i < texts.size(); ++i) {
    if (i > 0) all_.append(QChar(kSeparator));
    all_.append(texts[i]);
  }
  len_.push_back(all_.size() - start);
  std::bitset<kLetters> any, wordStart;
  for (qsizetype at = start; at < all_.size(); ++at) {
    const int bit = letterBit(all_[at].unicode());
    if (bit < 0) continue;
    any.set(size_t(bit));
    const QChar before = at == start ? QChar(kSeparator) : all_[at - 1];
    // The two sets record which letters occur in the item and which of them begin a word, all that
    // letterPlaces needs besides the item's first character.
    if (before == QChar(kSeparator) || !isWordChar(before)) wordStart.set(size_t(bit));
  }
  letters_.push_back(any);
  wordStarts_.push_back(wordStart);
}

// Answers a needle of one letter from the sets, without a scan. bit has to be letterBit(c). A set
// bit also proves that the item is not empty, so its first character can be read.
std::vector<int8_t> Search::Runs::letterPlaces(char16_t c, int bit) const {
  const size_t n = start_.size();
  std::vector<int8_t> out(n, -1);
  const char16_t* text = reinterpret_cast<const char16_t*>(all_.constData());
  for (size_t i = 0; i < n; ++i) {
    if (!letters_[i].test(size_t(bit))) continue;
    out[i] = text[start_[i]] == c ? 0 : wordStarts_[i].test(size_t(bit)) ? 1 : 2;
  }
  return out;
}

// For each item the best place of the needle, on the scale of _place, or -1 when absent.
std::vector<int8_t> Search::Runs::places(const QString& needle) const {
  const size_t n = start_.size();
  std::vector<int8_t> out(n, -1);
  if (needle.isEmpty() || needle.contains(QChar(kSeparator))) return out;
  if (needle.size() == 1) {
    if (const int bit = letterBit(needle[0].unicode()); bit >= 0) return letterPlaces(needle[0].unicode(), bit);
  }

  // Where the needle starts: found again from the longest kept needle that
  // begins it, or by one scan of the whole run.
  const Found* from = nullptr;
  // As a query grows letter by letter, each place of "molok" is among those of "molo", so only the
  // new letters are compared at the places already known.
  for (const Found& f : kept_)
    if (needle.startsWith(f.needle) && (!from || f.needle.size() > from->needle.size())) from = &f;
  Found now{needle, {}};
  const char16_t* text = reinterpret_cast<const char16_t*>(all_.constData());
  const char16_t* want = reinterpret_cast<const char16_t*>(needle.constData());
  const qsizetype size = all_.size();
  const qsizetype len = needle.size();
  std::vector<qsizetype> firsts;
  if (!from) firsts = len == 1 ? placesOfChar(text, size, want[0]) : placesOfPair(text, size, want[0], want[1]);
  // May refer to a list inside kept_, so kept_ must not change until the loop over seeds is done.
  const std::vector<qsizetype>& seeds = from ? from->at : firsts;
  // The number of leading characters already known to agree at each seed.
  const qsizetype known = from ? from->needle.size() : std::min<qsizetype>(len, 2);
  for (qsizetype at : seeds) {
    if (at + len > size) continue;
    qsizetype j = known;
    while (j < len && text[at + j] == want[j]) ++j;
    if (j == len) now.at.push_back(at);
  }

  // Places and item starts both ascend, so one walk through the items serves all places.
  size_t item = 0;
  for (qsizetype at : now.at) {
    while (item + 1 < n && start_[item + 1] <= at) ++item;
    const qsizetype rel = at - start_[item];
    if (rel < 0 || rel + needle.size() > len_[item]) continue;
    // A text after the separator inside one item's run starts there too.
    const QChar before = rel == 0 ? QChar(kSeparator) : all_[at - 1];
    const int8_t p = before == QChar(kSeparator) ? (rel == 0 ? 0 : 1) : (isWordChar(before) ? 2 : 1);
    if (out[item] < 0 || p < out[item]) out[item] = p;
  }

  // A repeated needle is taken out and added again at the end, which makes it the newest; the
  // oldest goes first when there are more than kKept.
  std::erase_if(kept_, [&](const Found& f) { return f.needle == needle; });
  kept_.push_back(std::move(now));
  if (kept_.size() > kKept) kept_.erase(kept_.begin());
  return out;
}

// The index being built, with the table that gives each distinct word one id. The table serves the
// building only and does not go into the index.
struct Search::IndexBuilder::State {
  std::shared_ptr<Index> x = std::make_shared<Index>();
  QHash<QString, int> ids;
  int idOf(const QString& w) {
    auto it = ids.constFind(w);
    if (it != ids.constEnd()) return *it;
    const int id = int(x->words.size());
    x->words.push_back(w);
    ids.insert(w, id);
    // Reached once per distinct word, so an id appears once in its list.
    if (!w.isEmpty()) x->byFirst[w[0].unicode()].push_back(id);
    if (w.size() > 1) x->bySecond[w[1].unicode()].push_back(id);
    return id;
  }
};

Search::IndexBuilder::IndexBuilder() : s_(std::make_unique<State>()) {}
// Defined here, as a unique_ptr can destroy State only where the type is complete.
Search::IndexBuilder::~IndexBuilder() = default;
Search::IndexBuilder::IndexBuilder(IndexBuilder&&) noexcept = default;
Search::IndexBuilder& Search::IndexBuilder::operator=(IndexBuilder&&) noexcept = default;

void Search::IndexBuilder::expect(size_t items) {
  Index* x = s_->x.get();
  for (Runs& r : x->fields) r.expect(items);
  x->keys.reserve(items);
  x->nameAt.reserve(items + 1);
  x->catAt.reserve(items + 1);
}

void Search::IndexBuilder::add(const Prepared& k) {
  // Stands in for absent keys, so that every column grows by one with each item and positions stay
  // aligned.
  static const SearchKey kNone;
  Index* x = s_->x.get();
  const SearchKey& name = k.name ? *k.name : kNone;
  const SearchKey& cat = k.extra && !k.extra->empty() ? (*k.extra)[0] : kNone;
  const SearchKey& desc = k.extra && k.extra->size() > 1 ? (*k.extra)[1] : kNone;
  x->fields[Index::kName].add({name.text});
  x->fields[Index::kNameFold].add({name.folded});
  x->fields[Index::kCat].add({cat.text});
  x->fields[Index::kCatFold].add({cat.folded});
  x->fields[Index::kDesc].add({desc.text});
  x->fields[Index::kDescFold].add({desc.folded});
  // The start is noted before the words are added; the next item's start, or the entry made by
  // finish, closes the range.
  x->nameAt.push_back(x->nameWords.size());
  for (const QString& w : name.words) x->nameWords.push_back(s_->idOf(w));
  x->catAt.push_back(x->catWords.size());
  for (const QString& w : cat.words) x->catWords.push_back(s_->idOf(w));
  x->keys.push_back(k);
}

std::shared_ptr<const Search::Index> Search::IndexBuilder::finish() {
  Index* x = s_->x.get();
  // The closing ends, without which the last item's at[i + 1] would not exist.
  x->nameAt.push_back(x->nameWords.size());
  x->catAt.push_back(x->catWords.size());
  std::shared_ptr<const Index> out = std::move(s_->x);
  // The builder starts afresh and can take another list.
  s_ = std::make_unique<State>();
  return out;
}

std::shared_ptr<const Search::Index> Search::index(std::vector<Prepared> keys) {
  IndexBuilder b;
  for (const Prepared& k : keys) b.add(k);
  return b.finish();
}

// items has to be the list the index was built from, in the same order, as the two are joined by
// position alone.
std::vector<Rec> Search::pickIndexed(const std::vector<Rec>& items, const Index& index, const QString& query,
                                     const std::function<bool(size_t)>& test) {
  ItemKeys keys(items, index);
  return pickWith(keys, query, test);
}

Search::Ranked Search::rankIndexed(const std::vector<Rec>& items, const Index& index, const QString& query,
                                   const std::function<bool(size_t)>& test) {
  ItemKeys keys(items, index);
  // The hits go over unsorted; Ranked orders them as they are read.
  return Ranked(hitsWith(keys, query, test));
}

// The list returns to the shared store, so the next search can use its memory.
Search::Ranked::~Ranked() { giveBackHits(std::move(hits_)); }

void Search::expectMatches(size_t n) {
  // Written through once, so that every page is in memory before it is needed.
  Scratch& s = scratch();
  // Lists that are already large enough are left alone, so repeated calls cost little. clear()
  // keeps the capacity that resize made.
  if (s.rest.capacity() < n) {
    s.rest.resize(n);
    s.rest.clear();
  }
  while (s.hits.size() < Scratch::kHitLists) s.hits.emplace_back();
  for (std::vector<Hit>& h : s.hits) {
    if (h.capacity() >= n) continue;
    h.resize(n);
    h.clear();
  }
}

// Gives the list position of the i-th best hit; i has to be below the number of hits. Hits before
// ordered_ are in their final order, and the rest are put in order when first asked for.
size_t Search::Ranked::at(size_t i) const {
  if (i >= ordered_) {
    // Every read past the ordered part orders at least as much again, so a
    // scroll through the whole list costs no more than one full sort.
    const size_t end = std::min(hits_.size(), std::max({i + 1, kFirst, 2 * ordered_}));
    const auto from = hits_.begin() + std::ptrdiff_t(ordered_);
    const auto to = hits_.begin() + std::ptrdiff_t(end);
    // Brings the best of the remaining hits to the front, so sorting just that stretch gives the
    // same order as sorting everything.
    if (to != hits_.end()) std::nth_element(from, to, hits_.end(), before);
    std::sort(from, to, before);
    ordered_ = end;
  }
  return hits_[i].pos;
}
