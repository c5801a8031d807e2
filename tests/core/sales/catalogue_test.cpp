/*
 * Checks how Biz reads and changes products, categories, variations and clients. Most store-backed
 * tests follow one path: put records in through product() or store().put, call one Biz function,
 * then read the store again, because a Rec held by the test keeps the values it had when it was
 * taken. Tests on plain JSON, such as the label, price, unit and stock figures, need no store and
 * no signed-in user. Changes to stock also show up as entries in store().ops(), and logged changes
 * as "activity" records, so both serve as evidence of what was really written. The closing tests
 * compare indexed search with plain search and make log writes fail to prove that nothing is half
 * saved.
 */
#include "core/base/async.h"
#include "tests/core/sales/sales_fixture.h"
#include "tests/support/cases.h"

namespace {

const QString kProducts = QStringLiteral("products");

QStringList namesOf(const std::vector<Rec>& list) {
  QStringList out;
  for (const Rec& r : list) out << textOf(member(*r, "name"));
  return out;
}

class Catalogue : public SalesTest {};

// A product is hidden when "active" is the boolean false; null or a missing key leaves it on show.
// Passing false lifts that filter but still leaves out removed products: five are created and one
// is removed, so four come back, Банан among them.
TEST_F(Catalogue, products_hide_only_inactive_ones_and_sort_by_lower_case_name) {
  product(J(R"({"name":"яблоко"})"));
  product(J(R"({"name":"Банан","active":false})"));
  product(J(R"({"name":"арбуз","active":null})"));
  product(J(R"({"name":"Апельсин"})"));
  Rec gone = product(J(R"({"name":"Авокадо"})"));
  store().remove(kProducts, records::uuidOf(*gone));
  EXPECT_EQ(namesOf(Biz::products()),
            (QStringList{QStringLiteral("Апельсин"), QStringLiteral("арбуз"), QStringLiteral("яблоко")}));
  EXPECT_EQ(namesOf(Biz::products(false)).size(), 4);
}

// A missing "sort" counts as 0 and a numeric string counts as its number. The keys are therefore
// -1 for "first", 0 for "z" and 1 for the other two, where the name decides and "A" comes before
// "b" whatever its case.
TEST_F(Catalogue, categories_by_sort_then_name_without_case) {
  for (const char* c : {R"({"name":"b","sort":1})", R"({"name":"A","sort":1})", R"({"name":"z"})",
                        R"({"name":"first","sort":"-1"})"})
    store().put(QStringLiteral("categories"), J(c));
  EXPECT_EQ(namesOf(Biz::categories()), (QStringList{QStringLiteral("first"), QStringLiteral("z"), QStringLiteral("A"),
                                                     QStringLiteral("b")}));
}

TEST(Variations, only_products_with_variations_have_them) {
  // The flag wins over the data: a filled array is ignored while hasVariations is false.
  EXPECT_TRUE(Biz::variations(J(R"({"hasVariations":false,"variations":[{"id":"a"}]})")).empty());
  // A "variations" value that is not an array yields an empty result instead of an error.
  EXPECT_TRUE(Biz::variations(J(R"({"hasVariations":true,"variations":{"id":"a"}})")).empty());
  // Elements that are not objects are skipped, so 7 drops out and two of the three remain.
  EXPECT_EQ(Biz::variations(J(R"({"hasVariations":true,"variations":[{"id":"a"},7,{"id":"b"}]})")).size(), 2u);
}

struct VariationCase {
  const char* variation;
  const char* label;
  double price;  // product price 40
};

class VariationText : public ::testing::TestWithParam<VariationCase> {};

TEST_P(VariationText, label_and_price) {
  const Json v = J(GetParam().variation);
  EXPECT_EQ(Biz::variationLabel(v), QString::fromUtf8(GetParam().label));
  // The product price is given as the string "40" and is still read as a number, unlike the
  // variation's own price, where the row with "60" falls back to 40.
  EXPECT_DOUBLE_EQ(Biz::variationPrice(J(R"({"price":"40"})"), v), GetParam().price);
}

// Options are trimmed, blank or null ones are left out, and the rest are joined with " · ". A
// variation price of 0, null or a string falls back to the product's 40, while 55.555 is used and
// rounded to 55.56.
INSTANTIATE_TEST_SUITE_P(Biz, VariationText,
                         ::testing::Values(VariationCase{R"({"opt1":"M","opt2":"   ","price":0})", "M", 40},
                                           VariationCase{R"({"opt1":" M ","opt2":"red","price":55.555})", "M · red",
                                                         55.56},
                                           VariationCase{R"({"opt1":null,"opt2":"red","price":"60"})", "red", 40},
                                           VariationCase{R"({"price":null})", "", 40}),
                         CaseIndexName());

// An empty stock means that the quantity is not tracked, which differs from 0: an untracked
// product is neither out nor low.
struct StockCase {
  const char* product;
  std::optional<double> stock;
  bool out;
  bool low;
};

class StockFigures : public ::testing::TestWithParam<StockCase> {};

TEST_P(StockFigures, stock_out_and_low) {
  const Json p = J(GetParam().product);
  EXPECT_EQ(Biz::stockOf(p), GetParam().stock);
  EXPECT_EQ(Biz::outOfStock(p), GetParam().out);
  EXPECT_EQ(Biz::lowStock(p), GetParam().low);
}

// Variation stocks are summed over numeric values, so 3 + null + 2.5 gives 5.5. With null and "4"
// no number is left, and the product's own 3 is not used instead. Out of stock has a small
// tolerance: 0.00005 counts as out, 0.001 does not. The low rows fit "stock at or below minQty, a
// missing minQty being 0": 2 against 2 is low, 2 against 0 is not, and 0 without minQty is low.
INSTANTIATE_TEST_SUITE_P(
    Biz, StockFigures,
    ::testing::Values(
        StockCase{R"({"hasVariations":true,"variations":[{"stock":3},{"stock":null},{"stock":2.5}]})", 5.5, false,
                  false},
        StockCase{R"({"hasVariations":true,"variations":[{"stock":null},{"stock":"4"}],"stock":3})", std::nullopt,
                  false, false},
        StockCase{R"({"stock":0.00005})", 0.00005, true, false}, StockCase{R"({"stock":0.001})", 0.001, false, false},
        StockCase{R"({"stock":2,"minQty":2})", 2, false, true}, StockCase{R"({"stock":2,"minQty":0})", 2, false, false},
        StockCase{R"({"stock":0})", 0, true, true}, StockCase{R"({"stock":"5"})", std::nullopt, false, false}),
    CaseIndexName());

TEST(Units, fractional_units_and_labels) {
  // The unit is trimmed before it is looked up, so the padded " кг " still counts as fractional.
  EXPECT_TRUE(Biz::fractional(J(R"({"unit":" кг "})")));
  EXPECT_TRUE(Biz::fractional(J(R"({"unit":"м²"})")));
  EXPECT_FALSE(Biz::fractional(J(R"({"unit":"шт"})")));
  EXPECT_FALSE(Biz::fractional(J(R"({})")));
  // A blank unit is labelled with the default "шт", the same unit a product saved without one
  // receives.
  EXPECT_EQ(Biz::unitLabel(J(R"({"unit":"  "})")), QStringLiteral("шт"));
  EXPECT_EQ(Biz::unitLabel(J(R"({"unit":" л "})")), QStringLiteral("л"));
}

TEST(NormQty, thousandths_and_whole_numbers_as_integers) {
  EXPECT_EQ(Biz::normQty(2.0004), Json(2));
  // Json compares 2 and 2.0 as equal, so the check above would pass for a double too; the stored
  // type needs its own check.
  EXPECT_TRUE(Biz::normQty(2.0004).is_number_integer());
  // Rounding is to thousandths with halves going away from zero here: 0.0005 becomes 0.001, and
  // 1.23456 becomes 1.235.
  EXPECT_EQ(Biz::normQty(0.0005), Json(0.001));
  EXPECT_EQ(Biz::normQty(1.23456), Json(1.235));
  EXPECT_EQ(Biz::normQty(-1.5), Json(-1.5));
}

TEST_F(Catalogue, receive_sets_cost_only_with_finance_rights) {
  Rec p = product(J(R"({"name":"Чай","stock":2,"cost":1})"));
  signIn(staffCfg());  // staff without canSeeFinance by default
  // Lacking finance rights does not refuse the delivery: the stock grows from 2 to 3.5, and the
  // given cost is dropped while the call still succeeds.
  ASSERT_TRUE(Biz::receive(*p, 3.333, std::nullopt, 1.5));
  Rec now = store().get(kProducts, records::uuidOf(*p));
  EXPECT_EQ(member(*now, "cost"), 1);
  EXPECT_EQ(stockNow(p), 3.5);

  signIn(ownerCfg());
  // The caller's copy is stale (stock 2): the new cost must not carry it back.
  ASSERT_TRUE(Biz::receive(*p, 3.333, std::nullopt, 1));
  now = store().get(kProducts, records::uuidOf(*p));
  // The cost is rounded to two decimals, 3.333 to 3.33, and the stock is the stored 3.5 plus 1,
  // not the caller's 2 plus 1.
  EXPECT_DOUBLE_EQ(util::toD(member(*now, "cost")), 3.33);
  EXPECT_EQ(stockNow(p), 4.5);
  const auto log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  // One entry for each of the two deliveries; creating the product through the fixture logs
  // nothing. The first entry shows the added quantity, not the resulting stock.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(textOf(member(*log[0], "action")), QStringLiteral("stock.receive"));
  EXPECT_EQ(textOf(member(*log[0], "detail")), QStringLiteral("+1.5"));
}

TEST_F(Catalogue, set_stock_counts_by_hand) {
  Rec p = product(J(R"({"name":"Чай","stock":2})"));
  // A hand count replaces the stock instead of adding to it, and is normalized like other
  // quantities, 7.0004 to 7. The log marks the difference: "= 7" here against "+1.5" for a
  // delivery.
  ASSERT_TRUE(Biz::setStock(*p, 7.0004));
  EXPECT_EQ(stockNow(p), 7);
  const auto log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(textOf(member(*log[0], "detail")), QStringLiteral("= 7"));
}

TEST_F(Catalogue, saving_a_new_product_sets_its_opening_stock_once) {
  // With tracking off, both the 5 in the form data and the opening quantity 9 are ignored. Stock
  // is stored as null and no stock operation is queued.
  Rec plain = Biz::saveProduct(J(R"({"name":"Без учёта","stock":5})"), false, 9);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(member(*plain, "stock").is_null());
  EXPECT_EQ(textOf(member(*plain, "unit")), QStringLiteral("шт"));
  EXPECT_TRUE(store().ops().empty());

  Rec counted = Biz::saveProduct(J(R"({"name":"С учётом"})"), true, 7);
  ASSERT_TRUE(counted);
  EXPECT_EQ(member(*counted, "stock"), 7);
  // The opening quantity is recorded as a "set" operation beside the product itself, so both the
  // record and the operation must say 7.
  ASSERT_EQ(store().ops().size(), 1u);
  EXPECT_EQ(store().ops()[0]["set"], 7);
  EXPECT_EQ(textOf(store().ops()[0]["kind"]), QStringLiteral("set"));
  EXPECT_EQ(stockNow(counted), 7);

  // Editing keeps stored keys the form does not send and leaves stock alone.
  Json edit = J(R"({"name":"С учётом 2"})");
  // The uuid is what turns the save into an edit of the stored product; without it a second
  // product would be created.
  edit["uuid"] = records::uuidOf(*counted);
  // Put merges these keys over the stored record, so it now holds a supplierCode that the edit
  // below does not carry.
  store().put(kProducts, Json{{"uuid", records::uuidOf(*counted)}, {"supplierCode", "S-1"}});
  Rec edited = Biz::saveProduct(edit, true, 50);
  EXPECT_EQ(textOf(member(*edited, "supplierCode")), QStringLiteral("S-1"));
  // Still the single operation from creation: the 50 passed with the edit is ignored, since an
  // opening stock applies to new products.
  EXPECT_EQ(store().ops().size(), 1u);
  const auto log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  // Three saves, three entries; the direct put of supplierCode bypasses Biz and logs nothing.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(textOf(member(*log[2], "action")), QStringLiteral("product.edit"));
}

// The stored code "4601 " and the typed "  4601 " meet after trimming. The removed product with
// the same code must not be returned, a variation's code does not lead to its product here, and a
// blank query matches nothing, even though products without a barcode may exist.
TEST_F(Catalogue, barcode_lookup_trims_both_sides_and_skips_variations) {
  Rec gone = product(J(R"({"name":"Старый","barcode":"4601"})"));
  store().remove(kProducts, records::uuidOf(*gone));
  product(J(R"({"name":"A","barcode":"4601 ","hasVariations":true,"variations":[{"id":"v","barcode":"777"}]})"));
  EXPECT_EQ(textOf(member(*Biz::byBarcode(QStringLiteral("  4601 ")), "name")), QStringLiteral("A"));
  EXPECT_FALSE(Biz::byBarcode(QStringLiteral("777")));
  EXPECT_FALSE(Biz::byBarcode(QStringLiteral("   ")));
}

TEST_F(Catalogue, a_new_barcode_is_never_one_a_product_carries_even_when_every_candidate_is_taken) {
  // With the clock standing still the candidates are known in advance: take
  // all fifty, and the clock fallback too, on deleted products.
  const int64_t micros = async::nowMs() * 1000;
  std::vector<QString> taken;
  for (int i = 0; i < Biz::kBarcodeTries; ++i)
    taken.push_back(QString::number(((micros % 900000) + 100000 + i * Biz::kBarcodeStep) % 900000 + 100000));
  // The fallback used once the tries run out is the millisecond clock cut to its last eight
  // digits.
  taken.push_back(QString::number(async::nowMs() % 100000000));
  for (const QString& code : taken) {
    // Removed products are used on purpose: byBarcode no longer finds them, yet their codes must
    // still count as taken.
    Rec p = product(Json{{"name", "old"}, {"barcode", code}});
    store().remove(kProducts, records::uuidOf(*p));
  }
  const QString code = Biz::newBarcode();
  EXPECT_FALSE(code.isEmpty());
  EXPECT_EQ(std::find(taken.begin(), taken.end(), code), taken.end()) << code.toStdString();

  // With a free range the first candidate comes back, six digits.
  for (const Rec& r : store().raw(kProducts)) store().put(kProducts, Json{{"uuid", records::uuidOf(*r)}, {"barcode", ""}});
  // The clock has not moved, so the first candidate is again taken[0], now that no product carries
  // it.
  EXPECT_EQ(Biz::newBarcode(), taken[0]);
  EXPECT_EQ(taken[0].size(), 6);
}

TEST_F(Catalogue, a_barcode_fragment_finds_own_and_variation_codes_first) {
  const std::vector<Rec> items = {
      product(J(R"({"name":"Молоко 4601"})")),
      product(J(R"({"name":"Кефир","barcode":"ABC-46012"})")),
      product(J(R"({"name":"Футболка","hasVariations":true,"variations":[{"id":"v","barcode":"9946010"}]})")),
      product(J(R"({"name":"Сыр","barcode":"111"})")),
  };
  // The result order differs from the list order, which shows that the match decides: a code
  // containing the fragment anywhere comes first, the product's own before a variation's, and a
  // name match comes last. Сыр matches nowhere and is left out.
  EXPECT_EQ(namesOf(Biz::findProducts(items, QStringLiteral(" 4601 "))),
            (QStringList{QStringLiteral("Кефир"), QStringLiteral("Футболка"), QStringLiteral("Молоко 4601")}));
  // A blank query is no filter and returns the list whole.
  EXPECT_EQ(namesOf(Biz::findProducts(items, QStringLiteral("  "))).size(), 4);
}

TEST_F(Catalogue, products_are_found_by_category_and_description) {
  const Rec cat = store().put(QStringLiteral("categories"), J(R"({"name":"Напитки"})"));
  Json soda = J(R"({"name":"Тархун"})");
  soda["categoryId"] = records::uuidOf(*cat);
  // The product that should rank second is listed first, so keeping the input order would fail the
  // test.
  const std::vector<Rec> items = {product(J(R"({"name":"Хлеб","desc":"свежие напитки к обеду"})")), product(soda)};
  // The category match (100) outranks the description match (200).
  EXPECT_EQ(namesOf(Biz::findProducts(items, QStringLiteral("напит"))),
            (QStringList{QStringLiteral("Тархун"), QStringLiteral("Хлеб")}));
}

TEST_F(Catalogue, clients_by_name_or_by_three_digits_or_more) {
  const std::vector<Rec> list = {store().put(QStringLiteral("clients"), J(R"({"name":"Пётр","phone":"+7 (701) 123-45-67"})")),
                                 store().put(QStringLiteral("clients"), J(R"({"name":"Анна 12","phone":"8 777 000"})"))};
  // The query is reduced to its digits, 12345, and looked for inside the phone's digits,
  // 77011234567.
  EXPECT_EQ(namesOf(Biz::findClients(list, QStringLiteral("+123 45"))), QStringList{QStringLiteral("Пётр")});
  // Two digits are too few for a phone search. Пётр's phone does contain 12, but only the name
  // match counts.
  EXPECT_EQ(namesOf(Biz::findClients(list, QStringLiteral("12"))), QStringList{QStringLiteral("Анна 12")});
  // Names match with ё and е treated as the same letter and without regard to case.
  EXPECT_EQ(namesOf(Biz::findClients(list, QStringLiteral("петр"))), QStringList{QStringLiteral("Пётр")});
}

struct PhoneCase {
  const char* phone;
  const char* found;  // client name or nullptr
};

// SalesTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ClientByPhone : public SalesTest, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(ClientByPhone, matches_the_last_nine_digits) {
  store().put(QStringLiteral("clients"), J(R"({"name":"Ия","phone":"701234567"})"));
  // This client's phone equals one of the queries exactly and still must not be found, because
  // fewer than nine digits identify nobody.
  store().put(QStringLiteral("clients"), J(R"({"name":"Ян","phone":"12345"})"));
  Rec c = Biz::clientByPhone(QString::fromUtf8(GetParam().phone));
  if (GetParam().found) {
    ASSERT_TRUE(c);
    EXPECT_EQ(textOf(member(*c, "name")), QString::fromUtf8(GetParam().found));
  } else {
    EXPECT_FALSE(c);
  }
}

// "+998 70 123 45 67" has twelve digits, and the last nine, 701234567, equal the stored phone. "+7
// 701 234 56" has nine digits, 770123456, which are compared whole and differ.
INSTANTIATE_TEST_SUITE_P(Biz, ClientByPhone,
                         ::testing::Values(PhoneCase{"+998 70 123 45 67", "Ия"}, PhoneCase{"701234567", "Ия"},
                                           PhoneCase{"12345", nullptr}, PhoneCase{"", nullptr},
                                           PhoneCase{"+7 701 234 56", nullptr}),
                         CaseIndexName());

TEST_F(Catalogue, ensure_client_keeps_a_known_client_as_stored) {
  Rec known = store().put(QStringLiteral("clients"), J(R"({"name":"Ия","phone":"+7 701 234 5678"})"));
  // Both phones end in 012345678, so the known client is returned and the new name is not written
  // over the stored one.
  Rec same = Biz::ensureClient(QStringLiteral("Другое имя"), QStringLiteral("87012345678"));
  ASSERT_TRUE(same);
  EXPECT_EQ(records::uuidOf(*same), records::uuidOf(*known));
  EXPECT_EQ(textOf(member(*same, "name")), QStringLiteral("Ия"));

  // Name and phone are trimmed at the ends, while the space inside the phone stays as typed.
  Rec made = Biz::ensureClient(QStringLiteral("  Ян  "), QStringLiteral(" 555 1234 "));
  ASSERT_TRUE(made);
  EXPECT_EQ(textOf(member(*made, "name")), QStringLiteral("Ян"));
  EXPECT_EQ(textOf(member(*made, "phone")), QStringLiteral("555 1234"));
  EXPECT_EQ(member(*made, "forbidSale"), false);
  const auto log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  // Creating Ян is logged; returning the known client was not a change and left no entry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(textOf(member(*log[0], "ref")), QStringLiteral("Ян"));
}

TEST_F(Catalogue, device_preferences_of_the_sale_screen) {
  // Without stored preferences, order editing and selling out-of-stock goods are off, and showing
  // stock is on.
  EXPECT_FALSE(Biz::orderEditOn());
  EXPECT_FALSE(Biz::sellOos());
  EXPECT_TRUE(Biz::showStock());
  Prefs::set(QStringLiteral("orderEdit"), true);
  Prefs::set(QStringLiteral("sellOos"), "true");  // not a boolean: off
  Prefs::set(QStringLiteral("showStock"), false);
  EXPECT_TRUE(Biz::orderEditOn());
  EXPECT_FALSE(Biz::sellOos());
  EXPECT_FALSE(Biz::showStock());
}

}  // namespace

namespace {

// The product search keeps a ready index of the list it was last given; it
// must rank exactly as the plain search over the same keys does.
TEST_F(Catalogue, the_ready_index_ranks_like_the_plain_search) {
  const Rec drinks = store().put(QStringLiteral("categories"), J(R"({"name":"Напитки холодные"})"));
  const Rec dairy = store().put(QStringLiteral("categories"), J(R"({"name":"Молочное"})"));
  const char* const names[] = {"Молоко домашнее 3,2%", "Кефир", "Сметана 20%", "Сметанка детская", "Чай зелёный",
                               "Чай черный", "Шоколад молочный", "Сыр плавленый", "Сыр твёрдый", "Тархун",
                               "Хлеб ржаной", "Vodka", "Мыло", "Молочный коктейль", "Йогурт", ""};
  std::vector<Rec> items;
  int n = 0;
  for (const char* name : names) {
    // The codes run from 460100 to 4601015, so the query "46010" is contained in each of them.
    Json p{{"name", name}, {"barcode", "46010" + std::to_string(n)}};
    // Odd products go to drinks and even ones to dairy, and each third gets a description, so that
    // name, category and description hits compete in one ranking.
    p["categoryId"] = records::uuidOf(*(n % 2 ? drinks : dairy));
    if (n % 3 == 0) p["desc"] = "к обеду и ужину, молочка и напитки";
    items.push_back(product(p));
    ++n;
  }
  QHash<QString, QString> cats;
  for (const Rec& c : Biz::categories()) cats.insert(records::uuidOf(*c), textOf(member(*c, "name")));
  // The address of what _more returns is handed on, so that object has to stay alive while pick is
  // using it.
  auto more = [&](const Rec& r) -> const SearchKeys* { return &Biz::_more(r, cats); };
  // The queries cover prefixes, Latin spelling, the wrong keyboard layout ("vjkjrj" is "молоко"
  // typed on Latin keys), misspellings, a wrong, swapped or extra first letter, and words in
  // another order.
  for (const char* q : {"мол", "молоко", "moloko", "vjkjrj", "смитана", "напит", "чай зел", "плавленый сыр колбасный",
                        "ЧАЙ  ЧЁР", "shokolad", "tarhun", "zzz", "ужину", "йо", "сыр", "кметана", "мсетана", "ысметана", "хлеб жаной", "46010"}) {
    QStringList want;
    const QString query = QString::fromUtf8(q);
    // The plain search is not given barcodes, so for this query the expected answer is built by
    // hand: the whole list in its own order.
    if (query != QStringLiteral("46010")) {
      for (const Rec& r : Search::pick(items, query, {}, more)) want << textOf(member(*r, "name"));
    } else {
      for (const Rec& r : items) want << textOf(member(*r, "name"));  // every barcode holds it
    }
    EXPECT_EQ(namesOf(Biz::findProducts(items, query)), want) << q;
  }
}

}  // namespace

namespace {

// Catalogue changes that log an activity entry write it in the same
// transaction as the change: a failing log write takes the change back.
TEST_F(Catalogue, catalogue_changes_are_whole_or_not_at_all) {
  Rec p = product(J(R"({"name":"Чай","stock":2,"cost":1})"));
  // Set after the product is stored, so the four calls below are what runs into the failure. Each
  // would otherwise log an entry.
  failWritesOf("activity");
  EXPECT_FALSE(Biz::saveProduct(J(R"({"name":"Новый"})"), true, 5));
  EXPECT_FALSE(Biz::receive(*p, 9, std::nullopt, 3));
  EXPECT_FALSE(Biz::setStock(*p, 10));
  EXPECT_FALSE(Biz::ensureClient(QStringLiteral("Ия"), QStringLiteral("+7 701 234 5678")));
  // One product means that the new one was taken back, and the empty operation list below means
  // that its opening stock went with it.
  EXPECT_EQ(Biz::products().size(), 1u);
  EXPECT_EQ(stockNow(p), 2);
  EXPECT_EQ(member(*store().get(kProducts, records::uuidOf(*p)), "cost"), 1);
  EXPECT_TRUE(store().ops().empty());
  EXPECT_TRUE(store().all(QStringLiteral("clients")).empty());
}

}  // namespace
