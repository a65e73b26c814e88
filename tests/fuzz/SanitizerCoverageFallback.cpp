// The parser sources of the fuzz build carry libFuzzer's coverage hooks, also inside the libraries
// that every other test and the program link. A fuzz target brings libFuzzer's own hooks; a
// sanitizer build brings empty ones with its runtime. A plain clang build with ORBICASTER_FUZZ
// has neither in its other executables: these empty, weak ones keep them linkable. Any other
// definition in the process takes precedence over them.

#include <cstddef>
#include <cstdint>

#define ORBICASTER_COVERAGE_FALLBACK extern "C" __attribute__((weak, visibility("default"))) void

ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_8bit_counters_init(uint8_t *, uint8_t *) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_bool_flag_init(bool *, bool *) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_pcs_init(const uintptr_t *, const uintptr_t *) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_pc_guard(uint32_t *) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_pc_guard_init(uint32_t *, uint32_t *) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_pc_indir(uintptr_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_cmp1(uint8_t, uint8_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_cmp2(uint16_t, uint16_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_cmp4(uint32_t, uint32_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_cmp8(uint64_t, uint64_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_const_cmp1(uint8_t, uint8_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_const_cmp2(uint16_t, uint16_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_const_cmp4(uint32_t, uint32_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_const_cmp8(uint64_t, uint64_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_switch(uint64_t, uint64_t *) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_div4(uint32_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_div8(uint64_t) {}
ORBICASTER_COVERAGE_FALLBACK __sanitizer_cov_trace_gep(uintptr_t) {}

// The deepest stack seen so far, which the hooks keep per thread.
extern "C" __attribute__((weak, visibility("default"))) thread_local uintptr_t __sancov_lowest_stack = 0;
