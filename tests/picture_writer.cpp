// The encoder that the tests draw their pictures with, built apart: its own
// CRC shifts a signed int too far, which the sanitizers would stop.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
