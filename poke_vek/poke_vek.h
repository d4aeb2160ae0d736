// poke_vek: encodes a RAW image and writes it over one entry of a VEK file, in place.
#pragma once

/// The whole run of `poke_vek VEK ENTRY RAW WIDTH HEIGHT`: silent on success, one message on
/// failure; gives the exit status.
int poke_vek(int argc, char* argv[]);
