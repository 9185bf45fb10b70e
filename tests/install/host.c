/* A host built against an installed vela alone: it creates the runtime
 * object, registers the module types and prints the version text. */
#include <stdio.h>
#include <vela/vela.h>

int main(void) {
  vela_module* m = vela_create_module(NULL, NULL);
  int r;
  if (!m) {
    fprintf(stderr, "cannot create the runtime object\n");
    return 1;
  }
  r = vela_all_module_init(m);
  printf("%s\n", vela_get_version());
  if (r != VELA_OK) fprintf(stderr, "module registration: %d (%s)\n", r, vela_get_err_desc(m, r));
  vela_destroy_module(m);
  return r == VELA_OK ? 0 : 1;
}
