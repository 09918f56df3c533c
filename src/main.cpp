#include "ui/startup.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    try {
        return orvalis::run_application(argc, argv);
    } catch (const std::exception& failure) {
        // Start-up failed (a missing form or style sheet): say why and end with a failure status.
        std::fprintf(stderr, "orvalis: %s\n", failure.what());
        return 1;
    }
}
