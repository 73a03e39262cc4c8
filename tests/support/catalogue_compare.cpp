/*
 * Compares two catalogues from the cheapest check to the finest and reports the first difference.
 * same_catalogue checks node count and root, then lets node_difference compare the nodes id by id,
 * index_difference the four digest maps, and finally compares the origins. The order matters:
 * equal node counts make every id of one document valid in the other.
 */
#include "catalogue_compare.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

namespace shelvix::test {
namespace {

// The first difference of two nodes at place `id`, or empty.
std::string node_difference(const Document& x, const Document& y, std::uint32_t id) {
  const Node& a = x.at(id);
  const Node& b = y.at(id);
  // The kind comes first because it chooses the value field compared below; after this line one
  // switch serves both nodes.
  if (a.kind != b.kind) return "kind";
  if (a.flags != b.flags) return "flags";
  if (a.count != b.count) return "count";
  if (a.text != b.text) return "text";
  switch (a.kind) {
    case Kind::Bool:
      return a.boolean == b.boolean ? "" : "boolean";
    case Kind::Int:
      return a.integer == b.integer ? "" : "integer";
    // With == a NaN would differ from itself, and -0.0 would pass for 0.0.
    case Kind::Float:
      // By bits: NaN and -0.0 too.
      return std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real) ? "" : "real";
    case Kind::Seq:
      // Only the node's own list is compared, without descending, since same_catalogue visits
      // every node anyway.
      return std::ranges::equal(x.items(a), y.items(b)) ? "" : "items";
    case Kind::Map:
      return std::ranges::equal(x.pairs(a), y.pairs(b)) ? "" : "pairs";
    default:
      return "";
  }
}

// Every key of `map` found in `other` at the same place; `what` names the
// map in the failure.
template <typename Key>
std::string index_difference(const DigestMap<Key>& map, const DigestMap<Key>& other, const Document& other_doc,
                             const char* what) {
  // Equal sizes let one direction of lookup suffice: if both maps hold three keys and all three of
  // `map` are found in `other`, there is no room for a fourth.
  if (map.size() != other.size())
    return std::string(what) + ": " + std::to_string(map.size()) + " keys against " + std::to_string(other.size());
  std::string difference;
  // The callback can't stop the walk, so it goes on to the end, and the test for an empty
  // `difference` keeps the first finding.
  map.for_each([&](const Key& key, std::uint32_t entry) {
    const Node* found = other.find(key);
    if (difference.empty() && (!found || other_doc.id_of(*found) != entry))
      difference = std::string(what) + ": node " + std::to_string(entry) + "'s key is " +
                   (found ? "at node " + std::to_string(other_doc.id_of(*found)) : "missing");
  });
  return difference;
}

}  // namespace

::testing::AssertionResult same_catalogue(const Catalogue& expected, const Catalogue& actual) {
  const Document& x = expected.document;
  const Document& y = actual.document;
  if (x.node_count() != y.node_count())
    return ::testing::AssertionFailure() << x.node_count() << " nodes against " << y.node_count();
  if (x.id_of(x.root()) != y.id_of(y.root())) return ::testing::AssertionFailure() << "another root";
  for (std::uint32_t id = 0; id < x.node_count(); ++id)
    if (const std::string what = node_difference(x, y, id); !what.empty())
      return ::testing::AssertionFailure() << "node " << id << " differs in its " << what;
  // All four maps are compared before the loop looks at the first result.
  for (const std::string& what :
       {index_difference(expected.index.crc32, actual.index.crc32, y, "crc32"),
        index_difference(expected.index.crc32_sized, actual.index.crc32_sized, y, "crc32_sized"),
        index_difference(expected.index.md5, actual.index.md5, y, "md5"),
        index_difference(expected.index.sha1, actual.index.sha1, y, "sha1")})
    if (!what.empty()) return ::testing::AssertionFailure() << what;
  // Equal sizes are needed before the loop below may index both lists with one `i`.
  if (expected.origins.size() != actual.origins.size()) return ::testing::AssertionFailure() << "other origins";
  for (std::size_t i = 0; i < expected.origins.size(); ++i)
    if (expected.origins[i].first_node != actual.origins[i].first_node ||
        expected.origins[i].file != actual.origins[i].file)
      return ::testing::AssertionFailure() << "origin " << i << " differs";
  return ::testing::AssertionSuccess();
}

}  // namespace shelvix::test
