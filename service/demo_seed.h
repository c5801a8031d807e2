#pragma once
// The built-in demo shop: an owner with two shops, a catalogue of about two
// hundred products (clothes and shoes in sizes and colours), clients, two
// employees with staff PINs, loyalty rules, promo codes and a release.

#include "service/json_util.h"

#include <string>
#include <vector>

namespace svc {

// The same seed every time: ids come from a fixed generator, not from the clock.
Json demoSeed();
// Lines telling how to sign in to the shops of a seed (numbers, password, PINs).
std::vector<std::string> demoHints(const Json& seed);

}  // namespace svc
