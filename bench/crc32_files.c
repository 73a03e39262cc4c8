/* crc32_files FILE...: the CRC-32 (as zlib computes it) of each file,
 * read in 64 KiB blocks, one line per file in the form sha1sum uses. No
 * common tool prints this checksum, so the benchmark brings its own. */
#include <stdio.h>
#include <zlib.h>

int main(int argc, char** argv) {
  static unsigned char block[1 << 16];
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    FILE* in = fopen(argv[i], "rb");
    if (!in) {
      perror(argv[i]);
      status = 1;
      continue;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0) crc = crc32(crc, block, (uInt)got);
    if (ferror(in)) status = 1;
    fclose(in);
    printf("%08lx  %s\n", crc & 0xFFFFFFFFul, argv[i]);
  }
  return status;
}
