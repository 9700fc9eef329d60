#pragma once
// A system library opened when its first function is called rather than at
// process start: libraries only a few commands need (the HTTP client, say)
// stay out of every other run, which then maps fewer libraries and starts
// sooner. A library that cannot be opened is reported once on standard
// error; its functions then answer their own failure values.
namespace platform {

// The address of `symbol` in the library `soname` (opened on the first call
// for it, and kept open), or null when either is missing.
void* lazy_symbol(const char* soname, const char* symbol);

// lazy_symbol() as the function type it names.
template <typename Function>
Function* lazy_function(const char* soname, const char* symbol) {
  return reinterpret_cast<Function*>(lazy_symbol(soname, symbol));
}

}  // namespace platform
