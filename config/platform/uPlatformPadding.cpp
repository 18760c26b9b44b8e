// The padding of a file rewritten in place; the same on every system.
#include <algorithm>

#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

namespace {

// The line end that pads a text: in UTF-16 (either order) after its byte order mark, else one
// byte. Blank lines are harmless after the last line of an INI file and after the root element
// of an XML file, and a line end first keeps the padding out of a last line that has none.
std::string_view PaddingUnit(std::span<const std::string_view> APieces) noexcept {
  using namespace std::string_view_literals;
  // The first two bytes of the text, wherever the pieces part them.
  char LBytes[2] = {};
  size_t LCount = 0;
  for (std::string_view LPiece : APieces)
    for (size_t LIndex = 0; LIndex < LPiece.size() && LCount < sizeof LBytes; ++LIndex)
      LBytes[LCount++] = LPiece[LIndex];
  const std::string_view LFirst(LBytes, LCount);
  if (LFirst.starts_with("\xFF\xFE"sv)) return "\n\0"sv;
  if (LFirst.starts_with("\xFE\xFF"sv)) return "\0\n"sv;
  return "\n"sv;
}

}  // namespace

std::vector<std::string_view> PaddedPieces(std::span<const std::string_view> APieces, size_t ALength,
                                           std::string& APadding) {
  size_t LSize = 0;
  for (std::string_view LPiece : APieces) LSize += LPiece.size();
  std::vector<std::string_view> LPieces(APieces.begin(), APieces.end());
  if (LSize >= ALength) return LPieces;
  const std::string_view LUnit = PaddingUnit(APieces);
  // Whole units only, so the end may go a little past ALength.
  const size_t LUnits = (ALength - LSize + LUnit.size() - 1) / LUnit.size();
  // One block of units, written as often as it takes.
  constexpr size_t BlockBytes = size_t{64} * 1024;
  const size_t LBlockUnits = std::min(LUnits, BlockBytes / LUnit.size());
  APadding.clear();
  APadding.reserve(LBlockUnits * LUnit.size());
  for (size_t LIndex = 0; LIndex < LBlockUnits; ++LIndex) APadding += LUnit;
  for (size_t LLeft = LUnits; LLeft > 0; LLeft -= std::min(LLeft, LBlockUnits))
    LPieces.emplace_back(APadding.data(), std::min(LLeft, LBlockUnits) * LUnit.size());
  return LPieces;
}

}  // namespace Platform

}  // namespace Configurator::Detail
