// The demonstration program.

#include "host/host.h"
#include "voranth/voranth.h"

// Hands voranth::Run to host::RunProgram, whose result becomes the exit status.
int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "voranth", voranth::Run);
}
