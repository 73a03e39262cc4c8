// make_catalogue_image: loads a YAML catalogue with the catalogue library's
// own reader, as a run would, and writes the image of the loaded catalogue
// (catalogue/catalogue_image.h) that the library embeds as its built-in
// catalogue.
//
//   make_catalogue_image INPUT OUTPUT
//
// A catalogue that doesn't load fails the build here rather than every
// run. The image is the same whichever platform makes it, so a cross build
// may run this program through its emulator.
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "catalogue/catalogue_image.h"

namespace shelvix {
// The library's objects refer to the built-in catalogue's image, which this
// program makes: it has none itself, and loads no built-in catalogue.
extern const std::string_view BUILTIN_IMAGE;
const std::string_view BUILTIN_IMAGE;
}  // namespace shelvix

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_catalogue_image INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make_catalogue_image: can't read " << argv[1] << "\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string image;
  try {
    image = shelvix::make_catalogue_image(text);
  } catch (const std::exception& e) {
    std::cerr << "make_catalogue_image: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  if (!out.flush()) {
    std::cerr << "make_catalogue_image: can't write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
