/*
 * Checks how a store queues stock operations, applies them to product stock and folds them into
 * fewer ones. An operation names a product, perhaps a variation, and carries either a relative
 * delta or an absolute set. The first part tests the arithmetic on plain lists; the later parts
 * drive a store from the fixture and look at its queue in memory, at the ops table by SQL, and at
 * both again after a reopen. Order matters throughout: a set overrides what came before it, and
 * deltas after it count on top. The last tests compare folded with unfolded queues on random data
 * and check that a needless fold leaves the table rows alone.
 */
#include "core/base/util.h"
#include "tests/core/store/store_fixture.h"
#include "tests/support/cases.h"

#include <QRandomGenerator>
#include <map>

namespace {

const QString kProducts = QStringLiteral("products");

// Turns a JSON array text into the list form that applyOps and shape take. The elements are copied
// out because the parsed array ends with the loop.
std::vector<Json> parseOps(const char* text) {
  std::vector<Json> out;
  for (const Json& o : J(text)) out.push_back(o);
  return out;
}

// The queue without uuids, as compact JSON, to compare shapes.
std::string shape(const std::vector<Json>& ops) {
  Json list = Json::array();
  // Each operation is taken by value, so erasing the uuid leaves the caller's list intact. The
  // comparison is on text, so 4 and 4.0 count as different; the fold cases rely on that to show
  // which numbers were recalculated.
  for (Json o : ops) {
    o.erase("uuid");
    list.push_back(o);
  }
  return dumpJson(list);
}

// An empty result can mean that the record is missing or that its stock is not a tracked number,
// so tests use this where they expect a number.
std::optional<double> productStock(Store& s, const char* id) {
  Rec p = s.rawGet(kProducts, id);
  return p ? records::stockOf((*p)["stock"]) : std::nullopt;
}

// ---- applying operations ----

struct ApplyCase {
  // Empty means the stock is not tracked; a delta alone does not start tracking, a set does.
  std::optional<double> stock;
  const char* ops;
  std::optional<double> expected;
};

class ApplyOps : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyOps, gives_the_stock_after_the_operations) {
  const ApplyCase& c = GetParam();
  EXPECT_EQ(Store::applyOps(c.stock, parseOps(c.ops)), c.expected);
}

// Results are rounded to three decimals even with no operations: 2.0004 gives 2.0. In the fourth
// case 10 - 2 = 8, the text "1,5" counts as 1.5 and gives 9.5, and "x" changes nothing. In the
// fifth the set discards the 8, and 3 + 0.1234 becomes 3.123. In the last the text "7" is ignored
// as a set, so the result is 10 + 1 = 11 and not 8.
INSTANTIATE_TEST_SUITE_P(
    StockOps, ApplyOps,
    ::testing::Values(ApplyCase{2.0004, "[]", 2.0}, ApplyCase{std::nullopt, R"([{"set":4}])", 4.0},
                      ApplyCase{std::nullopt, R"([{"delta":4}])", std::nullopt},
                      ApplyCase{10, R"([{"delta":-2},{"delta":"1,5"},{"delta":"x"}])", 9.5},
                      ApplyCase{10, R"([{"delta":-2},{"set":3},{"delta":0.1234}])", 3.123},
                      ApplyCase{10, R"([{"set":"7"},{"delta":1}])", 11.0}),  // a text set is no set
    CaseIndexName());

// ---- queueing ----

TEST_F(StoreTest, stock_op_with_delta_and_set_keeps_only_set) {
  // Delta 3 and set 8 are both passed; the queued operation has no delta key at all.
  Json op = store->stockOp("set", "p1", std::nullopt, 3.0, 8.0);
  EXPECT_EQ(shape({op}), R"([{"productId":"p1","set":8.0,"kind":"set"}])");
  Json op2 = store->stockOp("order", "p1", QStringLiteral("v1"), -1.0, std::nullopt);
  EXPECT_EQ(shape({op2}), R"([{"productId":"p1","variationId":"v1","delta":-1.0,"kind":"order"}])");
  EXPECT_EQ(store->ops().size(), 2u);
  EXPECT_EQ(store->pendingCount(), 2);  // the product is not cached: queued all the same
}

TEST_F(StoreTest, stock_op_changes_the_cached_product_as_a_new_record_without_dirtying_it) {
  store->applyRemote(kProducts, J(R"({"uuid":"p1","stock":5,"updatedAt":"2025-01-01T00:00:00.000Z",)"
                                  R"("variations":[{"id":"v1","stock":2},{"id":2,"stock":1},"odd",{"id":"v3"}]})"));
  // Keeps hold of the record as it was, so that the test can show later that the change made a new
  // object instead of editing this one.
  const Rec before = store->rawGet(kProducts, "p1");
  store->stockOp("order", "p1", std::nullopt, -1.5, std::nullopt);
  // The id is given as text but stored as the number 2, and the two must match: 1 + 4 = 5. The
  // search also has to get past the entry "odd", which is not an object.
  store->stockOp("receive", "p1", QStringLiteral("2"), 4.0, std::nullopt);
  store->stockOp("order", "p1", QStringLiteral("v3"), -1.0, std::nullopt);  // untracked variation

  const Rec after = store->rawGet(kProducts, "p1");
  EXPECT_NE(after, before);
  EXPECT_EQ(util::toD((*before)["stock"]), 5.0);  // the old object is as it was
  // Only the touched stocks are rewritten: 5 - 1.5 = 3.5 and the variation's 5.0, while v1 keeps
  // its integer 2. The untracked v3 gains no stock key, and updatedAt stays as it came.
  EXPECT_EQ(dumpJson(*after),
            R"({"uuid":"p1","stock":3.5,"updatedAt":"2025-01-01T00:00:00.000Z","variations":[{"id":"v1","stock":2},)"
            R"({"id":2,"stock":5.0},"odd",{"id":"v3"}]})");
  // The change is carried by the queued operations, so the product record itself must not count as
  // locally edited.
  EXPECT_TRUE(store->dirty(kProducts).isEmpty());
  expectDirtyMatches("products");

  reopen();  // the row was rewritten and the queue kept
  // Still 3.5: loading the queue must not apply its operations to the saved product a second time,
  // which would give 2.0.
  EXPECT_EQ(productStock(*store, "p1"), 3.5);
  EXPECT_EQ(store->ops().size(), 3u);
}

TEST_F(StoreTest, untracked_stock_stays_untracked_until_a_set) {
  // Stock held as text counts as untracked, even though "5" reads as a number; the order below
  // leaves it as it is.
  store->applyRemote(kProducts, J(R"({"uuid":"p1","stock":"5"})"));
  store->stockOp("order", "p1", std::nullopt, -1.0, std::nullopt);
  EXPECT_EQ(textOf((*store->rawGet(kProducts, "p1"))["stock"]), QStringLiteral("5"));
  store->stockOp("set", "p1", std::nullopt, std::nullopt, 2.0);
  EXPECT_EQ(productStock(*store, "p1"), 2.0);
}

TEST_F(StoreTest, queue_stock_op_leaves_the_product_and_never_queues_twice) {
  store->applyRemote(kProducts, J(R"({"uuid":"p1","stock":5})"));
  const Json op = J(R"({"uuid":"u1","productId":"p1","set":9,"kind":"set"})");
  ASSERT_TRUE(store->queueStockOp(op));
  // Offering the same uuid again reports success but adds nothing, so a caller can repeat the call
  // without telling the two outcomes apart.
  ASSERT_TRUE(store->queueStockOp(op));
  // For a uuid already in the queue, addStockOp changes the product no more than queueStockOp
  // does: the stock stays 5 and does not become 9.
  ASSERT_TRUE(store->addStockOp(op));
  EXPECT_EQ(productStock(*store, "p1"), 5.0);
  EXPECT_EQ(store->ops().size(), 1u);
  EXPECT_EQ(column("SELECT COUNT(*) FROM ops"), QStringList{"1"});
}

// Whatever changed the queue before, an operation is queued once and a
// forgotten one can come again: memory and table hold the same operations.
struct RequeueCase {
  const char* name;
  std::function<void(Store&)> before;  // what happens after "u1" was first queued
  size_t queued;                                      // operations after "u1" is offered again
};
// Googletest finds this overload by the parameter's type and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RequeueCase& c, std::ostream* os) { *os << c.name; }

class Requeue : public StoreTest, public ::testing::WithParamInterface<RequeueCase> {};

TEST_P(Requeue, queues_an_operation_once_and_a_forgotten_one_again) {
  const Json op = J(R"({"uuid":"u1","productId":"p1","delta":-1,"kind":"order"})");
  // A bystander that no case touches. The expected 2 is therefore u0 plus exactly one u1, and a
  // case that lost or disturbed other operations would show.
  ASSERT_TRUE(store->queueStockOp(J(R"({"uuid":"u0","productId":"p0","delta":-1,"kind":"order"})")));
  ASSERT_TRUE(store->queueStockOp(op));
  GetParam().before(*store);
  ASSERT_TRUE(store->queueStockOp(op));
  EXPECT_EQ(store->ops().size(), GetParam().queued);
  EXPECT_EQ(column("SELECT COUNT(*) FROM ops"), QStringList{QString::number(GetParam().queued)});
}

INSTANTIATE_TEST_SUITE_P(
    StoreTest, Requeue,
    ::testing::Values(
        RequeueCase{"queued", [](Store&) {}, 2},
        RequeueCase{"dropped_as_accepted", [](Store& s) { s.dropOps({QStringLiteral("u1")}); }, 2},
        RequeueCase{"marked_sent", [](Store& s) { s.markOpsSent({QStringLiteral("u1")}); }, 2},
        RequeueCase{"offered_in_a_rolled_back_batch",
                    [](Store& s) {
                      s.dropOps({QStringLiteral("u1")});
                      s.batch([&] {
                        // The batch returns false and is undone, so the uuid must be forgotten
                        // along with the row. If it stayed known, the next offer would be taken
                        // for a duplicate and u1 would be missing from the queue.
                        s.queueStockOp(J(R"({"uuid":"u1","productId":"p1","delta":-1,"kind":"order"})"));
                        return false;
                      });
                    },
                    2},
        RequeueCase{"dropped_in_a_rolled_back_batch",
                    [](Store& s) {
                      // The "&& false" lets the drop run and then rolls it back. The operation
                      // must return together with the knowledge of its uuid, or the next offer
                      // would be taken as new.
                      s.batch([&] { return s.dropOps({QStringLiteral("u1")}) && false; });
                    },
                    2}),
    [](const ::testing::TestParamInfo<RequeueCase>& i) { return std::string(i.param.name); });

TEST_F(StoreTest, an_operation_read_at_opening_is_not_queued_again) {
  const Json op = J(R"({"uuid":"u1","productId":"p1","delta":-1,"kind":"order"})");
  ASSERT_TRUE(store->queueStockOp(op));
  // After this the store knows the uuid only from the table, so the duplicate check has to be
  // filled again from the stored rows.
  reopen();
  ASSERT_TRUE(store->queueStockOp(op));
  EXPECT_EQ(store->ops().size(), 1u);
  EXPECT_EQ(column("SELECT COUNT(*) FROM ops"), QStringList{"1"});
}

TEST_F(StoreTest, pulled_products_get_the_pending_operations_again) {
  // These are queued while p1 is not cached yet. When it arrives with stock 10, the matching ones
  // are replayed on it: 10 - 2 + 1 = 9 for the product and 4 - 1 = 3 for v1. The operation on
  // "other" must not touch it, and v2 keeps its integer 4.
  store->stockOp("order", "p1", std::nullopt, -2.0, std::nullopt);
  store->stockOp("receive", "p1", std::nullopt, 1.0, std::nullopt);
  store->stockOp("order", "p1", QStringLiteral("v1"), -1.0, std::nullopt);
  store->stockOp("order", "other", std::nullopt, -5.0, std::nullopt);
  ASSERT_TRUE(store->applyRemote(
      kProducts, J(R"({"uuid":"p1","stock":10,"variations":[{"id":"v1","stock":4},{"id":"v2","stock":4}]})")));
  Rec p = store->rawGet(kProducts, "p1");
  EXPECT_EQ(dumpJson(*p), R"({"uuid":"p1","stock":9.0,"variations":[{"id":"v1","stock":3.0},{"id":"v2","stock":4}]})");
  // Other collections are stored as they came.
  ASSERT_TRUE(store->applyRemote("clients", J(R"({"uuid":"p1","stock":10})")));
  EXPECT_EQ(util::toD((*store->rawGet("clients", "p1"))["stock"]), 10.0);
}

TEST_F(StoreTest, drop_ops_forgets_accepted_operations) {
  Json a = store->stockOp("order", "p1", std::nullopt, -1.0, std::nullopt);
  store->stockOp("order", "p2", std::nullopt, -1.0, std::nullopt);
  // A uuid that is not in the queue is passed over and does not make the call fail.
  ASSERT_TRUE(store->dropOps({textOf(a["uuid"]), QStringLiteral("unknown")}));
  EXPECT_EQ(store->ops().size(), 1u);
  reopen();
  EXPECT_EQ(store->ops().size(), 1u);
  EXPECT_EQ(textOf(store->ops()[0]["productId"]), QStringLiteral("p2"));
}

// ---- folding ----

struct FoldCase {
  const char* queue;
  const char* folded;  // without uuids
  // Operations from this index on must carry a new uuid, since they were written by the fold.
  int keptUuids;       // leading operations of the result that keep their uuid
};

class Fold : public StoreTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(Fold, joins_operations_of_one_stock_and_kind) {
  const FoldCase& c = GetParam();
  std::vector<Json> queue = parseOps(c.queue);
  for (size_t i = 0; i < queue.size(); ++i) {
    // The recognisable prefix lets the check below tell an operation that was kept from one that
    // the fold created.
    queue[i]["uuid"] = "q" + std::to_string(i);
    ASSERT_TRUE(store->queueStockOp(queue[i]));
  }
  ASSERT_TRUE(store->foldStockOps());
  EXPECT_EQ(shape(store->ops()), c.folded);
  for (size_t i = 0; i < store->ops().size(); ++i) {
    const bool kept = textOf(store->ops()[i]["uuid"]).startsWith(QLatin1Char('q'));
    EXPECT_EQ(kept, int(i) < c.keptUuids) << i;
  }
  reopen();
  EXPECT_EQ(shape(store->ops()), c.folded);
}

// When something is joined, the remaining unsent operations are rewritten too: in the first case
// the lone receive comes back as 5.0 with a new uuid. In the second, the order before the set is
// swallowed by it and the later ones go into it: 10 - 2 + 1 = 9. Where nothing can be joined, the
// operations keep both their uuids and their integer numbers.
INSTANTIATE_TEST_SUITE_P(
    StockOps, Fold,
    ::testing::Values(
        FoldCase{R"([{"productId":"p","delta":-1,"kind":"order"},{"productId":"p","delta":-2,"kind":"order"},)"
                 R"({"productId":"p","delta":5,"kind":"receive"}])",
                 R"([{"productId":"p","delta":-3.0,"kind":"order"},{"productId":"p","delta":5.0,"kind":"receive"}])", 0},
        FoldCase{R"([{"productId":"p","delta":-1,"kind":"order"},{"productId":"p","set":10,"kind":"set"},)"
                 R"({"productId":"p","delta":-2,"kind":"order"},{"productId":"p","delta":1,"kind":"receive"}])",
                 R"([{"productId":"p","set":9.0,"kind":"set"}])", 0},
        FoldCase{R"([{"productId":"p","delta":5,"kind":"receive"}])",
                 R"([{"productId":"p","delta":5,"kind":"receive"}])", 1},
        FoldCase{R"([{"productId":"p","delta":-1,"kind":"order"},{"productId":"p","delta":5,"kind":"receive"}])",
                 R"([{"productId":"p","delta":-1,"kind":"order"},{"productId":"p","delta":5,"kind":"receive"}])", 2},
        // A missing kind is an order; deltas summing to zero still leave an operation.
        FoldCase{R"([{"productId":"p","delta":-1},{"productId":"p","delta":1,"kind":"order"}])",
                 R"([{"productId":"p","delta":0.0,"kind":"order"}])", 0},
        // A set without a kind folds to kind "set"; variations never mix.
        FoldCase{R"([{"productId":"p","variationId":"a","set":3},{"productId":"p","variationId":"b","delta":-1},)"
                 R"({"productId":"p","variationId":"a","delta":-1},{"productId":"p","variationId":"b","delta":-1}])",
                 R"([{"productId":"p","variationId":"a","set":2.0,"kind":"set"},)"
                 R"({"productId":"p","variationId":"b","delta":-2.0,"kind":"order"}])",
                 0},
        // Two receives of one product, without a set.
        FoldCase{R"([{"productId":"p","delta":1,"kind":"receive"},{"productId":"p","delta":2.5,"kind":"receive"}])",
                 R"([{"productId":"p","delta":3.5,"kind":"receive"}])", 0}),
    CaseIndexName());

TEST_F(StoreTest, fold_leaves_operations_that_went_out_with_their_uuid) {
  Json a = store->stockOp("order", "p", std::nullopt, -1.0, std::nullopt);
  Json b = store->stockOp("order", "p", std::nullopt, -1.0, std::nullopt);
  // Accepted operations are dropped by uuid, so those already sent have to stay as they are. Of
  // the three queued afterwards, -1 and -2 on p join to -3 and the one on q stands alone, which
  // makes four in all.
  ASSERT_TRUE(store->markOpsSent({textOf(a["uuid"]), textOf(b["uuid"])}));
  store->stockOp("order", "p", std::nullopt, -1.0, std::nullopt);
  store->stockOp("order", "p", std::nullopt, -2.0, std::nullopt);
  store->stockOp("order", "q", std::nullopt, -2.0, std::nullopt);
  reopen();  // the mark lives in the table
  ASSERT_TRUE(store->foldStockOps());
  const auto& ops = store->ops();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0]["uuid"], a["uuid"]);
  EXPECT_EQ(ops[1]["uuid"], b["uuid"]);
  EXPECT_EQ(util::toD(ops[2]["delta"]), -3.0);
  EXPECT_EQ(textOf(ops[3]["productId"]), QStringLiteral("q"));
  // The server never sees the local mark.
  EXPECT_EQ(dumpJson(Store::wireOp(ops[0])), dumpJson(Json{{"uuid", a["uuid"]},
                                                            {"productId", "p"},
                                                            {"delta", -1.0},
                                                            {"kind", "order"}}));
}

TEST_F(StoreTest, fold_gives_the_same_stock_as_the_unfolded_queue) {
  // Random queues over a few products and variations, partly sent already:
  // every stock the folded queue produces equals the unfolded one's.
  QRandomGenerator rng(20250308);
  // The null entry leaves the kind out. Kinds are drawn independently of set or delta, so a set
  // marked "order" also occurs.
  const char* kinds[] = {"order", "receive", "set", nullptr};
  for (int round = 0; round < 60; ++round) {
    std::vector<Json> queue;
    const int n = 1 + int(rng.bounded(25));
    for (int i = 0; i < n; ++i) {
      Json o = Json::object();
      o["uuid"] = "r" + std::to_string(round) + "-" + std::to_string(i);
      o["productId"] = "p" + std::to_string(rng.bounded(3));
      if (rng.bounded(2)) o["variationId"] = "v" + std::to_string(rng.bounded(2));
      if (rng.bounded(5) == 0) {
        // Sets are quarters from 0 to 24.75 and deltas below are eighths from -5 to 4.875. Both
        // are exact in binary and need at most three decimals, so rounding loses nothing and the
        // sums can be compared for exact equality.
        o["set"] = double(rng.bounded(100)) / 4;
      } else {
        o["delta"] = (double(rng.bounded(80)) - 40) / 8;
      }
      if (const char* k = kinds[rng.bounded(4)]) o["kind"] = k;
      // Only the first three operations may be marked as sent, so the marks sit at the head of the
      // queue.
      if (i < 3 && rng.bounded(3) == 0) o["_sent"] = true;
      queue.push_back(o);
    }
    // Empties the queue left by the round before. The uuids are collected into a set first, so the
    // queue is not walked while operations are being removed from it.
    ASSERT_TRUE(store->dropOps([&] {
      QSet<QString> all;
      for (const Json& o : store->ops()) all.insert(textOf(o["uuid"]));
      return all;
    }()));
    for (const Json& o : queue) ASSERT_TRUE(store->queueStockOp(o));
    ASSERT_TRUE(store->foldStockOps());
    const std::vector<Json> folded = store->ops();
    EXPECT_LE(folded.size(), queue.size());
    for (const char* pid : {"p0", "p1", "p2"}) {
      for (const char* vid : {"", "v0", "v1"}) {
        // Selects the operations of one stock in queue order. An empty variation id stands for the
        // product's own stock, where the key is absent.
        auto pick = [&](const std::vector<Json>& ops) {
          std::vector<Json> out;
          for (const Json& o : ops)
            if (textOf(o["productId"]) == QLatin1String(pid) && textOf(o.value("variationId", Json())) == QLatin1String(vid))
              out.push_back(o);
          return out;
        };
        // Each stock is tried untracked and at 7.5. The untracked start shows whether a fold
        // invents a stock from deltas alone, the other whether it loses or doubles one.
        for (std::optional<double> start : {std::optional<double>(), std::optional<double>(7.5)}) {
          EXPECT_EQ(Store::applyOps(start, pick(queue)), Store::applyOps(start, pick(folded)))
              << "round " << round << " " << pid << "|" << vid;
        }
      }
    }
  }
}

TEST_F(StoreTest, a_fold_that_changes_nothing_writes_nothing) {
  store->stockOp("order", "p", std::nullopt, -1.0, std::nullopt);
  store->stockOp("order", "q", std::nullopt, -1.0, std::nullopt);
  // The two orders are for different products, so there is nothing to join. Comparing the sequence
  // numbers, and not just the count, would reveal rows that were deleted and written anew under
  // other numbers.
  const QStringList seqBefore = column("SELECT seq FROM ops ORDER BY seq");
  ASSERT_TRUE(store->foldStockOps());
  EXPECT_EQ(column("SELECT seq FROM ops ORDER BY seq"), seqBefore);
}

}  // namespace
