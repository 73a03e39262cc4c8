/* yaml_events FILE: reads FILE whole and runs LibYAML's parser over it,
 * events only, building nothing. The floor that a catalogue load is
 * measured against. Prints the number of events. */
#include <stdio.h>
#include <stdlib.h>
#include <yaml.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: yaml_events FILE\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  fseek(in, 0, SEEK_END);
  const long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  unsigned char* text = malloc(size > 0 ? (size_t)size : 1);
  if (!text || fread(text, 1, (size_t)size, in) != (size_t)size) {
    fprintf(stderr, "can't read %s\n", argv[1]);
    return 1;
  }
  fclose(in);

  yaml_parser_t parser;
  yaml_event_t event;
  unsigned long events = 0;
  if (!yaml_parser_initialize(&parser)) return 1;
  yaml_parser_set_input_string(&parser, text, (size_t)size);
  for (;;) {
    if (!yaml_parser_parse(&parser, &event)) {
      fprintf(stderr, "YAML error: %s\n", parser.problem ? parser.problem : "?");
      return 1;
    }
    const int done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    ++events;
    if (done) break;
  }
  yaml_parser_delete(&parser);
  free(text);
  printf("%lu events\n", events);
  return 0;
}
