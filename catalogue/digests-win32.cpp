// MD5 and SHA-1 from Windows' own crypto (CNG), so that the Windows
// program needs no crypto library of its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// bcrypt.h needs windows.h before it.
#include <bcrypt.h>

#include <limits>
#include <stdexcept>

#include "hash_stream.h"

namespace shelvix::detail {
namespace {

// Opening a provider is slow and its handle may be shared between
// threads, so each is opened once for the process's life.
BCRYPT_ALG_HANDLE provider_of(HashAlgorithm a) {
  static const auto open = [](LPCWSTR id) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, id, nullptr, 0))) handle = nullptr;
    return handle;
  };
  static const BCRYPT_ALG_HANDLE md5 = open(BCRYPT_MD5_ALGORITHM);
  static const BCRYPT_ALG_HANDLE sha1 = open(BCRYPT_SHA1_ALGORITHM);
  const BCRYPT_ALG_HANDLE handle = a == HashAlgorithm::MD5 ? md5 : sha1;
  if (!handle) throw std::runtime_error("digest failed");
  return handle;
}

void check(NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("digest failed");
}

}  // namespace

// CNG is part of Windows: no library of the program's own.
std::string digest_library() {
  return {};
}

HashStream::~HashStream() {
  if (state_) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

void HashStream::start(HashAlgorithm algorithm) {
  if (state_) {
    ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    state_ = nullptr;
  }
  algorithm_ = algorithm;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // No object buffer: CNG allocates the hash's memory itself.
  check(::BCryptCreateHash(provider_of(algorithm), &hash, nullptr, 0, nullptr, 0, 0));
  state_ = hash;
}

void HashStream::update(std::string_view piece) {
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data()));
  std::size_t left = piece.size();
  // CNG takes at most a ULONG per call.
  while (left > 0) {
    const ULONG chunk =
        left > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max() : static_cast<ULONG>(left);
    check(::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), p, chunk, 0));
    p += chunk;
    left -= chunk;
  }
}

void HashStream::finish(unsigned char* out) {
  check(
      ::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), out, static_cast<ULONG>(digest_size(algorithm_)), 0));
}

void HashStream::digest(HashAlgorithm algorithm, std::string_view content, unsigned char* out) {
  HashStream stream;
  stream.start(algorithm);
  stream.update(content);
  stream.finish(out);
}

}  // namespace shelvix::detail
