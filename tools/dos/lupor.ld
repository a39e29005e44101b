/* Small-model layout of the DOS program.
 *
 * Code and data are two address spaces that both start at offset 0: the
 * code segment (CS) holds .text, the data segment (DS = ES = SS) holds the
 * constants, the data, the zeroed data, the heap and the stack. The MZ
 * wrapper puts the data image behind the code, at a paragraph boundary,
 * and points SS at it. */
ENTRY(_start)
SECTIONS
{
  .text 0 : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    . = ALIGN(16);
  }
  /* Data starts at offset 16, so that no object has address 0 (null). */
  .data 16 : AT(SIZEOF(.text)) {
    __data_start = . ;
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
  }
  .bss (NOLOAD) : {
    __bss_start = . ;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = . ;
  }
  __stack_top = 0xFFFC;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
