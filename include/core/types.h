// Shared basic types of the engine.
#pragma once
#include <cstddef>
#include <cstdint>

// Gives the engine one spelling for bytes, float vectors and compiler attributes; vec3_t
// parameters decay to pointers.
typedef uint8_t byte;
typedef float vec_t;
typedef vec_t vec3_t[3];

#if defined(__GNUC__)
#define SV_PRINTF(f, a) __attribute__((format(printf, f, a)))
#define SV_NORETURN [[noreturn]]
#else
#define SV_PRINTF(f, a)
#define SV_NORETURN [[noreturn]]
#endif
