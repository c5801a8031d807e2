/*
 * Looks a country up by dial code or ISO code in one fixed table. Both lookups scan all() from the
 * top and fall back to the row of kDefaultDial, so an unknown or empty code still yields a
 * country. The references they return point into the static table and stay valid while the program
 * runs.
 */
#include "core/session/countries.h"

namespace countries {

// Built once, on the first call. The lookups rely on the form of its rows: iso must be upper case,
// since countryByIso compares it with an upper-cased code, and dial must carry the plus sign.
const std::vector<Country>& all() {
  // Where two rows share a dial code the upper one wins, so Kazakhstan has to stand above Russia
  // for "+7" to find it.
  static const std::vector<Country> table = {
    {QStringLiteral("US"), QStringLiteral("United States"), QStringLiteral("+1")},
    {QStringLiteral("KZ"), QStringLiteral("Қазақстан"), QStringLiteral("+7")},
    {QStringLiteral("RU"), QStringLiteral("Россия"), QStringLiteral("+7")},
    {QStringLiteral("EG"), QStringLiteral("مصر"), QStringLiteral("+20")},
    {QStringLiteral("ES"), QStringLiteral("España"), QStringLiteral("+34")},
    {QStringLiteral("GB"), QStringLiteral("United Kingdom"), QStringLiteral("+44")},
    {QStringLiteral("PE"), QStringLiteral("Perú"), QStringLiteral("+51")},
    {QStringLiteral("MX"), QStringLiteral("México"), QStringLiteral("+52")},
    {QStringLiteral("AR"), QStringLiteral("Argentina"), QStringLiteral("+54")},
    {QStringLiteral("BR"), QStringLiteral("Brasil"), QStringLiteral("+55")},
    {QStringLiteral("CL"), QStringLiteral("Chile"), QStringLiteral("+56")},
    {QStringLiteral("CO"), QStringLiteral("Colombia"), QStringLiteral("+57")},
    {QStringLiteral("ID"), QStringLiteral("Indonesia"), QStringLiteral("+62")},
    {QStringLiteral("PH"), QStringLiteral("Pilipinas"), QStringLiteral("+63")},
    {QStringLiteral("TH"), QStringLiteral("ประเทศไทย"), QStringLiteral("+66")},
    {QStringLiteral("TR"), QStringLiteral("Türkiye"), QStringLiteral("+90")},
    {QStringLiteral("IN"), QStringLiteral("भारत"), QStringLiteral("+91")},
    {QStringLiteral("AF"), QStringLiteral("افغانستان"), QStringLiteral("+93")},
    {QStringLiteral("IR"), QStringLiteral("ایران"), QStringLiteral("+98")},
    {QStringLiteral("MA"), QStringLiteral("المغرب"), QStringLiteral("+212")},
    {QStringLiteral("PT"), QStringLiteral("Portugal"), QStringLiteral("+351")},
    {QStringLiteral("MD"), QStringLiteral("Moldova"), QStringLiteral("+373")},
    {QStringLiteral("AM"), QStringLiteral("Հայաստան"), QStringLiteral("+374")},
    {QStringLiteral("BY"), QStringLiteral("Беларусь"), QStringLiteral("+375")},
    {QStringLiteral("JO"), QStringLiteral("الأردن"), QStringLiteral("+962")},
    {QStringLiteral("IQ"), QStringLiteral("العراق"), QStringLiteral("+964")},
    {QStringLiteral("KW"), QStringLiteral("الكويت"), QStringLiteral("+965")},
    {QStringLiteral("SA"), QStringLiteral("السعودية"), QStringLiteral("+966")},
    {QStringLiteral("OM"), QStringLiteral("عُمان"), QStringLiteral("+968")},
    {QStringLiteral("AE"), QStringLiteral("الإمارات"), QStringLiteral("+971")},
    {QStringLiteral("BH"), QStringLiteral("البحرين"), QStringLiteral("+973")},
    {QStringLiteral("QA"), QStringLiteral("قطر"), QStringLiteral("+974")},
    {QStringLiteral("TJ"), QStringLiteral("Тоҷикистон"), QStringLiteral("+992")},
    {QStringLiteral("TM"), QStringLiteral("Türkmenistan"), QStringLiteral("+993")},
    {QStringLiteral("AZ"), QStringLiteral("Azərbaycan"), QStringLiteral("+994")},
    {QStringLiteral("KG"), QStringLiteral("Кыргызстан"), QStringLiteral("+996")},
    {QStringLiteral("UZ"), QStringLiteral("Oʻzbekiston"), QStringLiteral("+998")},
  };
  return table;
}

// The match is exact: "998" without the plus, or an empty text, gives the default.
const Country& countryByDial(const QString& dial) {
  for (const Country& c : all()) {
    if (c.dial == dial) return c;
  }
  // Goes one call deep, as the table holds "+992" and the second scan finds it. Without that row
  // the function would call itself without end.
  return countryByDial(QString::fromLatin1(kDefaultDial));
}

const Country& countryByIso(const QString& code) {
  // QString's toUpper does not depend on the system locale, so "in" becomes "IN" under a Turkish
  // one too.
  const QString upper = code.toUpper();
  for (const Country& c : all()) {
    if (c.iso == upper) return c;
  }
  return countryByDial(QString::fromLatin1(kDefaultDial));
}

}  // namespace countries
