/*
 * Builds the feature flags by ANDing what CPUID reports with a mask from the environment;
 * function-local statics compute both once, even with several threads calling, so a later change
 * to the variable has no effect.
 */
#include "platform/platform.h"

#include <cpuid.h>
#include <cstdlib>

uint32_t vela_cpu_detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  uint32_t flags = 0;
  if (edx & bit_SSE2) flags |= VELA_CPU_SSE2;
  if (ecx & bit_SSSE3) flags |= VELA_CPU_SSSE3;
  return flags;
}

uint32_t vela_cpu_parse_mask(const char* text) {
  if (!text) return ~0u;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (!*p) return ~0u;
  uint32_t mask = 0;
  for (; *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else if (*p == ' ' || *p == '\t' || *p == '\n') break;
    else return ~0u;
    // "1F" gives 1, then 1 << 4 | 15 = 31; beyond eight digits the leading ones shift out.
    mask = (mask << 4) | static_cast<uint32_t>(digit);
  }
  return mask;
}

uint32_t vela_cpu_mask() {
  static const uint32_t mask = vela_cpu_parse_mask(std::getenv("VELA_CPU_MASK"));
  return mask;
}

uint32_t vela_cpu_flags() {
  static const uint32_t flags = vela_cpu_detect() & vela_cpu_mask();
  return flags;
}
