/*
 * Suggests the name closest to a mistyped one by edit distance, when it is close enough.
 */
#include "command/nearest_name.h"

#include <algorithm>

namespace {

// Insertions, deletions and substitutions that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Keeps one row of the distance table; diagonal carries the previous row's value at j-1 before
  // it is overwritten.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestName(std::string_view typed, const std::vector<std::string>& names) {
  // Example: "fram" has 4 characters, allowing 1 edit, so best starts at 2 and only a distance of
  // 0 or 1 is taken.
  const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
  std::string nearest;
  std::size_t best = allowed + 1;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(typed, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}
