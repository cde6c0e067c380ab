/* The header is plain C: this file compiles it as C11 (its size checks
 * included) and takes every export through its function-pointer type. */
#include "radizuro.h"

#define RDZ_TAKE(label, params) { Rdz##label##_fn f = label; n += f != 0; }

int RdzCHeaderExports(void) {
  int n = 0;
  RDZ_EXPORTS(RDZ_TAKE)
  return n;
}
