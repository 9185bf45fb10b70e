/*
 * Hands the command line to checkasm::run() and returns its result.
 */
#include "tools/checkasm/checkasm.h"

int main(int argc, char** argv) {
  return checkasm::run(argc, argv);
}
