#pragma once
// The countries the till signs in from: dial codes, each with its ISO code
// (for the flag) and its name in its own language and script.

#include <QString>
#include <vector>

struct Country {
  QString iso;   // ISO 3166-1 alpha-2, upper case
  QString name;  // in the country's own language, shown as given
  QString dial;  // "+" and the international dial code
};

namespace countries {

// Tajikistan: where a number without a known country is taken to be.
inline constexpr const char* kDefaultDial = "+992";

// The whole table in dial-code order; the country menu lists it so.
const std::vector<Country>& all();

// The first country with exactly this dial code; the default one otherwise.
// "+7" is Kazakhstan: Russia is only reached through its ISO code.
const Country& countryByDial(const QString& dial);

// The country of this ISO code in any case; the default one otherwise.
const Country& countryByIso(const QString& code);

}  // namespace countries
