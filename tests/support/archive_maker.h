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

enum class ArchiveKind { Zip, SevenZip, TarGz, Gz };

/// The bytes of an archive holding `members` in order. Gz holds exactly
/// one member, whose name goes unrecorded. `passphrase`, for Zip, encrypts
/// every file (traditional PKWARE encryption). Throws std::runtime_error
/// when libarchive refuses.
std::string make_archive(ArchiveKind kind, const std::vector<ArchiveMember>& members,
                         const std::string& passphrase = {});

}  // namespace shelvix::test
