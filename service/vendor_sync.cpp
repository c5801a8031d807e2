// Record sync: pushed records and stock operations in, changes since a
// server time out, in pages that stay stable while other tills write.
#include "service/vendor.h"

#include <algorithm>
#include <array>

namespace svc {

namespace {

// Answers a sync request by applying its push first and reading the pull afterwards, so the answer
// already reflects what was just sent. Records go through a version check and are written under
// one stamp; stock operations are then logged by uuid in stock_ops and applied to their product,
// or left waiting until a push creates it. The pull walks the records table in seq order between
// two bounds, and rev reports the highest seq without sending records. This list limits both
// directions: a collection not named here is neither taken from a push nor returned.
const std::array<const char*, 13> kCollections = {
    "categories", "products", "clients",     "employees", "suppliers", "orders",  "orderNotes",
    "operations", "supplierOps", "zakat", "expenses",  "shifts",    "activity"};

// Which of two versions is newer; stamps that do not parse compare as text.
bool notOlder(const Json& incoming, const Json& stored) {
  const std::string a = textOf(member(incoming, "updatedAt")), b = textOf(member(stored, "updatedAt"));
  auto ta = parseIsoMs(a), tb = parseIsoMs(b);
  // Equal stamps count as not older, so the incoming version wins a tie; sync drops an identical
  // copy afterwards.
  if (ta && tb) return *ta >= *tb;
  // A version with a readable stamp beats one without, whichever side it is on. Plain text
  // comparison is left for the case where neither parses.
  if (tb && !ta) return false;
  if (ta && !tb) return true;
  return a >= b;
}

// Drops top-level keys that start with an underscore, so they are neither stored nor sent to other
// tills: {"_x":1,"name":"a"} becomes {"name":"a"}. Nested objects are copied as they are.
Json withoutLocalKeys(const Json& rec) {
  Json out = Json::object();
  for (auto it = rec.begin(); it != rec.end(); ++it)
    if (it.key().empty() || it.key()[0] != '_') out[it.key()] = it.value();
  return out;
}

// Returns true when the request must be refused, with the reply in out; on a match out is left
// untouched, so callers may use it only after true.
bool sessionShopMismatch(const Session& s, int64_t shop, Reply& out) {
  if (shop == s.shop) return false;
  // Staff belong to one shop; an owner's till is told to reload its configuration.
  out = Reply::fail(409, s.staff ? "no_shop" : "shop_changed");
  return true;
}

}  // namespace

// A false result makes sync pass over the whole list silently: the request still succeeds, and the
// skipped records are not counted as accepted.
bool Vendor::staffMayWrite(const Session& s, const std::string& c) const {
  return !s.staff || (c != "employees" && c != "expenses" && c != "zakat");
}

Json Vendor::mergeProduct(const Json& incoming, const Json& stored) const {
  // Stock on the server moves only by stock operations: a pushed product
  // carries the till's own view of stock, which already counts operations
  // the server may have applied, so a tracked figure here is kept.
  Json out = incoming;
  // Both sides must be numbers for the stored figure to win. With 5 stored and 7 pushed, 5 stays;
  // if the push has no number, or nothing numeric was stored, the pushed value stands, which lets
  // a till switch tracking on or off.
  if (member(out, "stock").is_number() && member(stored, "stock").is_number()) out["stock"] = stored["stock"];
  if (member(out, "variations").is_array() && member(stored, "variations").is_array()) {
    // Variations are paired by id, not by position, so reordering them does not mix up their
    // stock. One that is new to the server finds no pair and keeps its pushed figure.
    for (Json& v : out["variations"]) {
      if (!v.is_object() || !member(v, "stock").is_number()) continue;
      for (const Json& sv : stored["variations"])
        if (textOf(member(sv, "id")) == textOf(member(v, "id")) && member(sv, "stock").is_number()) {
          v["stock"] = sv["stock"];
          break;
        }
    }
  }
  return out;
}

// Returns false only when the product is not stored yet, which tells the caller to keep the
// operation pending. An operation that finds the product but changes nothing, such as one for an
// unknown variation, still returns true and is not tried again.
bool Vendor::applyStockOp(int64_t shop, const Json& op, int64_t stamp) {
  const std::string productId = textOf(member(op, "productId"));
  auto product = readRecord(shop, "products", productId);
  if (!product) return false;  // waits for its product
  // A numeric "set" replaces the figure and takes precedence over "delta". A delta needs a tracked
  // figure: 10 with delta -2 gives 8, while stock that is not a number stays as it is.
  auto apply = [&](Json& stock) {
    if (member(op, "set").is_number())
      stock = round3(op["set"].get<double>());
    else if (stock.is_number())
      stock = round3(stock.get<double>() + toD(member(op, "delta")));
  };
  const std::string variation = textOf(member(op, "variationId"));
  Json changed = *product;
  if (variation.empty()) {
    Json stock = member(changed, "stock");
    apply(stock);
    changed["stock"] = stock;
  } else if (changed["variations"].is_array()) {
    for (Json& v : changed["variations"])
      if (v.is_object() && textOf(member(v, "id")) == variation) {
        Json stock = member(v, "stock");
        apply(stock);
        v["stock"] = stock;
        break;
      }
  }
  // An unchanged product is not written, so tills are not sent a record that holds nothing new.
  if (changed != *product) writeRecord(shop, "products", productId, changed, stamp);
  return true;
}

// Runs the operations that arrived before their product, once sync has written that product for
// the first time.
void Vendor::applyPendingOps(int64_t shop, const std::string& productId, int64_t stamp) {
  std::vector<std::pair<std::string, std::string>> waiting;
  {
    // Arrival order matters because "set" and "delta" do not commute: from 10, set 5 then delta -2
    // gives 3, but the reverse gives 5. The rows are collected first, so the query is finished
    // before the loop updates the same table.
    Stmt q(db_, "SELECT uuid, j FROM stock_ops WHERE shop=? AND product=? AND applied=0 ORDER BY rowid");
    q.bind(1, shop).bind(2, productId);
    while (q.step()) waiting.emplace_back(q.text(0), q.text(1));
  }
  for (const auto& [uuid, j] : waiting) {
    auto op = parseJson(j);
    if (op && applyStockOp(shop, *op, stamp))
      Stmt(db_, "UPDATE stock_ops SET applied=1 WHERE shop=? AND uuid=?").bind(1, shop).bind(2, uuid).run();
  }
}

Reply Vendor::sync(const Session& s, const Json& body) {
  if (!body.is_object()) return Reply::fail(400, "bad_request");
  Reply refused;
  if (sessionShopMismatch(s, toI(member(body, "shop")), refused)) return refused;

  // Without "since" the bound stays at -1, below any stamp from zero up, so the pull is a full
  // one.
  int64_t sinceMs = -1;
  const Json& since = member(body, "since");
  if (since.is_string()) {
    auto t = parseIsoMs(since.get<std::string>());
    if (!t) return Reply::fail(400, "bad_since");
    sinceMs = *t;
  } else if (!since.is_null()) {
    return Reply::fail(400, "bad_since");
  }

  // Every record this request writes, directly or through a stock operation, carries this one
  // stamp.
  const int64_t stamp = nextStamp();
  int accepted = 0, acceptedOps = 0;
  const Json& push = member(body, "push");
  // Records first, so that stock operations find products pushed with them.
  for (const char* c : kCollections) {
    const Json& list = member(push, c);
    if (!list.is_array() || !staffMayWrite(s, c)) continue;
    for (const Json& raw : list) {
      const std::string uuid = textOf(member(raw, "uuid"));
      if (!raw.is_object() || !member(raw, "uuid").is_string() || uuid.empty() || uuid.size() > 100) continue;
      Json rec = withoutLocalKeys(raw);
      auto stored = readRecord(s.shop, c, uuid);
      // Counted before the version checks, so a record that is outdated or identical is still
      // reported as accepted.
      ++accepted;
      if (stored) {
        if (!notOlder(rec, *stored)) continue;  // a later version is already here
        if (std::string(c) == "products") rec = mergeProduct(rec, *stored);
        if (rec == *stored) continue;  // the same push again changes nothing
      }
      writeRecord(s.shop, c, uuid, rec, stamp);
      // Only a product seen for the first time can have operations waiting, since later ones find
      // it in place.
      if (!stored && std::string(c) == "products") applyPendingOps(s.shop, uuid, stamp);
    }
  }
  for (const Json& op : member(push, "stockOps")) {
    const std::string uuid = textOf(member(op, "uuid"));
    const std::string productId = textOf(member(op, "productId"));
    if (!op.is_object() || uuid.empty() || productId.empty()) continue;
    // Repeats count as accepted too, so a till that resends after a lost reply gets the same
    // confirmation as the first time.
    ++acceptedOps;
    Stmt seen(db_, "SELECT 1 FROM stock_ops WHERE shop=? AND uuid=?");
    seen.bind(1, s.shop).bind(2, uuid);
    if (seen.step()) continue;  // already counted once
    const bool applied = applyStockOp(s.shop, op, stamp);
    // The uuid is logged even when the product is missing; applied=0 then marks the row for
    // applyPendingOps, and a resend is still recognised as a repeat.
    Stmt(db_, "INSERT INTO stock_ops(shop, uuid, product, j, applied) VALUES(?, ?, ?, ?, ?)")
        .bind(1, s.shop)
        .bind(2, uuid)
        .bind(3, productId)
        .bind(4, dumpJson(op))
        .bind(5, applied ? 1 : 0)
        .run();
  }

  // The page window: after the last change served, up to the newest change
  // there was when the first page was asked for.
  int64_t after = 0, until = 0;
  const Json& page = member(body, "page");
  if (page.is_object()) {
    if (!member(page, "after").is_number_integer() || !member(page, "until").is_number_integer())
      return Reply::fail(400, "bad_page");
    after = page["after"].get<int64_t>();
    // The client hands back the bounds it got in "next". Keeping "until" fixed means a record
    // given a higher seq between two pages falls outside this window rather than shifting it.
    until = page["until"].get<int64_t>();
  } else {
    Stmt q(db_, "SELECT COALESCE(MAX(seq), 0) FROM records WHERE shop=?");
    q.bind(1, s.shop).step();
    until = q.i64(0);
  }

  Json pull = Json::object();
  std::map<std::string, Json> byCollection;
  int served = 0;
  int64_t last = after;
  bool more = false;
  {
    Stmt q(db_,
           "SELECT c, j, seq FROM records WHERE shop=? AND seq>? AND seq<=? AND stamp>? ORDER BY seq LIMIT ?");
    // One row more than a page is requested purely to learn whether another page exists. With a
    // page size of 100, row 101 sets more and is not served, so the next page starts with it.
    q.bind(1, s.shop).bind(2, after).bind(3, until).bind(4, sinceMs).bind(5, static_cast<int64_t>(opt_.pageSize) + 1);
    while (q.step()) {
      if (served == opt_.pageSize) {
        more = true;
        break;
      }
      auto rec = parseJson(q.text(1));
      if (rec) {
        auto& list = byCollection[q.text(0)];
        if (list.is_null()) list = Json::array();
        list.push_back(std::move(*rec));
      }
      // Moves on even when the stored text did not parse, so an unreadable row cannot hold paging
      // at the same place.
      last = q.i64(2);
      ++served;
    }
  }
  // Collections with no changes are left out of the answer instead of being sent as empty arrays.
  for (const char* c : kCollections)
    if (byCollection.count(c)) pull[c] = std::move(byCollection[c]);

  Json out = Json::object();
  out["pull"] = std::move(pull);
  out["server_time"] = isoMs(nextStamp());
  out["has_more"] = more;
  if (more) out["next"] = Json{{"after", last}, {"until", until}};
  // Read after the push, so it includes this request's own writes and can be higher than "until".
  Stmt r(db_, "SELECT COALESCE(MAX(seq), 0) FROM records WHERE shop=?");
  r.bind(1, s.shop).step();
  out["rev"] = r.i64(0);
  out["accepted"] = Json{{"records", accepted}, {"stockOps", acceptedOps}};
  return Reply::ok(std::move(out));
}

// Lets a till compare its last known figures with the server's without pulling. The shop arrives
// as text and is checked against the session exactly as in sync.
Reply Vendor::rev(const Session& s, const std::string& shopParam) {
  Reply refused;
  if (sessionShopMismatch(s, toI(Json(shopParam)), refused)) return refused;
  Stmt r(db_, "SELECT COALESCE(MAX(seq), 0) FROM records WHERE shop=?");
  r.bind(1, s.shop).step();
  Stmt c(db_, "SELECT p.cfg, m.gcfg FROM shops p JOIN merchants m ON m.id = p.merchant WHERE p.id=?");
  c.bind(1, s.shop);
  c.step();
  return Reply::ok({{"rev", r.i64(0)}, {"cfg", c.i64(0)}, {"gcfg", c.i64(1)}, {"every", opt_.revEvery}, {"rt", true}});
}

}  // namespace svc
