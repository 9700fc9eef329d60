#pragma once
// Randomness from the operating system's generator, for names and ids that
// must not collide or be guessed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

// Fills the buffer from getrandom(2); aborts the process if the system
// generator is unusable, since no caller could go on safely without it.
void random_bytes(void* out, std::size_t size);

std::uint64_t random_u64();

// `count` characters drawn from A-Z, a-z and 0-9.
std::string random_alnum(std::size_t count);

// `count` bytes as lower-case hexadecimal (2 * count characters).
std::string random_hex(std::size_t count);

}  // namespace base
