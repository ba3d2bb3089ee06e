/* Loaded into a program (LD_PRELOAD), it ends the program at once with
 * status 97: a program that gets past its start did not load it. */
#include <unistd.h>

__attribute__((constructor)) static void end_the_program(void)
{
    _exit(97);
}
