#include <cstdio>

int main()
{
    std::fputs("Pellmoor Calendar: the timeline window is not built yet.\n", stderr);
    return 1;
}
