// stb_image's implementation, compiled into the launcher so that the shipped
// binary needs no stb library at run time; the header comes from the build
// machine (libstb-dev) and is included as a system header.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
