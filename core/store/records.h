#pragma once
// The shapes of the till's business records and their vocabulary, as named
// constants and small typed readers. A record is a JSON object kept in one
// collection of the Store; these helpers never change one (writers copy,
// change the copy and hand it to Store::put).

#include "core/base/json.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>

// A stored record: shared and never changed once handed out. A change through
// the store always makes a new object, so anything remembered per object
// (search keys and the like, keyed by the object's identity) stays true for
// as long as that object lives.
using Rec = std::shared_ptr<const Json>;

namespace records {

// Collections, in the one order used for loading, sending and merging.
namespace coll {
inline constexpr const char* kCategories = "categories";
inline constexpr const char* kProducts = "products";
inline constexpr const char* kClients = "clients";
inline constexpr const char* kEmployees = "employees";
inline constexpr const char* kSuppliers = "suppliers";
inline constexpr const char* kOrders = "orders";
inline constexpr const char* kOrderNotes = "orderNotes";
inline constexpr const char* kOperations = "operations";
inline constexpr const char* kSupplierOps = "supplierOps";
inline constexpr const char* kZakat = "zakat";
inline constexpr const char* kExpenses = "expenses";
inline constexpr const char* kShifts = "shifts";
inline constexpr const char* kActivity = "activity";
}  // namespace coll

inline constexpr std::array<const char*, 13> kCollections = {
    coll::kCategories, coll::kProducts, coll::kClients,    coll::kEmployees, coll::kSuppliers,
    coll::kOrders,     coll::kOrderNotes, coll::kOperations, coll::kSupplierOps, coll::kZakat,
    coll::kExpenses,   coll::kShifts,   coll::kActivity};

// Position in kCollections, or -1 for a name the till does not keep.
int collectionIndex(const QString& name);
// Log collections are read by query; the others are held whole in memory.
bool isLogCollection(const QString& name);

// Envelope keys maintained by the store.
namespace key {
inline constexpr const char* kUuid = "uuid";
inline constexpr const char* kCreatedAt = "createdAt";
inline constexpr const char* kUpdatedAt = "updatedAt";
inline constexpr const char* kDeleted = "deleted";
}  // namespace key

// Order keys (OrderRecord) and line keys (OrderItem).
namespace order {
inline constexpr const char* kCode = "code";
inline constexpr const char* kClientId = "clientId";
inline constexpr const char* kClientName = "clientName";
inline constexpr const char* kClientPhone = "clientPhone";
inline constexpr const char* kAddress = "address";
inline constexpr const char* kDeliveryAt = "deliveryAt";
inline constexpr const char* kDeliveryFee = "deliveryFee";
inline constexpr const char* kDiscount = "discount";
inline constexpr const char* kItems = "items";
inline constexpr const char* kItemsTotal = "itemsTotal";
inline constexpr const char* kTotal = "total";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kDoneAt = "doneAt";
inline constexpr const char* kSource = "source";
inline constexpr const char* kPaymentMethod = "paymentMethod";
inline constexpr const char* kPrepaid = "prepaid";
inline constexpr const char* kPaid = "paid";
inline constexpr const char* kPaidAt = "paidAt";
inline constexpr const char* kPhoto = "photo";
inline constexpr const char* kPhotos = "photos";
inline constexpr const char* kComment = "comment";
inline constexpr const char* kActorEmployeeId = "actorEmployeeId";
inline constexpr const char* kActorOwnerId = "actorOwnerId";
inline constexpr const char* kStockHeld = "stockHeld";
// Every sum the order has taken, each with its moment and method: the till
// writes it with every payment, so that a shift counts each sum once, when
// and how it was paid ("prepaid" alone is one running figure, cleared when
// the order is settled). A list of payment entries; orders written before
// it have none. Not local: other tills count the sums taken here.
inline constexpr const char* kPaymentLog = "paymentLog";
}  // namespace order

// Keys of one entry of an order's payment log. "amount" is money, negative
// for a sum handed back; "method" is "cash", "card" or "online".
namespace payment {
inline constexpr const char* kAt = "at";
inline constexpr const char* kAmount = "amount";
inline constexpr const char* kMethod = "method";
}  // namespace payment

namespace item {
inline constexpr const char* kProductId = "productId";
inline constexpr const char* kVariationId = "variationId";
inline constexpr const char* kName = "name";
inline constexpr const char* kLabel = "label";
inline constexpr const char* kPrice = "price";
inline constexpr const char* kCost = "cost";
inline constexpr const char* kQty = "qty";
}  // namespace item

// Product keys (ProductRecord) and variation keys (ProductVariation).
namespace product {
inline constexpr const char* kName = "name";
inline constexpr const char* kDesc = "desc";
inline constexpr const char* kPrice = "price";
inline constexpr const char* kCost = "cost";
inline constexpr const char* kOldPrice = "oldPrice";
inline constexpr const char* kPhoto = "photo";
inline constexpr const char* kPhotos = "photos";
inline constexpr const char* kBadge = "badge";
inline constexpr const char* kBarcode = "barcode";
inline constexpr const char* kUnit = "unit";
inline constexpr const char* kMinQty = "minQty";
inline constexpr const char* kCategoryId = "categoryId";
inline constexpr const char* kActive = "active";
inline constexpr const char* kCountInTop = "countInTop";
inline constexpr const char* kStock = "stock";
inline constexpr const char* kHasVariations = "hasVariations";
inline constexpr const char* kAxes = "axes";
inline constexpr const char* kVariations = "variations";
}  // namespace product

namespace variation {
inline constexpr const char* kId = "id";
inline constexpr const char* kOpt1 = "opt1";
inline constexpr const char* kOpt2 = "opt2";
inline constexpr const char* kPrice = "price";
inline constexpr const char* kStock = "stock";
inline constexpr const char* kPhoto = "photo";
inline constexpr const char* kCost = "cost";
inline constexpr const char* kBarcode = "barcode";
}  // namespace variation

// Order vocabulary. Any status outside this list (none included) is a new,
// unhandled order.
namespace status {
inline constexpr const char* kReserved = "reserved";
inline constexpr const char* kDelivering = "delivering";
inline constexpr const char* kDone = "done";
inline constexpr const char* kReturned = "returned";
inline constexpr const char* kCanceled = "canceled";
}  // namespace status

namespace method {
inline constexpr const char* kCash = "cash";
inline constexpr const char* kCard = "card";
inline constexpr const char* kOnline = "online";
}  // namespace method

namespace source {
inline constexpr const char* kOffline = "offline";
inline constexpr const char* kCatalog = "catalog";
inline constexpr const char* kInstagram = "instagram";
inline constexpr const char* kTelegram = "telegram";
inline constexpr const char* kWhatsapp = "whatsapp";
}  // namespace source

// Activity log actions.
namespace action {
inline constexpr const char* kOrderCreate = "order.create";
inline constexpr const char* kOrderEdit = "order.edit";
inline constexpr const char* kOrderStatus = "order.status";
inline constexpr const char* kOrderPaid = "order.paid";
inline constexpr const char* kProductCreate = "product.create";
inline constexpr const char* kProductEdit = "product.edit";
inline constexpr const char* kProductDelete = "product.delete";
inline constexpr const char* kStockReceive = "stock.receive";
inline constexpr const char* kClientCreate = "client.create";
}  // namespace action

// Stock operation keys and kinds.
namespace op {
inline constexpr const char* kUuid = "uuid";
inline constexpr const char* kProductId = "productId";
inline constexpr const char* kVariationId = "variationId";
inline constexpr const char* kSet = "set";
inline constexpr const char* kDelta = "delta";
inline constexpr const char* kKind = "kind";
// Kept on the device only: the operation went out in a request at least once.
inline constexpr const char* kSent = "_sent";
inline constexpr const char* kKindOrder = "order";
inline constexpr const char* kKindReceive = "receive";
inline constexpr const char* kKindSet = "set";
}  // namespace op

// The uuid of a record as text; the empty text when it has none.
QString uuidOf(const Json& rec);
// The longest uuid a record coming in may carry, in characters: far above
// any id the till or the server makes (36), far below what would weigh on
// the tables and indexes that hold every uuid.
inline constexpr qsizetype kUuidMaxChars = 256;
// A record coming in can be kept under this uuid: not empty, not absurd.
bool keepsUuid(const QString& uuid);
// "deleted" is exactly true.
bool isDeleted(const Json& rec);

// Statuses that take an order out of sales, debts and reports; in the order
// in which queries bind them.
inline constexpr std::array<const char*, 3> kNotLive = {status::kCanceled, status::kReturned, status::kReserved};

// The order counts toward sales, debts and reports.
bool isLiveOrder(const Json& order);
// The order's goods were taken from stock: not canceled or returned, and
// "stockHeld" is not false.
bool holdsStock(const Json& order);
// A stock value is tracked exactly when it is a number.
bool isTracked(const Json& stock);
// The stock value as a number, none when untracked.
std::optional<double> stockOf(const Json& stock);
// A product's stock: the sum of its variations' when it has variations
// (none when none of them is tracked), else its own.
std::optional<double> productStock(const Json& product);
// The stock is tracked and at or below the product's "minQty" (0 below 1).
bool lowStock(const Json& product);
// The payment method as reported: cash, card or online; anything else is cash.
QString paymentMethodOf(const Json& order);
QString methodOf(const Json& method);
// When the order last took money: the latest of its "paidAt" and the moments
// of its payment log, in the till's UTC form; none when it has neither.
std::optional<QString> lastPaymentAt(const Json& order);
// Removes keys that stay on the device (those beginning with "_").
Json wireForm(const Json& rec);

}  // namespace records
