// Stands in for the Qt program when the Windows layer is built with mingw-w64 on Linux: linking
// a program that uses all of native.h proves the layer names every system library it needs.
#include "host/native.h"

int main(int argc, char **argv)
{
    vesko::host::native::Session session;
    const auto args = vesko::host::native::arguments(argc, argv);
    if (args.empty())
        vesko::host::native::adoptWindow(0);
    return 0;
}
