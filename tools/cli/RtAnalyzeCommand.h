// tess-cli rt analyze: reverberation time per band from recordings of interrupted noise.
#pragma once

// argv[0 .. argc-1]: the arguments after "rt analyze". Prints the result on stdout (a table,
// --json or --csv) and messages on stderr. Returns 0, 1 on failure, 2 on a wrong argument.
int RunRtAnalyze(int argc, char** argv);
