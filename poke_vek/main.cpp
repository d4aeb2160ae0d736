/*
 * Hands the command line to poke_vek and exits with its result.
 */
#include "poke_vek/poke_vek.h"

int main(int argc, char* argv[]) {
  return poke_vek(argc, argv);
}
