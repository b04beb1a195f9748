// The subcommands of the zizavaz tool. Each takes the arguments from its own
// name on (argv[0] is the subcommand's name) and returns the process's exit
// code: 0 done, 1 the library reported a failure, 2 wrong usage.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_H
#define ZIZAVAZ_TOOLS_COMMANDS_H

// zizavaz profile FILE: the profile's header, decoded, and its tag table.
int CmdProfile(int argc, char** argv);

// zizavaz lab2cmyk PROFILE L a b: one Lab color in the profile's CMYK.
int CmdLab2Cmyk(int argc, char** argv);
// zizavaz rgb2cmyk PROFILE R G B: one sRGB color in the profile's CMYK.
int CmdRgb2Cmyk(int argc, char** argv);
// zizavaz convert SOURCE.ppm PROFILE OUT.pam|OUT.ppm: an sRGB image in the
// profile's CMYK (PAM) or RGB (PPM).
int CmdConvert(int argc, char** argv);

#endif
