// Entry point of the DOS program and the two interrupt handlers DOS calls
// on the program's behalf (break and critical error).
//
// The program is small-model: CS holds the code, and one 64 KiB segment
// holds data, heap and stack (DS = ES = SS). The MZ header sets SS:SP to
// the data segment; DOS starts the program with DS = ES = PSP.
        .code16
        .section .text.entry,"ax",@progbits
        .globl _start
_start:
        // The compiled code needs a 386: FLAGS bits 12 to 15 are fixed at
        // ones on an 8086 and at zeros in real mode on a 286.
        pushfw
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      NotA386
        orw     $0xF000, %cx
        pushw   %cx
        popfw
        pushfw
        popw    %ax
        testw   $0xF000, %ax
        jz      NotA386

        movw    %ds, %bx                // the PSP segment
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:DataSegment
        movl    $__stack_top, %esp      // the compiled code addresses with ESP
        xorl    %ebp, %ebp
        cld
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        rep stosb
        movw    %bx, DosPspSegment
        calll   DosMain
1:      hlt
        jmp     1b

NotA386:
        pushw   %cs
        popw    %ds
        movw    $NeedsA386, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFF, %ax
        int     $0x21

NeedsA386:
#if defined(LUPOR_EDITION_EN)
        .ascii  "Lupor needs an 80386 or later.\r\n$"
#else
        .ascii  "Lupor braucht einen 80386 oder neuer.\r\n$"
#endif

// Critical error (int 24h): answer "fail" (DOS 3.1 and later), so a drive
// without a diskette never prompts; the call that met it returns an error.
        .globl DosCriticalErrorHandler
DosCriticalErrorHandler:
        movb    $3, %al
        iret

// Break (int 23h): DOS calls it with the registers the program had when it
// made its DOS call; the segments are set again all the same, since the
// compiled code needs DS = ES = SS and the upper half of ESP clear.
        .globl DosBreakEntry
DosBreakEntry:
        cli
        movw    %cs:DataSegment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movzwl  %sp, %esp
        sti
        cld
        calll   DosBreakExit
2:      hlt
        jmp     2b

DataSegment:
        .word   0
