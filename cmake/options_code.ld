/* The code and constant data that only the whole-menu host options use (their
   files, the TOML parser and the C++ library's number reading it calls) in a
   section of their own at the end of the program's code, from a 64 KB boundary:
   the kernel maps in a file's pages around each one touched, 64 KB at a time,
   so none of this comes along with a start. The menu block and the C library's
   character class tables go there too: the block is read from the file, never
   through memory, and a start classifies no characters; left among the constant
   data a start reads, they would spread it over more of those 64 KB windows.
   Added to the default linker script. */
SECTIONS
{
  .text.menu_options ALIGN(0x10000) :
  {
    *libfkmenu_menu_options.a:*(.text .text.* .rodata .rodata.*)
    *libfkmenu_store_text.a:*(.text .text.* .rodata .rodata.*)
    *libfkmenu_host.a:menu_file.cpp.o(.text .text.* .rodata .rodata.*)
    *libfkmenu_host.a:executable_file.cpp.o(.text .text.* .rodata .rodata.*)
    *libfkmenu_host.a:bounded_command.cpp.o(.text .text.* .rodata .rodata.*)
    *libfkmenu_host.a:network_addresses.cpp.o(.text .text.* .rodata .rodata.*)
    *libstdc++.a:floating_from_chars.o(.text .text.* .rodata .rodata.*)
    *libfkmenu_store.a:default_image.cpp.o(.rodata .rodata.*)
    *libc.a:C-ctype.o(.rodata .rodata.*)
  }
}
INSERT AFTER .text;

/* The start-up code of .init and .fini and the call stubs through which every
   call of the C library's processor-chosen functions (memmove, strlen) goes
   (.iplt) lie before the program's code, beside the functions a start runs
   first: after it, they took a 64 KB window of their own. */
SECTIONS
{
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
  .iplt : { *(.iplt) }
}
INSERT BEFORE .text;
