/* The yardstick of the process benchmarks: a program that only writes two bytes. */
#include <unistd.h>

int main(void)
{
    return write(1, "{}", 2) == 2 ? 0 : 1;
}
