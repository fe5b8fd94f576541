// The demonstration program.

#include "platform/host.h"
#include "voranth/voranth.h"

int main(int argc, char** argv) {
    return platform::RunProgram(argc, argv, "voranth", voranth::Run);
}
