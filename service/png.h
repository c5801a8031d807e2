#pragma once
// Small product pictures made on demand, so that no image file is kept in the
// tree: a solid colour with a lighter band, chosen from the photo id.

#include <string>
#include <string_view>

namespace svc {

// A 64 x 64 RGB PNG whose colours follow from the id; the same id always gives the same bytes.
std::string photoPng(std::string_view id);

}  // namespace svc
