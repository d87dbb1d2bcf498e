/* A stand-in for the reader program in the builder's tests: a real Windows executable with an
 * icon group and a manifest of its own. Under Wine it prints what the loader finds of the
 * resources the builder adds, so a test sees that Windows reads our resource section. */
#include <stdio.h>
#include <windows.h>

static void show(const char *what, WORD type, WORD name)
{
    HRSRC r = FindResourceExW(NULL, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(name),
                              MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    if (!r) {
        printf("%s none\n", what);
        return;
    }
    DWORD size = SizeofResource(NULL, r);
    const unsigned char *p = (const unsigned char *)LockResource(LoadResource(NULL, r));
    unsigned sum = 0;
    for (DWORD i = 0; p && i < size; ++i)
        sum = sum * 31u + p[i];
    printf("%s %lu %08x\n", what, (unsigned long)size, sum);
}

int main(void)
{
    show("book", 10, 100);
    show("version", 16, 1);
    show("icon", 3, 1);
    return 0;
}
