#!/usr/bin/env python3
"""The dictionary against the code, and the dictionary tool on small source trees."""

import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest
from importlib.machinery import SourceFileLoader

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "scripts", "i18n")
i18n = SourceFileLoader("i18n_tool", TOOL).load_module()


def tree(files):
    """A temporary source tree holding the given files."""
    d = tempfile.TemporaryDirectory()
    for rel, text in files.items():
        path = os.path.join(d.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(textwrap.dedent(text))
    return d


class Dictionary(unittest.TestCase):
    """assets/i18n.json holds, for every language it has, exactly the texts of the code.

    Languages are written all at once by `scripts/i18n assemble`, so a
    dictionary with any language in it must have all of them."""

    @classmethod
    def setUpClass(cls):
        cls.ex = i18n.extract()
        with open(os.path.join(ROOT, i18n.DICTIONARY), encoding="utf-8") as fh:
            cls.dictionary = json.load(fh)

    def test_every_computed_text_has_its_tables(self):
        self.assertEqual(self.ex.unexplained, [])
        self.assertEqual(self.ex.missing_tables, [])

    def test_code_has_source_texts(self):
        # Guards the extraction itself: texts from a helper, a table and a
        # namespaced helper of another file all arrive.
        for text in ("Январь", "Неверно. Попробуйте ещё раз.", "Промокоды ещё не включены на сервере", "шт"):
            self.assertIn(text, self.ex.texts)

    def test_present_languages_are_complete_and_exact(self):
        self.assertEqual(i18n.problems(self.ex.texts, self.dictionary), [])

    def test_dictionary_has_every_language_or_none(self):
        present = [c for c in i18n.LANGS if c in self.dictionary]
        if present:
            self.assertEqual(present, list(i18n.LANGS))
            self.assertEqual(list(self.dictionary), list(i18n.LANGS), "languages out of order")


class Extract(unittest.TestCase):
    def extract(self, files, computed=None):
        with tree(files) as root:
            return i18n.extract(root, computed or {})

    def test_finds_texts_of_every_way_to_the_translator(self):
        ex = self.extract({"ui/a.cpp": r'''
            namespace {
            QString txt(const char* text) { return i18n::t(QString::fromUtf8(text)); }
            QCoro::Task<bool> ask(QWidget* c, const char* title, const QString* body, const char* yes) {
              co_return co_await kit::confirm(c, txt(title), body, yes ? txt(yes) : QString());
            }
            }
            void f() {
              auto hint = [&](const char* text) { col->addWidget(muted(txt(text))); };
              i18n::t(QStringLiteral("Прямой {n}"), Json{{"n", 1}});
              I18n::tr(u8"Через класс", Json::object());
              i18n::plain(QStringLiteral("Для записи {n}"), Json{{"n", 2}});
              txt(busy ? "Первый" : "Второй");
              txt("Склеенный "
                  "текст");
              ask(this, "Заголовок", &body, nullptr);
              hint("Подсказка");
              i18n::t(kind == QLatin1String("сравнение") ? "Да" : "Нет");
              log(QStringLiteral("Не для экрана"));
              // txt("В комментарии")
              obj.txt("Чужой метод");
            }
        '''})
        self.assertEqual(list(ex.texts), ["Прямой {n}", "Через класс", "Для записи {n}", "Первый", "Второй", "Склеенный текст",
                                          "Заголовок", "Подсказка", "Да", "Нет"])
        self.assertEqual(ex.unexplained, [])

    def test_a_parameter_used_inside_a_computed_text_is_not_a_forward(self):
        # monthTitle(m) is no translator: only its table is.
        ex = self.extract({"ui/b.cpp": '''
            QString monthTitle(QDate m) {
              static const char* names[] = {"Январь", "Февраль"};
              return i18n::t(QString::fromUtf8(names[m.month() - 1]));
            }
            QString x() { return monthTitle(QDate()); }
        '''}, {("ui/b.cpp", "QString::fromUtf8(names[m.month() - 1])"): ["names"]})
        self.assertEqual(list(ex.texts), ["Январь", "Февраль"])

    def test_a_helper_of_another_file_is_found_by_its_namespace(self):
        ex = self.extract({
            "ui/p.cpp": 'namespace promo { QString txt(const char* s) { return i18n::t(QString::fromUtf8(s)); } }',
            "ui/q.cpp": 'void g() { promo::txt("Из другого файла"); other::txt("Не наш"); }',
        })
        self.assertEqual(list(ex.texts), ["Из другого файла"])

    def test_a_helper_brought_in_by_a_using_declaration_is_found(self):
        ex = self.extract({
            "core/i.cpp": 'namespace i18n { QString txt(const char* s, const Json& a) { return i18n::t(QString::fromUtf8(s), a); } }',
            "ui/r.cpp": 'namespace { using i18n::txt; QString hint(const char* h) { return txt(h); } } '
                        'void g() { txt("Через using", Json()); hint("Подсказка"); }',
            "ui/s.cpp": 'void h() { txt("Без using"); }',
        })
        self.assertEqual(list(ex.texts), ["Через using", "Подсказка"])

    def test_tables_feed_their_computed_calls(self):
        files = {
            "core/units.cpp": 'static const QStringList list{QStringLiteral("шт"), QStringLiteral("кг"), QStringLiteral("m")};',
            "ui/c.cpp": '''
                struct Row { const char* key; const char* title; };
                static const Row kRows[] = {{"a", "Первая"}, {"b", "Вторая"}};
                void h(const Json& product) {
                  for (const Row& r : kRows) add(i18n::t(QString::fromUtf8(r.title)));
                  const QString unit = textOf(product["unit"]);
                  i18n::t(unit);
                }
            ''',
        }
        ex = self.extract(files, {("ui/c.cpp", "QString::fromUtf8(r.title)"): ["kRows"],
                                  ("ui/c.cpp", "unit"): ["core/units.cpp:list"]})
        self.assertEqual(list(ex.texts), ["Первая", "Вторая", "шт", "кг"])

    def test_a_text_in_a_context_is_its_own_key(self):
        ex = self.extract({
            "core/i.cpp": 'namespace i18n { QString in(const char* c, const char* s, const Json& a) '
                          '{ return I18n::trIn(QString::fromUtf8(c), QString::fromUtf8(s), a); } }',
            "ui/o.cpp": '''
                void f(bool done) {
                  i18n::in("status", "Возврат");
                  I18n::trIn(QStringLiteral("action"), QStringLiteral("Возврат"), Json::object());
                  i18n::in("sign out", done ? "Выйти" : "Войти");
                  i18n::t(QStringLiteral("Возврат"));
                }
            ''',
        })
        self.assertEqual(list(ex.texts), ["status|Возврат", "action|Возврат", "sign out|Выйти", "sign out|Войти",
                                          "Возврат"])
        self.assertEqual(ex.unexplained, [])

    def test_a_context_that_is_not_a_plain_name_is_reported(self):
        ex = self.extract({"ui/p.cpp": '''
            void g(const char* kind) {
              i18n::in(kind, "Возврат");
              i18n::in("Status", "Выполнен");
              i18n::in("a|b", "Выйти");
            }
        '''})
        self.assertEqual(list(ex.texts), [])
        self.assertEqual([arg for _, arg in ex.unexplained],
                         ['kind, "Возврат"', '"Status", "Выполнен"', '"a|b", "Выйти"'])

    def test_an_unknown_computed_text_or_table_is_reported(self):
        files = {"ui/d.cpp": 'void k(const Json& r) { label(i18n::t(textOf(r["name"]))); i18n::t(QString::fromUtf8(gone[i])); }'}
        ex = self.extract(files, {("ui/d.cpp", "QString::fromUtf8(gone[i])"): ["gone"]})
        self.assertEqual([arg for _, arg in ex.unexplained], ['textOf(r["name"])'])
        self.assertEqual(ex.missing_tables, [("ui/d.cpp", "gone")])


class Check(unittest.TestCase):
    CASES = [
        ("complete", {"en": {"Оплата": "Payment", "К оплате {sum}": "Due {sum}"}}, []),
        ("missing text", {"en": {"Оплата": "Payment"}}, ["en: missing 'К оплате {sum}'"]),
        ("placeholder renamed", {"en": {"Оплата": "Payment", "К оплате {sum}": "Due {total}"}},
         ["en: placeholders differ 'К оплате {sum}' -> 'Due {total}'"]),
        ("left in Russian", {"en": {"Оплата": "Оплата", "К оплате {sum}": "Due {sum}"}},
         ["en: left in Russian 'Оплата'"]),
        ("a Russian word inside", {"tr": {"Оплата": "Ödeme", "К оплате {sum}": "Ödenecek: {sum} оплате"}},
         ["tr: Cyrillic letters left in 'Ödenecek: {sum} оплате'"]),
        # A short word may be the same in a Cyrillic language; a sentence may not.
        ("shared word in Kazakh", {"kk": {"Оплата": "Оплата", "К оплате {sum}": "Төлеуге {sum}"}}, []),
        ("sentence left in Kazakh", {"kk": {"Оплата": "Төлем", "К оплате {sum}": "К оплате {sum}"}},
         ["kk: left in Russian 'К оплате {sum}'"]),
        ("empty translation", {"en": {"Оплата": " ", "К оплате {sum}": "Due {sum}"}},
         ["en: empty translation of 'Оплата'"]),
        ("text no longer used", {"en": {"Оплата": "Payment", "К оплате {sum}": "Due {sum}", "Старое": "Old"}},
         ["en: not used by the code 'Старое'"]),
        ("unknown language", {"xx": {}}, ["xx: not a language of the till"]),
    ]

    def test_finds_each_gap(self):
        texts = {"Оплата": "", "К оплате {sum}": ""}
        for name, dictionary, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(i18n.problems(texts, dictionary), expected)

    # The code shows "Возврат" as a status and as a button, and "Итого" plainly.
    CONTEXT_CASES = [
        ("each context its own entry",
         {"en": {"status|Возврат": "Returned", "action|Возврат": "Return", "Итого {n}": "Total {n}"}}, []),
        ("the plain entry stands in for both",
         {"en": {"Возврат": "Return", "Итого {n}": "Total {n}"}}, []),
        ("one context own, the other falls back",
         {"en": {"status|Возврат": "Returned", "Возврат": "Return", "Итого {n}": "Total {n}"}}, []),
        ("neither the context nor the plain text",
         {"en": {"status|Возврат": "Returned", "Итого {n}": "Total {n}"}}, ["en: missing 'action|Возврат'"]),
        ("a plain entry no context falls back to",
         {"en": {"status|Возврат": "Returned", "action|Возврат": "Return", "Возврат": "Return",
                 "Итого {n}": "Total {n}"}},
         ["en: not used by the code 'Возврат'"]),
        ("a context the code does not give the text",
         {"en": {"Возврат": "Return", "total|Итого {n}": "Sum {n}", "Итого {n}": "Total {n}"}},
         ["en: not used by the code 'total|Итого {n}'"]),
        ("a context entry is checked against its text",
         {"en": {"status|Возврат": "Возврат", "action|Возврат": "Return {n}", "Итого {n}": "Total {n}"}},
         ["en: left in Russian 'status|Возврат'", "en: placeholders differ 'action|Возврат' -> 'Return {n}'"]),
        ("a fallback entry is checked too",
         {"tr": {"Возврат": "İade Возврат", "Итого {n}": "Toplam {n}"}},
         ["tr: Cyrillic letters left in 'İade Возврат'"]),
    ]

    def test_contexts_fall_back_to_the_plain_text(self):
        texts = {"status|Возврат": "", "action|Возврат": "", "Итого {n}": ""}
        for name, dictionary, expected in self.CONTEXT_CASES:
            with self.subTest(name):
                self.assertEqual(i18n.problems(texts, dictionary), expected)


# What a cashier must be able to tell apart, or must read the same, in the
# languages where a word once served two things. Each row: the languages
# ("*" for all of them) and two source keys, as the code shows them.
ALL = "*"

# No word of one text may share its stem with a word of the other (quoted
# button names aside): deleting must not read as switching off, the change
# given must not read as "back", a buyer without a client record must not
# read as a buyer without a bank card beside the "Card" payment, taking the
# client off a sale must not read as deleting the client.
APART = [
    ("ky uz", "Удалить", "Выключен"),
    ("ky uz", "Удалить", "Промокод выключен"),
    ("ky uz", "Удалить", "Выключено"),
    ("ky uz", "Удалить", "Кассовые смены выключены"),
    ("ky uz", "Удалить", "Выключено — раздела нет в меню кассы"),
    ("ky uz", "Заказ удалён", "Выключено"),
    ("uz", "Удалить", "Выключите, если экран кассы видят покупатели. «Нет на складе» видно всегда"),
    ("uz", "Удалить", "Включает и выключает владелец"),
    ("uz", "Удалить", "На весь экран и поверх всех программ, без кнопок окна. Выключить — здесь же"),
    (ALL, "Убрать клиента", "Удалить"),
    ("tg", "Сдача", "назад"),
    ("uz", "Провести", "Дождитесь перевода или оплаты по QR, затем нажмите «Провести»"),
    ("uz", "Продажа №{n} проведена", "Дождитесь перевода или оплаты по QR, затем нажмите «Провести»"),
    ("tg ky uz kk hi ar fa tr th", "Покупатель без карточки", "Карта"),
    ("tg ky uz kk hi ar fa tr th", "Только для покупателей с карточкой", "Карта"),
    ("tg ky uz kk hi ar fa tr th", "только с карточкой клиента", "Карта"),
]

# The two readings of a text must not come out the same.
DISTINCT = [
    (ALL, "sign out|Выйти", "quit|Выйти"),
    (ALL, "status|Выполнен", "action|Выполнен"),
    (ALL, "status|Возврат", "action|Возврат"),
    (ALL, "Отменить заказ", "Отмена"),
]

# A question carries a word of the answer that confirms it which the other
# reading of that answer lacks: asked whether to sign out, not to leave.
ASKS = [
    (ALL, "Выйти из кассы?", "sign out|Выйти", "quit|Выйти"),
]

# One thing, one word.
SAME = [
    ("tl", "Покупатель", "Клиент"),
    ("tl", "Наличных должно быть", "Должно быть наличных"),
]

# The first text names what the second one is (the order it cancels or whose
# debt it takes, the sale a client is taken off, the balance the buyer still
# owes and not money to hand back).
NAMES = [
    ("ky", "Отменить заказ", "Заказ №{n}"),
    (ALL, "Оплата долга по №{n}", "Заказ №{n}"),
    (ALL, "Убрать клиента", "Продажа №{n} проведена"),
    (ALL, "Доплата: {sum}", "К доплате"),
]

# A word the text needs: "only" where only the owner may act, "after" and not
# "within" before a countdown, the shops' own words for cash and for a sale on
# credit (none that reads as a card payment beside "Card"), wholesale and not
# "thick", a new client in the client's gender, buying in the product a
# discount is given for (not the product it goes to, the other field).
NEEDS = [
    ("tg", "Закрыть смену может владелец", "танҳо"),
    ("ky", "Закрыть смену может владелец", "гана"),
    ("uz", "Закрыть смену может владелец", "faqat"),
    ("kk", "Закрыть смену может владелец", "тек"),
    ("tr", "Закрыть смену может владелец", "yalnızca"),
    ("tl", "Новый код можно запросить через {s} с", "pagkalipas"),
    ("tl", "Отправить ещё раз через {s} с", "pagkalipas"),
    ("br", "В долг", "fiado"),
    ("br", "В долг: {sum}", "fiado"),
    ("pt", "Нал.", "numerário"),
    ("br", "Нал.", "dinheiro"),
    ("pt", "От 5 штук — скидка 10% (опт)", "por grosso"),
    ("pt", "Новый", "novo"),
    ("es pt", "В долг", "fiado"),
    ("es pt", "В долг: {sum}", "fiado"),
    ("es pt", "Для продажи в долг выберите клиента с номером телефона", "fiado"),
    ("en", "В долг", "account"),
    ("en", "В долг: {sum}", "account"),
    ("tg", "Выберите товар, к которому скидка", "харид"),
    ("uz", "Выберите товар, к которому скидка", "sotib ol"),
    ("kk ky", "Выберите товар, к которому скидка", "сатып ал"),
    ("ar", "Выберите товар, к которому скидка", "شرا"),
    ("fa", "Выберите товар, к которому скидка", "خرید"),
    ("tr", "Выберите товар, к которому скидка", "alın"),
    ("es pt", "Выберите товар, к которому скидка", "comprar"),
    ("hi", "Выберите товар, к которому скидка", "ख\u093cरीद"),
    ("th", "Выберите товар, к которому скидка", "ซื้อ"),
    ("tl", "Выберите товар, к которому скидка", "bilhin"),
]

# A count that stands after its noun and a colon, not before a word that
# agrees with it, reads as right with 1 as with 5 ("Unsent changes: 1", not
# "1 changes").
COUNTS = [
    ("en es pt br ar fa hi",
     "{n} изменений ещё не отправлены. Они сохранятся на этом компьютере и уйдут после следующего входа."),
    ("es pt br", "В наличии только {n}"),
]

QUOTED = re.compile(r"«[^»]*»|“[^”]*”|\"[^\"]*\"")
WORD = re.compile(r"[^\s.,:;!?«»“”\"(){}—–·/%№#+-]+")


def shown(entries, key):
    """What a language shows for a source key (a context falls back to the plain text)."""
    return entries.get(key, entries.get(i18n.split_key(key)[1]))


def stems(text):
    words = WORD.findall(QUOTED.sub(" ", PLACEHOLDER.sub(" ", text)).lower())
    return {w[:4] for w in words if len(w) >= 4}, words


PLACEHOLDER = re.compile(r"\{[A-Za-z_]\w*\}")
COUNT_BEFORE_A_WORD = re.compile(r"\{n\}\s*\w")


def share_a_stem(a, b):
    stems_a, words_a = stems(a)
    stems_b, words_b = stems(b)
    return any(s in w for s in stems_a for w in words_b) or any(s in w for s in stems_b for w in words_a)


class Readings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ROOT, i18n.DICTIONARY), encoding="utf-8") as fh:
            cls.dictionary = json.load(fh)

    def check(self, table, holds, why):
        """holds(texts...) for every row of the table, in each of its languages,
        with the texts the language shows for the row's keys."""
        for langs, *keys in table:
            for code in (i18n.LANGS if langs == ALL else langs.split()):
                entries = self.dictionary.get(code)
                if entries is None:
                    continue
                texts = [shown(entries, key) for key in keys]
                with self.subTest(lang=code, keys=keys):
                    self.assertTrue(holds(*texts), why.format(*texts))

    def test_tables_name_texts_of_the_code(self):
        texts = set(i18n.extract().texts)
        keys = [k for table in (APART, DISTINCT, SAME, NAMES, ASKS) for row in table for k in row[1:]]
        keys += [row[1] for row in NEEDS + COUNTS]
        for key in keys:
            with self.subTest(key=key):
                self.assertIn(key, texts)

    def test_words_that_must_not_look_alike(self):
        self.check(APART, lambda a, b: not share_a_stem(a, b), "{!r} looks like {!r}")

    def test_readings_that_must_differ(self):
        self.check(DISTINCT, lambda a, b: a != b, "{!r} reads both ways")

    def test_a_question_asks_what_its_answer_does(self):
        def asks(question, answer, other):
            own = stems(answer)[0] - stems(other)[0]
            return any(s in w for s in own for w in stems(question)[1])
        self.check(ASKS, asks, "{!r} does not ask for {!r}")

    def test_one_thing_one_word(self):
        self.check(SAME, lambda a, b: a == b, "{!r} and {!r} name one thing")

    def test_a_text_names_its_object(self):
        self.check(NAMES, share_a_stem, "{!r} does not name {!r}")

    def test_a_text_has_the_word_it_needs(self):
        for langs, key, word in NEEDS:
            for code in langs.split():
                with self.subTest(lang=code, key=key):
                    self.assertIn(word, shown(self.dictionary[code], key).lower())

    def test_a_count_reads_right_for_one_and_many(self):
        for langs, key in COUNTS:
            for code in langs.split():
                text = shown(self.dictionary[code], key)
                with self.subTest(lang=code, key=key):
                    self.assertIsNone(COUNT_BEFORE_A_WORD.search(text), f"{text!r} puts its count before a word")

    def test_stems_ignore_quoted_names_placeholders_and_short_words(self):
        cases = [
            ("Oʻtkazma kuting, «Oʻtkazish»ni bosing", "Oʻtkazish", True),
            ("Toʻlovni kuting, «Oʻtkazish»ni bosing", "Oʻtkazish", False),
            ("Pagamento da dívida da encomenda N.º {n}", "Encomenda N.º {n}", True),
            ("Pagamento da dívida da N.º {n}", "Encomenda N.º {n}", False),
            ("عميل بدون بطاقة", "بطاقة", True),
            ("لحاملي البطاقة فقط", "بطاقة", True),
            ("da N.º {price}", "da {price}", False),
        ]
        for a, b, expected in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(share_a_stem(a, b), expected)


class Assemble(unittest.TestCase):
    def test_keeps_context_entries_and_the_plain_entries_they_fall_back_to(self):
        texts = [t for t in i18n.extract().texts if i18n.split_key(t)[0] is not None]
        if not texts:
            self.skipTest("the code gives no text a context")
        context, text = i18n.split_key(texts[0])
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "en.json"), "w", encoding="utf-8") as fh:
                json.dump({text: "plain", "nobody|" + text: "unused"}, fh, ensure_ascii=False)
            out = os.path.join(d, "out.json")
            subprocess.run([sys.executable, TOOL, "assemble", d, "--out", out], capture_output=True, text=True,
                           check=True)
            with open(out, encoding="utf-8") as fh:
                result = json.load(fh)
        self.assertEqual(result["en"].get(text), "plain")
        self.assertNotIn("nobody|" + text, result["en"])

    def test_keeps_code_texts_in_language_and_code_order_and_reports_gaps(self):
        with tempfile.TemporaryDirectory() as d:
            texts = list(i18n.extract().texts)[:3]
            files = {
                "th": {texts[2]: "สาม", texts[0]: "หนึ่ง", "Не из кода": "x"},
                "ar": {t: "ع" + str(i) for i, t in enumerate(texts)},
            }
            for code, entries in files.items():
                with open(os.path.join(d, code + ".json"), "w", encoding="utf-8") as fh:
                    json.dump(entries, fh, ensure_ascii=False)
            out = os.path.join(d, "out.json")
            run = subprocess.run([sys.executable, TOOL, "assemble", d, "--out", out],
                                 capture_output=True, text=True, check=True)
            with open(out, encoding="utf-8") as fh:
                result = json.load(fh)
        self.assertEqual(list(result), ["ar", "th"])
        self.assertEqual(list(result["ar"])[:3], texts)
        self.assertEqual(list(result["th"]), [texts[0], texts[2]])
        self.assertIn("en: no file", run.stdout)
        self.assertIn(f"th: missing {texts[1]!r}", run.stdout)
        self.assertIn("not used by the code (dropped)", run.stdout)


if __name__ == "__main__":
    unittest.main()
