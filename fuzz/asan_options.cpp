// AddressSanitizer's defaults for the fuzz targets; ASAN_OPTIONS still
// overrides them.
//
// The quarantine keeps freed memory out of reuse so that a use after free
// lands on poisoned bytes. Its default of 256 MB far outlasts one input,
// which frees well under a megabyte when small and a few megabytes when
// large, and a quarantine that large keeps handing out cold memory: the
// catalogue target ran about a quarter slower with it than with 64 MB,
// which still holds the frees of many inputs.
//
// An allocation of an impossible size returns null, as the C library's
// does in the programs, rather than ending the target: libarchive sizes
// some buffers by what an archive's header claims (a 7z's header of
// exabytes) and takes a failed allocation for a damaged archive, which is
// the path the fuzzer should go on through.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=64:allocator_may_return_null=1";
}
