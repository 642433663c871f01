/* A program that loads the libraries the release carries but needs no symbol
 * version of glibc's at all: the release script must refuse to bundle them
 * with it. It is only looked at, never run. */
void _start(void)
{
    for (;;) { }
}
