// A loaded catalogue in a compact form that needs no parse: the built-in
// catalogue is parsed once at build time and embedded as such an image,
// so that a run starts without reading 1 MB of YAML.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/catalogue.h"

namespace shelvix {

/// The image of the catalogue that load_catalogue(text, report) gives: its
/// document's nodes, link table and text, its index, and the "No SHA1 in:"
/// lines of the load. The layout is little-endian and the same on every
/// platform, so that any build of the library can make it. Throws
/// DatabaseError as load_catalogue does.
std::string make_catalogue_image(std::string_view text);

/// The catalogue held by `image`, as make_catalogue_image wrote it: the
/// same document (node for node, at the same places) and the same index,
/// and `report`, when given, receives the same "No SHA1 in:" lines. Text
/// values and text keys point into `image`, which must outlive the
/// catalogue; the nodes, links and index take one allocation each. Throws
/// DatabaseError for bytes that are no such image, or of another version.
Catalogue load_catalogue_image(std::string_view image, const MessageSink& report = {});

}  // namespace shelvix
