// Archives made in memory with libarchive's writer, for tests that need
// zip, 7z, tar and gzip files, well-formed or hostile.
#pragma once

#include <string>
#include <vector>

namespace shelvix::test {

struct ArchiveMember {
  std::string name;
  std::string content;
  bool directory = false;  ///< a directory entry instead of a file
  bool symlink = false;    ///< a symbolic link to `content` instead of a file
};

/// SevenZip compresses as libarchive does by default (LZMA where liblzma is
/// built in); SevenZipLzma and SevenZipLzma2 name their method.
enum class ArchiveKind { Zip, SevenZip, SevenZipLzma, SevenZipLzma2, TarGz, Gz, Xz, Bz2, Zst };

/// Whether make_archive can make `kind` here: LZMA and xz need liblzma,
/// bzip2 libbz2 and zstd libzstd in the libarchive linked in.
bool can_make(ArchiveKind kind);

/// The bytes of an archive holding `members` in order. Gz, Xz, Bz2 and Zst
/// hold exactly one member, whose name goes unrecorded. Names are written as
/// UTF-8, as on a system whose locale is UTF-8 (a zip flags such names as
/// UTF-8, a 7z holds them as UTF-16). `passphrase`, for Zip, encrypts
/// every file (traditional PKWARE encryption). Throws std::runtime_error
/// when libarchive refuses.
std::string make_archive(ArchiveKind kind, const std::vector<ArchiveMember>& members,
                         const std::string& passphrase = {});

}  // namespace shelvix::test
