// Writes one photograph-like JPEG for the large-document benchmark: make_jpeg OUT WIDTH HEIGHT SEED.
#include <stdio.h>
#include <stdlib.h>
#include <math.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
  FILE* f = fopen(argv[1], "wb"); int w = atoi(argv[2]), h = atoi(argv[3]); srand(atoi(argv[4]));
  struct jpeg_compress_struct c; struct jpeg_error_mgr e; c.err = jpeg_std_error(&e); jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f); c.image_width = w; c.image_height = h; c.input_components = 3; c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c); jpeg_set_quality(&c, 92, TRUE); jpeg_start_compress(&c, TRUE);
  // The phase, drawn from the seed, shifts every channel's wave, so each seed gives a different
  // picture; row holds one scanline of RGB triples.
  unsigned char* row = malloc(w * 3); double ph = rand() % 100;
  while (c.next_scanline < h) { int y = c.next_scanline;
    // Each channel is a diagonal sine wave, finer as k grows, plus noise from -30 to 29, so v
    // stays between 18 and 237.
    for (int x = 0; x < w; ++x) for (int k = 0; k < 3; ++k) { double v = 128 + 80 * sin(x * 0.01 * (k + 1) + y * 0.013 + ph + k) + (rand() % 60 - 30); row[x*3+k] = v < 0 ? 0 : v > 255 ? 255 : v; }
    // Each call writes one scanline and advances next_scanline, which ends the loop at h.
    JSAMPROW r = row; jpeg_write_scanlines(&c, &r, 1); }
  jpeg_finish_compress(&c); fclose(f); return 0; }
