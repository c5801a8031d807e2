/*
 * Builds a fixed JSON seed of merchants, shops and a release, and turns such a seed into sign-in
 * hints. In demoSeed the categories come first because products carry their ids, and the loyalty
 * rules come after the products they point to. Random-looking values are drawn from Ids, so the
 * order of the draws matters: one more draw early on changes those after it. demoHints works only
 * from the JSON it is given.
 */
#include "service/demo_seed.h"

#include <cstdio>
#include <random>

namespace svc {

namespace {

// Each new instance starts the same sequence from its beginning. The C++ standard fixes the output
// of mt19937_64, and plain % keeps the results equal across standard libraries, which the standard
// distributions do not promise.
class Ids {
 public:
  // Shapes 32 hex digits as a version 4 UUID: digit 12 is the version and digit 16 the variant,
  // which must be 8, 9, a or b. One call takes 33 draws.
  std::string uuid() {
    std::string h = hex(32);
    h[12] = '4';
    h[16] = "89ab"[gen_() % 4];
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
  }
  std::string hex(int n) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) out += kDigits[gen_() % 16];
    return out;
  }
  // Both ends are included: between(0, 60) takes the remainder by 61. hi must not be below lo, or
  // the divisor becomes zero or wraps round.
  int between(int lo, int hi) { return lo + static_cast<int>(gen_() % static_cast<uint64_t>(hi - lo + 1)); }

 private:
  std::mt19937_64 gen_{20250308};
};

// The price bounds are in tens: demoSeed multiplies the drawn number by 10, so 6 and 25 give
// prices from 60 to 250.
struct Kind {
  const char* category;
  const char* unit;
  std::vector<const char*> names;
  int priceLo, priceHi;
};

// tracked decides two fields together: a tracked product gets a stock count and a minQty of 3, an
// untracked one gets null and 0. n is the product's running number; it decides the barcode and
// whether there is a photo.
Json simpleProduct(Ids& ids, const std::string& name, const std::string& category, const std::string& unit, int price,
                   bool tracked, int n) {
  Json p = Json::object();
  p["uuid"] = ids.uuid();
  p["name"] = name;
  p["desc"] = "";
  p["price"] = price;
  // The cast cuts off the fraction: a price of 15 gives a cost of 10.
  p["cost"] = static_cast<int>(price * 0.7);
  p["oldPrice"] = nullptr;
  // The 32 draws happen only for every third number, so changing the 3 also changes later ids and
  // stock counts.
  p["photo"] = n % 3 == 0 ? Json(ids.hex(32)) : Json(nullptr);
  p["photos"] = Json::array();
  p["badge"] = nullptr;
  // % binds before +, so the number has nine digits and the barcode thirteen: n = 1 gives
  // 2000100007919. Codes differ while n * 7919 stays below 100000000.
  p["barcode"] = "2000" + std::to_string(100000000 + n * 7919 % 100000000);
  p["unit"] = unit;
  p["minQty"] = tracked ? 3 : 0;
  p["categoryId"] = category;
  p["active"] = true;
  p["countInTop"] = true;
  p["stock"] = tracked ? Json(ids.between(0, 60)) : Json(nullptr);
  p["hasVariations"] = false;
  p["axes"] = Json::array();
  p["variations"] = Json::array();
  return p;
}

// sort repeats the position in names and the array keeps that order, so callers can find a
// category by the index of its name.
Json categories(Ids& ids, const std::vector<const char*>& names) {
  Json out = Json::array();
  int sort = 0;
  for (const char* n : names) out.push_back(Json{{"uuid", ids.uuid()}, {"name", n}, {"sort", sort++}});
  return out;
}

}  // namespace

Json demoSeed() {
  Ids ids;
  const std::vector<Kind> kinds = {
      {"Напитки", "шт", {"Вода", "Сок яблочный", "Сок апельсиновый", "Лимонад", "Чай холодный", "Кола", "Минеральная вода", "Компот"}, 6, 25},
      {"Молочные продукты", "шт", {"Молоко", "Кефир", "Йогурт", "Сметана", "Творог", "Масло сливочное", "Сыр"}, 8, 60},
      {"Хлеб и выпечка", "шт", {"Хлеб белый", "Хлеб ржаной", "Лепёшка", "Батон", "Круассан", "Булочка с маком"}, 3, 20},
      {"Фрукты и овощи", "кг", {"Яблоки", "Бананы", "Апельсины", "Помидоры", "Огурцы", "Картофель", "Лук", "Морковь"}, 5, 40},
      {"Бакалея", "шт", {"Рис", "Гречка", "Макароны", "Мука", "Сахар", "Соль", "Масло подсолнечное", "Чай чёрный"}, 8, 70},
      {"Сладости", "шт", {"Шоколад", "Печенье", "Конфеты", "Вафли", "Пряники", "Зефир"}, 5, 45},
      {"Бытовая химия", "шт", {"Мыло", "Шампунь", "Зубная паста", "Стиральный порошок", "Средство для посуды"}, 10, 90},
  };
  const std::vector<const char*> sizes = {"Малый", "Средний", "Большой"};
  const std::vector<const char*> brands = {"Тарвелл", "Дом", "Свежесть", "Радуга"};

  std::vector<const char*> catNames;
  // The order links the two lists: cats[ki] belongs to kinds[ki], cats[kinds.size()] is clothes
  // and the one after it shoes.
  for (const auto& k : kinds) catNames.push_back(k.category);
  catNames.push_back("Одежда");
  catNames.push_back("Обувь");
  Json cats = categories(ids, catNames);

  Json products = Json::array();
  int n = 0;
  for (size_t ki = 0; ki < kinds.size(); ++ki) {
    const Kind& k = kinds[ki];
    const std::string cat = cats[ki]["uuid"];
    for (const char* base : k.names) {
      for (int b = 0; b < 4; ++b) {
        std::string name = std::string(base) + " «" + brands[(n + b) % brands.size()] + "»";
        if (std::string(k.unit) == "шт") name += std::string(" ") + sizes[b % sizes.size()];
        // n goes up before the call, so numbers start at 1 and the product at index i has number i
        // + 1. Numbers divisible by 7 are untracked.
        ++n;
        products.push_back(simpleProduct(ids, name, cat, k.unit, ids.between(k.priceLo, k.priceHi) * 10, n % 7 != 0, n));
      }
    }
  }
  // Clothes and shoes sold in variations: size on the first axis, colour on the second.
  const std::vector<const char*> clothes = {"Футболка", "Рубашка", "Джинсы", "Куртка", "Свитер", "Платье"};
  const std::vector<const char*> shoes = {"Кроссовки", "Туфли", "Ботинки", "Сандалии"};
  // Starts from an untracked product because stock is counted per variation here. n is captured by
  // reference, so numbering goes on from the 192 products above. Four clothes sizes in three
  // colours make 12 variations, three shoe sizes make 9.
  auto withVariations = [&](const char* base, const std::string& cat, std::vector<const char*> opt1, int price) {
    Json p = simpleProduct(ids, base, cat, "шт", price, false, ++n);
    p["minQty"] = nullptr;
    p["hasVariations"] = true;
    p["axes"] = Json::array({"Размер", "Цвет"});
    const std::vector<const char*> colours = {"Чёрный", "Белый", "Синий"};
    for (const char* o1 : opt1) {
      const std::string photo = ids.hex(32);
      // The barcode uses the number of variations already stored. Each product moves the base by
      // 131, more than its 12 variations at most, so codes never meet: the first garment, n = 193,
      // starts at 210010025283.
      for (const char* o2 : colours)
        p["variations"].push_back(Json{{"id", ids.hex(8)},
                                       {"opt1", o1},
                                       {"opt2", o2},
                                       {"price", nullptr},
                                       {"stock", ids.between(0, 12)},
                                       {"photo", photo},
                                       {"cost", nullptr},
                                       {"barcode", "2100" + std::to_string(10000000 + n * 131 + p["variations"].size())}});
    }
    products.push_back(std::move(p));
  };
  for (const char* c : clothes) withVariations(c, cats[kinds.size()]["uuid"], {"S", "M", "L", "XL"}, ids.between(15, 60) * 10);
  for (const char* c : shoes) withVariations(c, cats[kinds.size() + 1]["uuid"], {"38", "40", "42"}, ids.between(25, 90) * 10);

  const std::vector<const char*> clientNames = {"Алишер Каримов", "Мадина Рахимова", "Фаррух Назаров", "Нигора Саидова",
                                                "Рустам Юсупов",  "Зарина Исмоилова", "Далер Шарипов", "Шахноза Турсунова",
                                                "Бахтиёр Холов",  "Гульнора Азимова", "Сухроб Мирзоев", "Лола Хасанова"};
  Json clients = Json::array();
  int ci = 0;
  for (const char* name : clientNames) {
    char phone[32];
    // The number stays at seven digits: the second client gets 1012347, the twelfth 1135817. That
    // twelfth one, ci 11, has forbidSale set.
    std::snprintf(phone, sizeof phone, "+99291%07d", 1000000 + ci * 12347);
    clients.push_back(Json{{"uuid", ids.uuid()}, {"name", name}, {"phone", phone}, {"note", ""}, {"forbidSale", ci == 11}});
    ++ci;
  }

  // Both lists below use these ids, which ties a staff sign-in to its employee record. Names and
  // phones are written out twice and must be kept equal by hand.
  const std::string cashier1 = ids.uuid(), cashier2 = ids.uuid();
  Json employees = Json::array({Json{{"uuid", cashier1}, {"name", "Парвина Кассир"}, {"phone", "+992900000002"}},
                                Json{{"uuid", cashier2}, {"name", "Сино Продавец"}, {"phone", "+992900000003"}}});
  Json staff = Json::array(
      {Json{{"employee_uuid", cashier1}, {"phone", "+992900000002"}, {"name", "Парвина Кассир"}, {"pin", "12345"},
            {"can_see_others", true}, {"perms", Json{{"canSeeFinance", true}}}},
       Json{{"employee_uuid", cashier2}, {"phone", "+992900000003"}, {"name", "Сино Продавец"}, {"pin", "54321"},
            {"can_see_others", false}, {"perms", Json{{"canDelete", false}, {"canEditPrices", false}, {"canCloseShift", false}}}}});

  // Loyalty rules refer to real products of the catalogue.
  const std::string giftId = products[0]["uuid"], bundleA = products[3]["uuid"], bundleB = products[6]["uuid"];
  // One rule for each of five kinds, with fields that depend on the kind. The product ids were
  // picked by position: 0 is the water the gift's title names, 3 another water and 6 an apple
  // juice. Reordering kinds changes what the rules refer to.
  Json bonuses = Json::array(
      {Json{{"id", ids.uuid()}, {"kind", "spend_discount"}, {"title", ""}, {"active", true}, {"minTotal", 500}, {"dkind", "pct"}, {"value", 5}},
       Json{{"id", ids.uuid()}, {"kind", "spend_gift"}, {"title", "Вода в подарок"}, {"active", true}, {"minTotal", 1000},
            {"giftId", giftId}, {"giftQty", 1}},
       Json{{"id", ids.uuid()}, {"kind", "bundle"}, {"title", ""}, {"active", true}, {"items", Json::array({bundleA, bundleB})}, {"value", 99}},
       Json{{"id", ids.uuid()}, {"kind", "first_purchase"}, {"title", ""}, {"active", true}, {"dkind", "amount"}, {"value", 20}},
       Json{{"id", ids.uuid()}, {"kind", "qty_discount"}, {"title", "Счастливые часы"}, {"active", true}, {"minQty", 3}, {"pct", 10},
            {"scope", "category"}, {"scopeId", cats[0]["uuid"]}, {"hourFrom", "16:00"}, {"hourTo", "18:00"}}});
  Json promos = Json::array(
      {Json{{"code", "WELCOME10"}, {"kind", "percent"}, {"value", 10}, {"active", true}, {"validUntil", ""}, {"uses", 0}, {"minTotal", 0}},
       Json{{"code", "MINUS50"}, {"kind", "amount"}, {"value", 50}, {"active", true}, {"validUntil", ""}, {"maxUses", 100}, {"uses", 3},
            {"minTotal", 300}},
       Json{{"code", "SUMMER2024"}, {"kind", "percent"}, {"value", 15}, {"active", true}, {"validUntil", "2024-08-31"}, {"uses", 41},
            {"minTotal", 0}},
       Json{{"code", "PAUSED"}, {"kind", "amount"}, {"value", 30}, {"active", false}, {"validUntil", ""}, {"uses", 0}, {"minTotal", 0}}});

  Json shop1 = Json::object();
  shop1["id"] = 1;
  shop1["uuid"] = ids.uuid();
  shop1["merchant"] = 1;
  shop1["shop"] = Json{{"name", "Тарвелл Маркет"},
                       {"timezone", "Asia/Dushanbe"},
                       {"currency_symbol", "сом."},
                       {"currency_symbol_custom", ""},
                       {"app_accent", "tarvell"},
                       {"app_prefs", Json{{"discount", true}}},
                       {"shifts_enabled", false},
                       {"order_number_mode", "seq"}};
  shop1["settings"] = Json{{"season_on", true}};
  shop1["features"] = Json{{"shifts", true}};
  shop1["settings_pin"] = "246810";  // six digits, as the settings gate takes them
  shop1["sms_balance"] = 100;
  shop1["staff"] = staff;
  shop1["bonuses"] = bonuses;
  shop1["promos"] = promos;
  shop1["records"] = Json{{"categories", cats}, {"products", products}, {"clients", clients}, {"employees", employees}};

  // A small second shop of the same owner, for the shop switch.
  Ids ids2;
  Json cats2 = categories(ids2, {"Кофе", "Выпечка"});
  Json products2 = Json::array();
  const std::vector<const char*> coffee = {"Эспрессо", "Американо", "Капучино", "Латте", "Раф", "Какао"};
  const std::vector<const char*> bakery = {"Круассан", "Синнабон", "Маффин", "Чизкейк"};
  int m = 0;
  for (const char* c : coffee) {
    // m runs on through the bakery loop, which keeps barcodes apart within this shop. Coffee costs
    // 15 to 30, baked goods 24 to 30.
    ++m;
    products2.push_back(simpleProduct(ids2, c, cats2[0]["uuid"], "шт", 12 + 3 * m, false, m));
  }
  for (const char* b : bakery) {
    ++m;
    products2.push_back(simpleProduct(ids2, b, cats2[1]["uuid"], "шт", 10 + 2 * m, true, m));
  }
  Json shop2 = Json::object();
  shop2["id"] = 2;
  shop2["uuid"] = ids2.uuid();
  shop2["merchant"] = 1;
  // app_prefs is text holding JSON here but an object in the first shop, so a reader of the seed
  // meets both forms.
  shop2["shop"] = Json{{"name", "Тарвелл Кофе"},        {"timezone", "Asia/Dushanbe"}, {"currency_symbol", "сом."},
                       {"currency_symbol_custom", ""},  {"app_accent", "sun"},          {"app_prefs", "{\"discount\":false}"},
                       {"shifts_enabled", true},        {"order_number_mode", "seq"}};
  shop2["settings"] = Json::object();
  shop2["features"] = Json::object();
  shop2["sms_balance"] = 0;
  shop2["staff"] = Json::array();
  shop2["promos"] = Json::array();
  shop2["records"] = Json{{"categories", cats2}, {"products", products2}};

  // Small shops of their own for the owners of the other sign-in ways.
  Ids ids3;
  ids3.hex(4096);  // a stretch of the sequence the shops above did not use
  // Calls share ids3, so the order in which the shops are built decides their ids; the braced list
  // in seed["shops"] runs its calls from left to right.
  auto smallShop = [&ids3](int id, int merchant, const char* name, const char* accent) {
    Json cats = categories(ids3, {"Разное"});
    Json products = Json::array();
    // Starting at 100 * id keeps the numbers, and so the barcodes, clear of the first shop's 202
    // products. Shop 3 uses 301 to 303 with prices 5, 6 and 7, shop 4 uses 401 to 403 with 7, 8
    // and 9.
    int n = 100 * id;
    for (const char* p : {"Хлеб", "Молоко", "Чай"}) {
      ++n;
      products.push_back(simpleProduct(ids3, p, cats[0]["uuid"], "шт", 5 + n % 7, true, n));
    }
    Json shop = Json::object();
    shop["id"] = id;
    shop["uuid"] = ids3.uuid();
    shop["merchant"] = merchant;
    shop["shop"] = Json{{"name", name},           {"timezone", "Asia/Dushanbe"}, {"currency_symbol", "сом."},
                        {"currency_symbol_custom", ""}, {"app_accent", accent},    {"app_prefs", Json::object()},
                        {"shifts_enabled", false},  {"order_number_mode", "seq"}};
    shop["settings"] = Json::object();
    shop["features"] = Json::object();
    shop["sms_balance"] = 0;
    shop["staff"] = Json::array();
    shop["promos"] = Json::array();
    shop["records"] = Json{{"categories", cats}, {"products", products}};
    return shop;
  };

  Json seed = Json::object();
  // The merchant field of a shop holds one of these ids: 1 owns shops 1 and 2, 2 owns shop 3, 3
  // owns shop 4.
  seed["merchants"] = Json::array(
      {Json{{"id", 1}, {"name", "Фирдавс Тарвелл"}, {"phone", "+992900000001"}, {"password", "demo1234"}, {"method", "otp"}},
       // Signs in with the password only: a code request is refused.
       Json{{"id", 2}, {"name", "Зарина Пароль"}, {"phone", "+992900000004"}, {"password", "demo1234"}, {"method", "password_login"}},
       // Codes only: no password was ever set.
       Json{{"id", 3}, {"name", "Бахром Код"}, {"phone", "+992900000005"}, {"method", "otp"}},
       // An account that owns no shop yet.
       Json{{"id", 4}, {"name", "Нигина Без Магазина"}, {"phone", "+992900000006"}, {"method", "otp"}}});
  seed["shops"] = Json::array({shop1, shop2, smallShop(3, 2, "Зарина Дом", "ocean"), smallShop(4, 3, "Бахром Лавка", "sun")});
  seed["release"] = Json{{"version", "1.1.3"},
                         {"build", 15},
                         {"size_kb", 256},
                         {"notes", Json{{"ru", "Быстрее поиск товаров и печать чеков."}, {"en", "Faster product search and receipt printing."}}}};
  return seed;
}

// Merchants come first, then for each shop its staff and its settings PIN. member gives null for a
// missing list and a loop over null runs zero times, so a seed without shops or staff just yields
// fewer lines.
std::vector<std::string> demoHints(const Json& seed) {
  std::vector<std::string> out;
  for (const Json& m : member(seed, "merchants")) {
    const bool passwordOnly = textOf(member(m, "method")) == "password_login";
    std::string line = "owner " + textOf(member(m, "phone")) + " (" + textOf(member(m, "name")) + "): " +
                       (passwordOnly ? "password " + textOf(member(m, "password")) : "code from this log");
    // The sign-in screen follows the method: a code owner is never offered
    // the password, which only scripts/run signs in with.
    if (!passwordOnly && !textOf(member(m, "password")).empty())
      line += " (password " + textOf(m["password"]) + " only for scripts/run's own sign-in)";
    bool ownsShop = false;
    for (const Json& s : member(seed, "shops")) ownsShop = ownsShop || toI(member(s, "merchant")) == toI(member(m, "id"));
    if (!ownsShop) line += " (no shop)";
    out.push_back(line);
  }
  for (const Json& s : member(seed, "shops")) {
    const std::string shopName = textOf(member(member(s, "shop"), "name"));
    for (const Json& e : member(s, "staff"))
      out.push_back("staff " + textOf(member(e, "phone")) + " (" + textOf(member(e, "name")) + ", " + shopName + "): PIN " +
                    textOf(member(e, "pin")));
    // The const [] below needs the key to exist, and a non-empty text proves that it does. The
    // password line above relies on the same check.
    if (!textOf(member(s, "settings_pin")).empty())
      out.push_back("settings PIN of " + shopName + ": " + textOf(s["settings_pin"]));
  }
  return out;
}

}  // namespace svc
