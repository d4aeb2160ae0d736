// grab_vek: takes one entry out of a VEK file as a RAW image.
#pragma once

/// The whole run of `grab_vek VEK ENTRY RAW`: prints one message, gives the exit status.
int grab_vek(int argc, char* argv[]);
