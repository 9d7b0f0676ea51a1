// Constant data that the padded build of fkmenu carries before its own, so that
// its menu data block lies at another file offset than the program's.
extern const unsigned char kPaddingBeforeTheMenu[];
[[gnu::used]] const unsigned char kPaddingBeforeTheMenu[40000] = {1};
