// libjpeg's header expects size_t and FILE to be declared before it; include it only here.
#pragma once
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
