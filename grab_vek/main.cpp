/*
 * Passes the command line to grab_vek and returns its exit status.
 */
#include "grab_vek/grab_vek.h"

int main(int argc, char* argv[]) {
  return grab_vek(argc, argv);
}
