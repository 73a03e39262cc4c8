/* Expat's bare parse of a file, read in the pieces shelvix reads it in,
   with no handler at all: the floor of loading an XML catalogue. */
#include <expat.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: xml_events FILE\n", stderr);
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) return 1;
  XML_Parser parser = XML_ParserCreate(NULL);
  for (;;) {
    void* buffer = XML_GetBuffer(parser, 256 * 1024);
    const size_t got = fread(buffer, 1, 256 * 1024, in);
    if (XML_ParseBuffer(parser, (int)got, got == 0) != XML_STATUS_OK) {
      fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      return 1;
    }
    if (got == 0) break;
  }
  XML_ParserFree(parser);
  fclose(in);
  return 0;
}
