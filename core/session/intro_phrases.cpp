/*
 * Supplies short intro texts by language: one motto and a list of phrases, addressed by index,
 * where -1 stands for the motto. Lists taken from the server replace the built-in phrases language
 * by language, while mottos come only from the table here. A caller gets the phrases for a
 * language from of, passes their count and the previous index to pick, and turns the new index
 * into text with textOf. Since textOf looks the list up again, an index drawn before new server
 * lists arrive may no longer fit, and the motto is then given instead.
 */
#include "core/session/intro_phrases.h"

#include <QRandomGenerator>

namespace {

// Must match the kPhrases rows, which hold the language code in column 0 and the phrases in
// columns 1 to 15, hence the row width of 16. A row with fewer phrases still compiles, its
// remaining pointers being null, so the count has to be checked by hand when a row is edited.
constexpr int kPhraseCount = 15;

// Mottos, in the language order of kLangs.
const char* const kMottos[][2] = {
    {"ru", "Бизнес — изи,\nкогда рядом Tarvell"},
    {"en", "Business is easy\nwith Tarvell by your side"},
    {"kk", "Бизнес — изи,\nқасыңда Tarvell"},
    {"uz", "Biznes — izi,\nyoningda Tarvell"},
    {"tg", "Бизнес — изи,\nдар паҳлӯят Tarvell"},
    {"ky", "Бизнес — изи,\nжаныңда Tarvell"},
    {"ar", "التجارة سهلة\nمع Tarvell بجانبك"},
    {"fa", "کسب‌وکار آسان است\nوقتی Tarvell کنارت است"},
    {"es", "El negocio es fácil\ncon Tarvell a tu lado"},
    {"pt", "O negócio fica fácil\ncom Tarvell ao teu lado"},
    {"br", "O negócio fica fácil\ncom Tarvell do seu lado"},
    {"id", "Bisnis jadi mudah\nbersama Tarvell"},
    {"hi", "बिज़नेस आसान है\nजब साथ हो Tarvell"},
    {"th", "ธุรกิจง่ายขึ้น\nเมื่อมี Tarvell ข้างกาย"},
    {"tl", "Madali ang negosyo\nkapag kasama ang Tarvell"},
    {"tr", "İş kolaylaşır\nyanınızda Tarvell varsa"},
};

// Rows are found by their code, not by their position. Each code in kMottos needs a row here too:
// langs() is built from kMottos alone, so a language with a motto but no row would pass as known,
// skip the fallback and end up with an empty list.
const char* const kPhrases[][16] = {
    {"ru",
     "Деньги\nлюбят счёт",
     "Каждая продажа\nна счету",
     "Касса\nлюбит порядок",
     "Чек закрыт,\nдень удался",
     "Меньше бумажек,\nбольше продаж",
     "Маленький магазин,\nбольшие планы",
     "Склад полный,\nнастроение тоже",
     "Клиент вернулся,\nзначит всё правильно",
     "Цифры\nне врут",
     "Считай до копейки,\nрасти до миллиона",
     "Сегодня продадим больше,\nчем вчера",
     "Хороший день начинается\nс первой продажи",
     "Долги\nлюбят напоминания",
     "Улыбка тоже\nчасть сервиса",
     "Семья\nважнее бизнеса"},
    {"en",
     "Money\nloves counting",
     "Every sale\ncounts",
     "The till\nloves order",
     "Receipt closed,\nday well done",
     "Less paperwork,\nmore sales",
     "Small shop,\nbig plans",
     "Full stock,\nfull mood",
     "Customer’s back,\nyou got it right",
     "Numbers\ndon’t lie",
     "Count every cent,\nreach a million",
     "Today we’ll sell\nmore than yesterday",
     "Good days begin\nwith sales",
     "Debts\nlove reminders",
     "A smile\nis service too",
     "Family comes\nbefore business"},
    {"kk",
     "Ақша\nесепті сүйеді",
     "Әр сатылым\nесепте",
     "Касса\nтәртіпті сүйеді",
     "Чек жабылды,\nкүн сәтті өтті",
     "Қағаз аз,\nсатылым көп",
     "Дүкен кішкентай,\nжоспар үлкен",
     "Қойма толы,\nкөңіл де толы",
     "Клиент қайта келді,\nдемек бәрі дұрыс",
     "Сандар\nөтірік айтпайды",
     "Тиынына дейін сана,\nмиллионға дейін өс",
     "Бүгін кешегіден\nкөбірек сатамыз",
     "Жақсы күн\nалғашқы сатылымнан басталады",
     "Қарыз\nеске салуды сүйеді",
     "Күлімсіреу де\nқызметтің бір бөлігі",
     "Отбасы\nбизнестен маңызды"},
    {"uz",
     "Pul\nhisobni yaxshi koʻradi",
     "Har bir savdo\nhisobda",
     "Kassa\ntartibni yaxshi koʻradi",
     "Chek yopildi,\nkun omadli oʻtdi",
     "Qogʻoz kam,\nsavdo koʻp",
     "Doʻkon kichik,\nrejalar katta",
     "Ombor toʻla,\nkayfiyat ham",
     "Mijoz qaytdi,\ndemak hammasi toʻgʻri",
     "Raqamlar\nyolgʻon gapirmaydi",
     "Tiyinigacha sana,\nmillionga qadar oʻs",
     "Bugun kechagidan\nkoʻproq sotamiz",
     "Yaxshi kun\nbirinchi savdodan boshlanadi",
     "Qarz\neslatmani yaxshi koʻradi",
     "Tabassum ham\nxizmatning bir qismi",
     "Oila\nbiznesdan muhimroq"},
    {"tg",
     "Пул\nҳисобро дӯст медорад",
     "Ҳар фурӯш\nдар ҳисоб",
     "Касса\nтартибро дӯст медорад",
     "Чек баста шуд,\nрӯз хуб гузашт",
     "Коғаз кам,\nфурӯш зиёд",
     "Дӯкон хурд,\nнақшаҳо калон",
     "Анбор пур,\nкайфият ҳам",
     "Мизоҷ баргашт,\nпас ҳама дуруст",
     "Рақамҳо\nдурӯғ намегӯянд",
     "Дирамро ҳисоб кун,\nба миллион мерасӣ",
     "Имрӯз аз дирӯз\nбештар мефурӯшем",
     "Рӯзи хуб\nаз фурӯши аввал",
     "Қарз\nёдраскуниро дӯст медорад",
     "Табассум ҳам\nқисми хизмат аст",
     "Оила\nаз бизнес муҳимтар"},
    {"ky",
     "Акча\nэсепти жакшы көрөт",
     "Ар бир сатуу\nэсепте",
     "Касса\nтартипти жакшы көрөт",
     "Чек жабылды,\nкүн ийгиликтүү өттү",
     "Кагаз аз,\nсатуу көп",
     "Дүкөн кичинекей,\nпландар чоң",
     "Кампа толук,\nкөңүл да",
     "Кардар кайра келди,\nдемек баары туура",
     "Сандар\nкалп айтпайт",
     "Тыйынына чейин сана,\nмиллионго чейин өс",
     "Бүгүн кечээкиден\nкөбүрөөк сатабыз",
     "Жакшы күн\nалгачкы сатуудан башталат",
     "Карыз\nэскертүүнү жакшы көрөт",
     "Жылмаюу да\nкызматтын бир бөлүгү",
     "Үй-бүлө\nбизнестен маанилүү"},
    {"ar",
     "المال\nيحب الحساب",
     "كل بيعة\nلها حساب",
     "الكاشير\nيحب النظام",
     "أُغلقت الفاتورة،\nواليوم ناجح",
     "أوراق أقل،\nمبيعات أكثر",
     "محل صغير،\nوخطط كبيرة",
     "المخزون كامل،\nوالمزاج عالي",
     "رجع الزبون،\nيعني كل شي تمام",
     "الأرقام\nلا تكذب",
     "احسب كل فلس،\nتوصل للمليون",
     "اليوم نبيع\nأكثر من أمس",
     "اليوم الحلو يبدأ\nبأول بيعة",
     "الديون\nتحب التذكير",
     "الابتسامة\nجزء من الخدمة",
     "العائلة\nقبل التجارة"},
    {"fa",
     "پول\nحساب دوست دارد",
     "هر فروش\nبه حساب می‌آید",
     "صندوق\nنظم دوست دارد",
     "فاکتور بسته شد،\nروز خوبی بود",
     "کاغذ کمتر،\nفروش بیشتر",
     "مغازه کوچک،\nنقشههای بزرگ",
     "انبار پر،\nدل هم خوش",
     "مشتری برگشت،\nیعنی درست رفتی",
     "اعداد\nدروغ نمیگویند",
     "ریال به ریال،\nتا میلیون",
     "امروز بیشتر از دیروز\nمیفروشیم",
     "روز خوب\nبا اولین فروش",
     "بدهیها\nیادآوری دوست دارند",
     "لبخند هم\nبخشی از خدمت است",
     "خانواده\nمهمتر از کسب‌وکار"},
    {"es",
     "El dinero\nama las cuentas claras",
     "Cada venta\ncuenta",
     "La caja\nama el orden",
     "Ticket cerrado,\ndía ganado",
     "Menos papeles,\nmás ventas",
     "Tienda pequeña,\ngrandes planes",
     "Almacén lleno,\nánimo también",
     "Cliente que vuelve,\nbuen camino",
     "Los números\nno mienten",
     "Cuenta cada moneda,\nllega al millón",
     "Hoy venderemos\nmás que ayer",
     "Buen día,\nprimera venta",
     "Las deudas\naman los recordatorios",
     "Una sonrisa\ntambién es servicio",
     "Primero\nla familia"},
    {"pt",
     "O dinheiro\ngosta de contas certas",
     "Cada venda\nconta",
     "A caixa\ngosta de ordem",
     "Talão fechado,\ndia ganho",
     "Menos papéis,\nmais vendas",
     "Loja pequena,\ngrandes planos",
     "Armazém cheio,\nânimo também",
     "Cliente voltou,\nbom sinal",
     "Os números\nnão mentem",
     "Conta cada cêntimo,\nchega ao milhão",
     "Hoje vendemos\nmais do que ontem",
     "Bom dia\ncomeça a vender",
     "As dívidas\ngostam de lembretes",
     "Um sorriso\ntambém é serviço",
     "A família\nvem antes do negócio"},
    {"br",
     "Dinheiro\ngosta de conta certa",
     "Cada venda\nconta",
     "O caixa\ngosta de ordem",
     "Venda fechada,\ndia ganho",
     "Menos papelada,\nmais vendas",
     "Loja pequena,\nplanos grandes",
     "Estoque cheio,\nastral lá em cima",
     "O cliente voltou,\nvocê acertou",
     "Os números\nnão mentem",
     "Conte cada centavo,\nchegue ao milhão",
     "Hoje vendemos\nmais que ontem",
     "Dia bom,\nprimeira venda",
     "Dívida\ngosta de lembrete",
     "Sorriso também\nfaz parte do serviço",
     "Família vem\nantes do negócio"},
    {"id",
     "Uang\nsuka dihitung",
     "Setiap penjualan\nberarti",
     "Kasir\nsuka yang rapi",
     "Nota beres,\nhari pun sukses",
     "Kertas berkurang,\npenjualan bertambah",
     "Toko kecil,\nrencana besar",
     "Stok penuh,\nhati pun senang",
     "Pelanggan kembali,\ntanda kamu benar",
     "Angka\ntidak pernah bohong",
     "Hitung tiap rupiah,\nraih miliaran",
     "Hari ini\nlebih laris",
     "Hari baik,\npenjualan pertama",
     "Utang\nsuka diingatkan",
     "Senyum juga\nbagian dari layanan",
     "Keluarga\nlebih penting dari bisnis"},
    {"hi",
     "पैसे को\nहिसाब प्यारा है",
     "हर बिक्री\nमायने रखती है",
     "गल्ले को\nतरतीब पसंद है",
     "बिल बंद,\nदिन बढ़िया",
     "काग़ज़ कम,\nबिक्री ज़्यादा",
     "छोटी दुकान,\nबड़े इरादे",
     "गोदाम भरा,\nमन भी खुश",
     "ग्राहक लौटा,\nमतलब सब सही",
     "आंकड़े\nझूठ नहीं बोलते",
     "पाई-पाई का हिसाब,\nकरोड़ों का ख़्वाब",
     "आज बेचेंगे\nकल से ज़्यादा",
     "अच्छे दिन की शुरुआत\nबोहनी से",
     "उधार को\nयाद दिलाना ज़रूरी",
     "मुस्कान भी\nसेवा का हिस्सा है",
     "परिवार\nकारोबार से पहले"},
    {"th",
     "เงิน\nรักการจดบัญชี",
     "ทุกการขาย\nมีความหมาย",
     "ลิ้นชักเงิน\nรักความเป็นระเบียบ",
     "ปิดบิลแล้ว\nวันนี้เยี่ยม",
     "กระดาษน้อยลง\nยอดขายมากขึ้น",
     "ร้านเล็ก\nแต่ฝันใหญ่",
     "สต็อกเต็ม\nใจก็ฟู",
     "ลูกค้ากลับมา\nแปลว่ามาถูกทาง",
     "ตัวเลข\nไม่เคยโกหก",
     "นับทุกสตางค์\nสู่เงินล้าน",
     "วันนี้ขายให้ได้\nมากกว่าเมื่อวาน",
     "วันดีเริ่มต้น\nที่ยอดขายแรก",
     "หนี้สิน\nต้องคอยเตือน",
     "รอยยิ้ม\nก็คือบริการ",
     "ครอบครัว\nสำคัญกว่าธุรกิจ"},
    {"tl",
     "Mahal ng pera\nang tamang bilang",
     "Bawat benta\nay mahalaga",
     "Ang kaha\nmahilig sa ayos",
     "Sarado ang resibo,\npanalo ang araw",
     "Bawas papel,\ndagdag benta",
     "Maliit na tindahan,\nmalaking plano",
     "Puno ang stock,\nmasaya ang loob",
     "Bumalik ang suki,\ntama ka",
     "Ang numero\nay hindi nagsisinungaling",
     "Bilangin bawat sentimo,\nabutin ang milyon",
     "Mas maraming benta\nngayon",
     "Magandang araw,\nbuena mano",
     "Ang utang\nmahilig sa paalala",
     "Ang ngiti\nay serbisyo rin",
     "Pamilya muna\nbago negosyo"},
    {"tr",
     "Para\nhesabı sever",
     "Her satış\ndeğerlidir",
     "Kasa\ndüzeni sever",
     "Fiş kesildi,\ngün tamam",
     "Az kâğıt,\nbol satış",
     "Küçük dükkân,\nbüyük hayaller",
     "Raf dolu,\nkeyif yerinde",
     "Müşteri döndü,\ndemek doğru yaptın",
     "Rakamlar\nyalan söylemez",
     "Kuruşu say,\nmilyona var",
     "Bugün dünden\nfazla satacağız",
     "Güzel günler\nsiftahla başlar",
     "Borçlar\nhatırlatmayı sever",
     "Gülümsemek de\nhizmettir",
     "Önce aile,\nsonra iş"},
};

// Returns a number from 0 to bound - 1, so bound must be at least 1. A caller's own generator,
// when set, takes the place of Qt's and has to keep to the same range, because its result is used
// as an index without a check.
int draw(const IntroPhrases::Random& random, int bound) {
  if (random) return random(bound);
  return int(QRandomGenerator::global()->bounded(bound));
}

}  // namespace

// The codes are read from kMottos once, on the first call, and keep the table's order. The
// returned reference stays valid because the list is static.
const QStringList& IntroPhrases::langs() {
  static const QStringList list = [] {
    QStringList out;
    for (const auto& m : kMottos) out << QString::fromLatin1(m[0]);
    return out;
  }();
  return list;
}

// Names the language whose built-in texts stand in for one that has none. Both possible results
// need rows in kMottos and kPhrases, as the callers look the result up without a second fallback.
// A code absent from the tables and from this list, such as "de", becomes "en".
QString IntroPhrases::_fallback(const QString& lang) {
  static const QStringList russianSide = {QStringLiteral("ru"), QStringLiteral("tg"), QStringLiteral("uz"),
                                          QStringLiteral("kk"), QStringLiteral("ky")};
  return russianSide.contains(lang) ? QStringLiteral("ru") : QStringLiteral("en");
}

// The comparison is exact and case-sensitive, so "RU" is not found in langs() and gets the English
// motto.
QString IntroPhrases::mottoOf(const QString& lang) {
  const QString want = langs().contains(lang) ? lang : _fallback(lang);
  for (const auto& m : kMottos) {
    // The codes are plain ASCII, so Latin-1 is enough to compare them, but the texts are in many
    // scripts and must be decoded as UTF-8.
    if (want == QLatin1String(m[0])) return QString::fromUtf8(m[1]);
  }
  return {};
}

// Looks for a server list under the exact code first, which also serves languages the tables here
// don't know. The fallback applies to the built-in phrases only: for an unknown code without a
// server list the result is the built-in English row, even if the server sent a list for "en".
QStringList IntroPhrases::of(const QString& lang) {
  // An empty server list counts as none, so a language is not left without phrases when the server
  // sends an empty array.
  if (auto it = server.constFind(lang); it != server.constEnd() && !it->isEmpty()) return *it;
  const QString want = langs().contains(lang) ? lang : _fallback(lang);
  QStringList out;
  for (const auto& row : kPhrases) {
    if (want != QLatin1String(row[0])) continue;
    // Starts at 1 to step over the language code in column 0.
    for (int i = 1; i <= kPhraseCount; ++i) out << QString::fromUtf8(row[i]);
  }
  return out;
}

// Index -1 from pick lands here as the motto, and so does an index past the end, for example 14
// after a server list of 10 phrases replaced the built-in 15.
QString IntroPhrases::textOf(const QString& lang, int index) {
  const QStringList list = of(lang);
  if (index < 0 || index >= list.size()) return mottoOf(lang);
  return list[index];
}

// Chooses what to show after last, giving -1 for the motto or a phrase index below count. With no
// previous choice, or with no phrases, it is the motto.
int IntroPhrases::pick(int count, std::optional<int> last, const Random& random) {
  if (!last || count <= 0) return -1;
  // After the motto comes a phrase without the one-in-four draw, so the motto doesn't appear twice
  // running. Over a long run the motto's share is therefore one in five, not one in four: p = (1 -
  // p) / 4 gives p = 1/5.
  if (*last == -1) return pickIndex(count, *last, random);
  if (draw(random, 4) == 0) return -1;  // the motto one time in four
  return pickIndex(count, *last, random);
}

// Gives 0 for an empty list as well as for a single phrase, so the caller has to rule out count 0
// itself, as pick does. With one phrase a repeat can't be avoided.
int IntroPhrases::pickIndex(int count, int last, const Random& random) {
  if (count <= 1) return 0;
  // There is no phrase to leave out when last is the motto's -1 or lies beyond a list that has
  // since become shorter, so the draw covers the whole list.
  if (last < 0 || last >= count) return draw(random, count);
  // Any phrase but the last one, each as likely.
  const int c = draw(random, count - 1);
  // Closes the gap left by last. With count 5 and last 2 the draw gives 0 to 3: 0 and 1 stay, 2
  // becomes 3 and 3 becomes 4, so 2 can't come up and the other four are equally likely.
  return c < last ? c : c + 1;
}

// Replaces the whole set of server lists rather than merging into it: a language missing from the
// new object goes back to its built-in phrases, and an empty object drops all server lists.
void IntroPhrases::takeServerLists(const Json& lists) {
  // An answer of the wrong shape leaves the lists already held in place.
  if (!lists.is_object()) return;
  QHash<QString, QStringList> next;
  for (const auto& [lang, list] : lists.items()) {
    // One malformed entry costs only its own language, and the others are still taken.
    if (!list.is_array()) continue;
    QStringList texts;
    // The leading :: is needed to reach the free function for Json values, since inside the class
    // the plain name finds the member textOf.
    for (const Json& v : list) texts << ::textOf(v);
    next.insert(QString::fromStdString(lang), texts);
  }
  server = next;
}
