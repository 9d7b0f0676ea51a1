// fkmenu: the function-key menu. Everything happens in app/; this only starts it.
#include <cstdio>

int main() {
    std::fputs("fkmenu: the menu is not built yet\n", stderr);
    return 1;
}
