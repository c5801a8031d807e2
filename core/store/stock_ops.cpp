// The stock operation queue of Store: stock never changes by editing a product
// record; each movement is an operation that is applied to the cached product
// at once, sent with the sync and dropped when the server has taken it.

#include "core/store/store.h"
#include "core/base/util.h"

namespace {

namespace op = records::op;

bool hasVariation(const Json& o) { return !member(o, op::kVariationId).is_null(); }

// Product 7 without a variation gives "7|" and its variation 2 gives "7|2", so a product's own
// stock and that of its variations are folded apart.
QString groupKey(const Json& o) {
  const Json& v = member(o, op::kVariationId);
  return textOf(member(o, op::kProductId)) + QLatin1Char('|') + (v.is_null() ? QString() : textOf(v));
}

// An operation without a kind counts as an order, and so adds up with those that name that kind.
QString kindOf(const Json& o) {
  const Json& k = member(o, op::kKind);
  return k.is_null() ? QString::fromLatin1(op::kKindOrder) : textOf(k);
}

bool isSent(const Json& o) {
  const Json& s = member(o, op::kSent);
  return s.is_boolean() && s.get<bool>();
}

// Starts a folded operation for the product or variation of first. It gets a uuid of its own
// because it stands for several operations; the caller adds the figure and the kind.
Json newOp(const Json& first) {
  Json o = Json::object();
  o[op::kUuid] = util::uuid4();
  o[op::kProductId] = member(first, op::kProductId);
  if (hasVariation(first)) o[op::kVariationId] = member(first, op::kVariationId);
  return o;
}

// Folds operations of one product or variation that were never sent.
void foldGroup(const std::vector<const Json*>& g, std::vector<Json>& out) {
  if (g.empty()) return;
  // A set replaces whatever stock was there, so operations before the last one no longer matter
  // and are left out of the fold.
  int lastSet = -1;
  for (size_t i = 0; i < g.size(); ++i)
    if (member(*g[i], op::kSet).is_number()) lastSet = int(i);

  if (lastSet >= 0) {
    // A lone set goes through as it is and keeps its uuid.
    if (g.size() == 1) {
      out.push_back(*g[0]);
      return;
    }
    const Json& s = *g[size_t(lastSet)];
    double value = member(s, op::kSet).get<double>();
    // Later deltas go into the set figure: -2, set 10, -1, -3 folds to set 6. The result takes the
    // kind of the set, and the kinds of the deltas go.
    for (size_t i = size_t(lastSet) + 1; i < g.size(); ++i) value += util::toD(member(*g[i], op::kDelta));
    Json o = newOp(*g[0]);
    o[op::kSet] = util::round3(value);
    const Json& kind = member(s, op::kKind);
    o[op::kKind] = kind.is_null() ? Json(op::kKindSet) : kind;
    out.push_back(std::move(o));
    return;
  }

  // Without a set, deltas add up per kind: -1 and -2 of kind A with +5 of kind B become two
  // operations, -3 of A and +5 of B.
  std::vector<std::pair<QString, double>> sums;  // kinds in order of first appearance
  for (const Json* o : g) {
    const QString k = kindOf(*o);
    auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& p) { return p.first == k; });
    if (it == sums.end()) {
      sums.emplace_back(k, util::toD(member(*o, op::kDelta)));
    } else {
      it->second += util::toD(member(*o, op::kDelta));
    }
  }
  // No kind came twice, so there is nothing to join and the operations keep their uuids. Once one
  // kind repeats, the loop below writes every kind anew, even one that had a single operation.
  if (sums.size() == g.size()) {
    for (const Json* o : g) out.push_back(*o);
    return;
  }
  for (const auto& [kind, sum] : sums) {
    Json o = newOp(*g[0]);
    o[op::kDelta] = util::round3(sum);
    o[op::kKind] = kind;
    out.push_back(std::move(o));
  }
}

}  // namespace

// Works through the operations in order. A delta leaves an unknown stock unknown, while a set
// makes it known: from none, the row -1, set 5, -2 gives 3. Rounding comes once, after the last
// operation.
std::optional<double> Store::applyOps(std::optional<double> stock, const std::vector<Json>& ops) {
  for (const Json& o : ops) {
    const Json& set = member(o, op::kSet);
    if (set.is_number()) {
      stock = set.get<double>();
    } else if (stock) {
      *stock += util::toD(member(o, op::kDelta));
    }
  }
  if (stock) stock = util::round3(*stock);
  return stock;
}

// Builds an operation and passes it to addStockOp(); the answer is the operation, or a null value
// when that failed. If both figures are given, set wins and delta is left out.
Json Store::stockOp(const QString& kind, const QString& productId, const std::optional<QString>& variationId,
                    std::optional<double> delta, std::optional<double> set) {
  Json o = Json::object();
  o[op::kUuid] = util::uuid4();
  o[op::kProductId] = productId;
  if (variationId) o[op::kVariationId] = *variationId;
  if (set) {
    o[op::kSet] = *set;
  } else {
    o[op::kDelta] = delta ? Json(*delta) : Json();
  }
  o[op::kKind] = kind;
  return addStockOp(o) ? o : Json();
}

// A uuid already in the table counts as success and leaves the older row as it is.
bool Store::insertOp(const Json& o) {
  auto* st = db_.cached(QStringLiteral("INSERT OR IGNORE INTO ops (uuid, j) VALUES (?, ?)"));
  if (!st) return failDb();
  st->bind(1, textOf(member(o, op::kUuid))).bind(2, dumpJson(o));
  return st->run() || failDb();
}

// Gives 1 when queued, 0 when the uuid was queued already and -1 when the database failed; queued
// is filled only for 1. The row is written before memory changes, so a failed insert leaves ops_
// as it was.
int Store::enqueue(const Json& o, Json* queued) {
  Json copy = o;
  // Without an identity the table would take only the first such operation.
  if (textOf(member(copy, op::kUuid)).isEmpty()) copy[op::kUuid] = util::uuid4();
  const QString id = textOf(member(copy, op::kUuid));
  // An operation already queued is not queued twice: memory stays equal to
  // the table, which ignores a second row with the same uuid.
  if (opIds_.contains(id)) return 0;
  if (!insertOp(copy)) return -1;
  ops_.push_back(copy);
  opIds_.insert(id);
  // The undo removes the last entry, whichever it is, so later additions to ops_ must be undone
  // before this one.
  journal([this, id] {
    ops_.pop_back();
    opIds_.remove(id);
  });
  *queued = std::move(copy);
  return 1;
}

// Queues without touching the cached product, unlike addStockOp(). An operation queued before also
// counts as success.
bool Store::queueStockOp(const Json& o) {
  if (closed_) return refuse("closed");
  if (!o.is_object()) return refuse("not_object");
  Json queued;
  if (enqueue(o, &queued) < 0) return false;
  changed();
  return true;
}

bool Store::addStockOp(const Json& o) {
  if (closed_) return refuse("closed");
  if (!o.is_object()) return refuse("not_object");
  const bool ok = batch([&] {
    Json queued;
    const int r = enqueue(o, &queued);
    // A uuid queued before is success but is not applied again, or the same movement would count
    // twice in the local stock. Queuing and applying share the batch, which gets false if either
    // fails.
    return r == 0 || (r > 0 && applyToProduct(queued));
  });
  if (ok) changed();
  return ok;
}

bool Store::applyToProduct(const Json& o) {
  const int pi = records::collectionIndex(QString::fromLatin1(records::coll::kProducts));
  const Cached& c = cache_[pi];
  const QString pid = textOf(member(o, op::kProductId));
  auto it = c.index.find(pid);
  if (it == c.index.end()) return true;  // still queued and sent; only the local figure waits
  // Changes a copy, since the cached record is const and shared; it is replaced as a whole once
  // the write has succeeded.
  Json product = *c.items[*it];
  namespace p = records::product;
  if (!hasVariation(o)) {
    const auto stock = applyOps(records::stockOf(member(product, p::kStock)), {o});
    if (!stock) return true;  // untracked stays untracked
    product[p::kStock] = *stock;
  } else {
    const Json& vars = member(product, p::kVariations);
    if (!vars.is_array()) return true;
    const QString vid = textOf(member(o, op::kVariationId));
    // The list is built apart because vars refers into product. Other variations, and entries that
    // are no objects, are carried over in their places.
    Json list = Json::array();
    for (const Json& v : vars) {
      if (v.is_object() && textOf(member(v, records::variation::kId)) == vid) {
        Json copy = v;
        // A variation without a tracked stock gets no figure from a delta, just as a product does
        // not.
        if (const auto stock = applyOps(records::stockOf(member(v, records::variation::kStock)), {o}))
          copy[records::variation::kStock] = *stock;
        list.push_back(std::move(copy));
      } else {
        list.push_back(v);
      }
    }
    product[p::kVariations] = std::move(list);
  }
  // The product does not become dirty: the change travels as the operation.
  if (!write(QString::fromLatin1(records::coll::kProducts), product, dirty_[pi].contains(pid))) return false;
  setCached(pi, std::make_shared<const Json>(std::move(product)));
  return true;
}

bool Store::foldStockOps() {
  if (closed_) return refuse("closed");
  // The hash has no order of its own, so this keeps the groups by first appearance. Operations
  // keep their order within a group, which matters for sets; groups do not affect each other's
  // stock.
  std::vector<QString> order;
  QHash<QString, std::vector<const Json*>> groups;
  for (const Json& o : ops_) {
    const QString k = groupKey(o);
    auto it = groups.find(k);
    if (it == groups.end()) {
      order.push_back(k);
      it = groups.insert(k, {});
    }
    // Points into ops_, which must not change until folded is built.
    it->push_back(&o);
  }

  // Anything up to the last operation that went out stays as it is: the
  // server may already have applied it, and its uuid is how it knows.
  auto firstFreeOf = [](const std::vector<const Json*>& g) {
    // With unsent, sent, unsent, unsent this gives 2: the first two stay, though one was not sent,
    // and the last two may fold.
    size_t firstFree = 0;
    for (size_t i = 0; i < g.size(); ++i)
      if (isSent(*g[i])) firstFree = i + 1;
    return firstFree;
  };
  // A big queue of one operation per product folds into itself: no need to
  // copy it all to find that out.
  bool foldable = false;
  for (const QString& k : order) {
    const auto& g = groups[k];
    if (g.size() - firstFreeOf(g) > 1) {
      foldable = true;
      break;
    }
  }
  if (!foldable) return true;

  std::vector<Json> folded;
  folded.reserve(ops_.size());
  for (const QString& k : order) {
    const auto& g = groups[k];
    const size_t firstFree = firstFreeOf(g);
    for (size_t i = 0; i < firstFree; ++i) folded.push_back(*g[i]);
    foldGroup(std::vector<const Json*>(g.begin() + qsizetype(firstFree), g.end()), folded);
  }
  // A fold that rewrites anything makes the queue shorter, so equal size means no change. That
  // happens when the free operations of a group are deltas of different kinds.
  if (folded.size() == ops_.size()) return true;

  // The table is emptied and filled anew in the folded order; memory follows after the last row is
  // in.
  const bool ok = batch([&] {
    auto* del = db_.cached(QStringLiteral("DELETE FROM ops"));
    if (!del || !del->run()) return failDb();
    for (const Json& o : folded)
      if (!insertOp(o)) return false;
    replaceOps(folded);
    return true;
  });
  if (ok) changed();
  return ok;
}

// Takes operations out of the table and the queue but leaves the products' stock as it is, with
// the movements still in it. A uuid that is not queued is passed over.
bool Store::dropOps(const QSet<QString>& uuids) {
  if (closed_) return refuse("closed");
  if (uuids.isEmpty()) return true;
  return batch([&] {
    auto st = db_.prepare(QStringLiteral("DELETE FROM ops WHERE uuid=?"));
    if (!st) return failDb();
    for (const QString& id : uuids) {
      st->reset().bind(1, id);
      if (!st->run()) return failDb();
    }
    std::vector<Json> kept;
    for (const Json& o : ops_)
      if (!uuids.contains(textOf(member(o, op::kUuid)))) kept.push_back(o);
    replaceOps(std::move(kept));
    return true;
  });
}

// Marking takes an operation, and those before it in its group, out of folding. marked receives
// the uuids this call changed, without those already sent or not queued.
bool Store::markOpsSent(const QSet<QString>& uuids, QSet<QString>* marked) {
  if (closed_) return refuse("closed");
  if (uuids.isEmpty()) return true;
  QSet<QString> now;
  const bool ok = batch([&] {
    auto* st = db_.cached(QStringLiteral("UPDATE ops SET j=? WHERE uuid=?"));
    if (!st) return failDb();
    // Works on a copy, so that ops_ stays as it was if an update fails halfway.
    std::vector<Json> next = ops_;
    for (Json& o : next) {
      const QString id = textOf(member(o, op::kUuid));
      if (!uuids.contains(id) || isSent(o)) continue;
      o[op::kSent] = true;
      st->reset().bind(1, dumpJson(o)).bind(2, id);
      if (!st->run()) return failDb();
      now.insert(id);
    }
    replaceOps(std::move(next));
    return true;
  });
  // After a failure no uuid is reported, even if some rows had been updated before it.
  if (marked) *marked = ok ? now : QSet<QString>();
  return ok;
}

// Takes the mark back. foldStockOps() may then replace the operation by one with a new uuid, so
// this is for operations the server cannot have applied.
bool Store::clearOpsSent(const QSet<QString>& uuids) {
  if (closed_) return refuse("closed");
  if (uuids.isEmpty()) return true;
  return batch([&] {
    auto* st = db_.cached(QStringLiteral("UPDATE ops SET j=? WHERE uuid=?"));
    if (!st) return failDb();
    std::vector<Json> next = ops_;
    for (Json& o : next) {
      const QString id = textOf(member(o, op::kUuid));
      if (!uuids.contains(id) || !isSent(o)) continue;
      // The field is removed, not set to false, which brings back the form of an operation that
      // was never marked.
      o.erase(op::kSent);
      st->reset().bind(1, dumpJson(o)).bind(2, id);
      if (!st->run()) return failDb();
    }
    replaceOps(std::move(next));
    return true;
  });
}

// Puts pending operations on top of the stock in a product record: stock 10 with -2 and -1 pending
// becomes 7. Operations of other products are skipped, and the record is changed in place without
// being stored.
void Store::mergeStock(Json& product, const std::vector<Json>& pendingOps) {
  const QString pid = records::uuidOf(product);
  // Splitting them keeps the queue order in both lists, which applyOps() needs: a set overrides
  // what came before it.
  std::vector<Json> own, perVariation;
  for (const Json& o : pendingOps) {
    if (textOf(member(o, op::kProductId)) != pid) continue;
    (hasVariation(o) ? perVariation : own).push_back(o);
  }
  if (own.empty() && perVariation.empty()) return;
  namespace p = records::product;
  if (!own.empty()) {
    if (const auto stock = applyOps(records::stockOf(member(product, p::kStock)), own)) product[p::kStock] = *stock;
  }
  const Json& vars = member(product, p::kVariations);
  if (!vars.is_array()) return;
  Json list = Json::array();
  for (const Json& v : vars) {
    if (!v.is_object()) {
      list.push_back(v);
      continue;
    }
    Json copy = v;
    const QString vid = textOf(member(v, records::variation::kId));
    // The operations of this variation, still in queue order. One naming a variation the record
    // does not have matches nothing and changes nothing.
    std::vector<Json> mine;
    for (const Json& o : perVariation)
      if (textOf(member(o, op::kVariationId)) == vid) mine.push_back(o);
    if (!mine.empty()) {
      if (const auto stock = applyOps(records::stockOf(member(v, records::variation::kStock)), mine))
        copy[records::variation::kStock] = *stock;
    }
    list.push_back(std::move(copy));
  }
  product[p::kVariations] = std::move(list);
}
