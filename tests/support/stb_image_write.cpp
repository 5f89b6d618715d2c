// stb_image_write's implementation for the tests that write PNG fixtures.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
